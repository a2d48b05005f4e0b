// An operation stopped anywhere leaves the archive as it was or as it would
// be when finished, and no other file behind: tovrik-cli runs as a child
// with TOVRIK_IO_FAULT set, so it is killed with SIGKILL (or its writes
// fail with ENOSPC) once a given number of bytes is written. Twenty points
// are spread over the bytes the finished operation writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 20;

using Snapshot = std::map<std::string, std::string>;  // relative name -> content

using testfiles::readFile;
using testfiles::writeFile;

// Every file under a folder (hidden ones too) with its content.
Snapshot snapshot(const fs::path& folder) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) s[fs::relative(e.path(), folder).string()] = readFile(e.path());
  return s;
}

void restore(const fs::path& folder, const Snapshot& s) {
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
  for (const auto& [name, data] : s) writeFile(folder / name, data);
}

struct Outcome {
  bool killed = false;
  int status = -1;  // the exit status; -1 when ended by a signal
  int signal = 0;
  std::string errors;
};

// Runs tovrik-cli in cwd with the fault hook set (empty: no fault).
Outcome runCli(const fs::path& cwd, const std::vector<std::string>& args, const std::string& fault) {
  fs::path err = fs::temp_directory_path() / ("crash_test_err_" + std::to_string(::getpid()));
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (fault.empty()) ::unsetenv("TOVRIK_IO_FAULT");
    else ::setenv("TOVRIK_IO_FAULT", fault.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(TOVRIK_CLI_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TOVRIK_CLI_PATH, argv.data());
    ::_exit(121);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  Outcome o;
  o.killed = WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  o.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  o.errors = readFile(err);
  fs::remove(err);
  return o;
}

std::string textOf(std::mt19937& rng, size_t n) {
  static const char* words[] = {"archive ", "member ", "folder ", "deflate ", "header ", "record\n", "kill ", "disk "};
  std::string s;
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

std::string noise(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tovrik_crash_" + std::to_string(::getpid()));
    fs::remove_all(root);
    src = root / "src";
    arc = root / "arc";
    fs::create_directories(src);
    fs::create_directories(arc);
    std::mt19937 rng(7);
    // Text that deflates, noise that is stored, a big file streamed in
    // pieces, an empty file and a few small ones in a subfolder.
    for (int i = 0; i < 12; ++i)
      writeFile(src / "old" / ("t" + std::to_string(i) + ".txt"), textOf(rng, 20000 + 7000 * i));
    writeFile(src / "old" / "noise.bin", noise(rng, 300000));
    writeFile(src / "new" / "big.txt", textOf(rng, 3u << 20));
    writeFile(src / "new" / "empty", "");
    for (int i = 0; i < 6; ++i) writeFile(src / "new" / "sub" / ("s" + std::to_string(i)), noise(rng, 5000 * (i + 1)));
    ASSERT_EQ(runCli(src, {"a", (arc / "a.zip").string(), "-r", "-6", "old"}, "").status, 0);
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the operation at every point: killed, then out of space.
  // perFile: each file may be old or new on its own (an extraction replaces
  // file by file); otherwise the whole folder is old or new.
  void everyPoint(const fs::path& cwd, const fs::path& watched, const std::vector<std::string>& args, bool perFile) {
    const Snapshot before = snapshot(watched);
    const Outcome done = runCli(cwd, args, "");
    ASSERT_EQ(done.status, 0) << "signal " << done.signal << ": " << done.errors;
    const Snapshot after = snapshot(watched);
    ASSERT_NE(before, after);
    uint64_t total = 0;
    for (const auto& [name, data] : after) total += data.size();
    for (const char* kind : {"kill", "nospace"}) {
      for (int i = 1; i <= kPoints; ++i) {
        const uint64_t at = total * uint64_t(i) / (kPoints + 1);
        SCOPED_TRACE(std::string(kind) + " at byte " + std::to_string(at));
        restore(watched, before);
        const Outcome o = runCli(cwd, args, std::string(kind) + ":" + std::to_string(at));
        const Snapshot now = snapshot(watched);
        if (kind == std::string("kill")) {
          EXPECT_TRUE(o.killed) << "finished with status " << o.status << ", signal " << o.signal << ": " << o.errors;
        } else {
          // A failed archive is an error (2); an extraction fails members (1), or all of them (2).
          if (perFile) EXPECT_TRUE(o.status == 1 || o.status == 2) << o.status;
          else EXPECT_EQ(o.status, 2);
          EXPECT_NE(o.errors.find("No space left on device"), std::string::npos) << o.errors;
        }
        if (!perFile) {
          // Out of space the operation fails: the archive stays as it was.
          if (kind == std::string("nospace")) EXPECT_TRUE(now == before) << "archive changed";
          else EXPECT_TRUE(now == before || now == after) << "archive neither old nor new";
          EXPECT_EQ(now.size(), before.size()) << "a file was left behind";
          continue;
        }
        for (const auto& [name, data] : now) {
          auto b = before.find(name), a = after.find(name);
          EXPECT_TRUE((b != before.end() && b->second == data) || (a != after.end() && a->second == data))
              << name << " is neither the old nor the new file";
        }
      }
    }
  }

  fs::path root, src, arc;
};

TEST_F(CrashTest, Add) { everyPoint(src, arc, {"a", (arc / "a.zip").string(), "-r", "-6", "new"}, false); }

TEST_F(CrashTest, Delete) { everyPoint(src, arc, {"d", (arc / "a.zip").string(), "old/t1*", "old/noise.bin"}, false); }

TEST_F(CrashTest, Update) {
  std::mt19937 rng(11);
  for (int i = 0; i < 12; i += 2) writeFile(src / "old" / ("t" + std::to_string(i) + ".txt"), textOf(rng, 30000));
  fs::last_write_time(src / "old", fs::file_time_type::clock::now() + std::chrono::hours(1));
  for (int i = 0; i < 12; i += 2)
    fs::last_write_time(src / "old" / ("t" + std::to_string(i) + ".txt"),
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
  everyPoint(src, arc, {"a", (arc / "a.zip").string(), "-r", "-u", "-6", "old", "new"}, false);
}

// Extracting over existing files replaces each one whole or not at all.
TEST_F(CrashTest, ExtractOverExistingFiles) {
  const fs::path out = root / "out";
  std::mt19937 rng(13);
  for (int i = 0; i < 12; ++i) writeFile(out / "old" / ("t" + std::to_string(i) + ".txt"), textOf(rng, 1000));
  writeFile(out / "old" / "noise.bin", "stale");
  everyPoint(root, out, {"x", (arc / "a.zip").string(), "-o", "-d", out.string()}, true);
}

// A real full disk: a small tmpfs (in a mount namespace of this test's
// own) that holds the old archive but not the old and the new one
// together, at twenty sizes between the two.
TEST_F(CrashTest, FullDiskLeavesTheArchiveAndNothingElse) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here";
  const std::vector<std::string> args{"a", "a.zip", "-r", "-6", (src / "new").string()};
  const Snapshot before = snapshot(arc);
  ASSERT_EQ(runCli(arc, args, "").status, 0);
  const uint64_t oldSize = before.at("a.zip").size(), newSize = fs::file_size(arc / "a.zip");
  const fs::path full = root / "full";
  fs::create_directories(full);
  for (int i = 0; i < kPoints; ++i) {
    const uint64_t size = (oldSize + newSize * uint64_t(i) / kPoints + 4095) / 4096 * 4096 + 4096;
    SCOPED_TRACE("tmpfs of " + std::to_string(size) + " bytes");
    const std::string opts = "size=" + std::to_string(size);
    ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, opts.c_str()), 0);
    restore(full, before);
    const Outcome o = runCli(full, args, "");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.errors.find("No space left on device"), std::string::npos) << o.errors;
    EXPECT_TRUE(snapshot(full) == before) << "the archive changed or a file was left behind";
    ::umount2(full.c_str(), MNT_DETACH);
  }
}

}  // namespace
