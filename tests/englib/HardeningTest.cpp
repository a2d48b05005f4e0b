// What a hostile archive or a changing file system must not get out of the
// libraries: overlapping members, modes past the umask, attributes put on
// folders that were there before, a file replaced in a race, a truncated
// file left by a killed run, an incomplete copy deleted by a move, a FIFO
// that blocks, an archive link replaced by a file.
#include "EngineHarness.h"
#include "ZipCraft.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Bigger than the libraries decode in one piece, so it is streamed and
// reports progress while its file is being written.
std::string bigData() { return std::string(17u << 20, 'z') + "end"; }

struct UmaskGuard {
  mode_t saved;
  explicit UmaskGuard(mode_t m) : saved(::umask(m)) {}
  ~UmaskGuard() { ::umask(saved); }
};

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// ---- overlapping members -------------------------------------------------

struct OverlapCase {
  const char* label;
  std::vector<CraftMember> members;
};

std::vector<OverlapCase> overlapCases() {
  // A local header and data of "inner.txt" hidden inside the data of a.bin.
  CraftedZip inner = craftZip({{"inner.txt", "hidden"}});
  std::string innerLocal = inner.bytes.substr(0, inner.cdOffset);
  CraftMember hidden{"inner.txt", "hidden"};
  hidden.centralOnlyAt = 30 + 5 + 4;  // after a.bin's header, name and "AAAA"
  CraftMember twin{"b.txt", "shared data"}, twin2{"c.txt", "shared data"};
  twin.centralOnlyAt = twin2.centralOnlyAt = 0;
  return {
      {"two entries at one local header", {{"a.txt", "shared data"}, twin, twin2}},
      {"a local header inside another member's data", {{"a.bin", "AAAA" + innerLocal}, hidden}},
  };
}

TEST(Overlap, IsRefusedWholeByExtractAndTest) {
  for (const OverlapCase& c : overlapCases()) {
    for (bool test : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (test ? ", test" : ", extract"));
      WorkDir wd;
      writeFile("o.zip", craftZip(c.members).bytes);
      fs::create_directories("out");
      fs::current_path("out");
      ExtractRequest x;
      x.archive = "../o.zip";
      x.test = test;
      Recorder rec;
      EXPECT_EQ(runUnzip(x, rec), 0);
      fs::current_path(wd.path());
      EXPECT_NE(rec.messages().find("overlap"), std::string::npos) << rec.messages();
      EXPECT_TRUE(listTree("out").empty());
      EXPECT_TRUE(rec.of(ENGINE_ACT_FILE_BEGIN).empty());
    }
  }
}

// ---- modes ---------------------------------------------------------------

TEST(ExtractModes, GoThroughTheUmask) {
  struct Case {
    const char* label;
    mode_t umask;
    const char* name;
    uint32_t mode;  // as stored
    const char* path;
    mode_t expected;
  } cases[] = {
      {"file 0777 under 077", 077, "run.sh", 0100777, "run.sh", 0700},
      {"file 0666 under 022", 022, "notes.txt", 0100666, "notes.txt", 0644},
      {"set-ID bits never", 002, "suid", 0104775, "suid", 0775},
      {"folder 0777 under 077", 077, "d/", 040777, "d", 0700},
      {"folder 0755 under 027", 027, "d/", 040755, "d", 0750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WorkDir wd;
    writeFile("m.zip", craftZip({{c.name, std::string(c.name).back() == '/' ? "" : "x", false, c.mode}}).bytes);
    fs::create_directories("out");
    fs::current_path("out");
    ExtractRequest x;
    x.archive = "../m.zip";
    Recorder rec;
    {
      UmaskGuard guard(c.umask);
      runUnzip(x, rec);
    }
    EXPECT_EQ(modeOf(c.path), c.expected) << rec.messages();
    fs::current_path(wd.path());
  }
}

TEST(ExtractModes, AnExistingFolderKeepsItsModeAndTime) {
  WorkDir wd;
  fs::create_directories("out/.ssh");
  ::chmod("out/.ssh", 0700);
  struct stat before {};
  ::stat("out/.ssh", &before);
  // The folder entry says 0777 and 2025-01-01; a new folder beside it takes both.
  writeFile("a.zip", craftZip({{".ssh/", "", false, 040777}, {"new/", "", false, 040777}}).bytes);
  fs::current_path("out");
  UmaskGuard guard(0);
  ExtractRequest x;
  x.archive = "../a.zip";
  Recorder rec;
  runUnzip(x, rec);
  struct stat ssh {
  }, fresh{};
  ::stat(".ssh", &ssh);
  ::stat("new", &fresh);
  fs::current_path(wd.path());
  EXPECT_EQ(ssh.st_mode & 07777, 0700u);
  EXPECT_EQ(ssh.st_mtime, before.st_mtime);
  EXPECT_EQ(fresh.st_mode & 07777, 0777u);
  EXPECT_LT(fresh.st_mtime, before.st_mtime);
}

// ---- new files appear only whole, and never over a file that appeared ----

TEST(ExtractRace, AFileThatAppearsMeanwhileIsKept) {
  WorkDir wd;
  writeFile("big.zip", craftZip({{"big.bin", bigData(), true}}).bytes);
  fs::create_directories("out");
  fs::current_path("out");
  ExtractRequest x;
  x.archive = "../big.zip";
  Recorder rec;
  bool planted = false;
  rec.script.onEvent = [&](const Event& e) {
    if (e.action == ENGINE_ACT_PROGRESS && !planted) {
      planted = true;
      writeFile("big.bin", "theirs");
    }
  };
  EXPECT_EQ(runUnzip(x, rec), 0);
  fs::current_path(wd.path());
  ASSERT_TRUE(planted);
  EXPECT_EQ(readFile("out/big.bin"), "theirs");
  EXPECT_EQ(listTree("out"), std::vector<std::string>{"big.bin"});
  auto skips = rec.of(ENGINE_ACT_SKIPPED);
  ASSERT_EQ(skips.size(), 1u);
  EXPECT_EQ(skips[0].size, uint32_t(ENGINE_SKIP_EXISTS));
}

TEST(ExtractKilled, LeavesNoPartOfAFileUnderItsName) {
  WorkDir wd;
  writeFile("big.zip", craftZip({{"small.txt", "done"}, {"big.bin", bigData(), true}}).bytes);
  fs::create_directories("out");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fs::current_path("out");
    ExtractRequest x;
    x.archive = "../big.zip";
    Recorder rec;
    // Killed in the middle of writing big.bin.
    bool inBig = false;
    rec.script.onEvent = [&](const Event& e) {
      if (e.action == ENGINE_ACT_FILE_BEGIN) inBig = e.text == "big.bin";
      if (e.action == ENGINE_ACT_PROGRESS && inBig) ::raise(SIGKILL);
    };
    runUnzip(x, rec);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(listTree("out"), std::vector<std::string>{"small.txt"});
}

// ---- adding from files that change --------------------------------------

TEST(AddChanging, AMoveKeepsAFileThatChangedSizeWhileItWasRead) {
  WorkDir wd;
  writeFile("src/grow.txt", "before");
  writeFile("src/keep.txt", "stable");
  AddRequest a;
  a.archive = "m.zip";
  a.specs = {"src/grow.txt", "src/keep.txt"};
  a.move = true;
  Recorder rec;
  // After the scan, before anything is read.
  rec.script.onEvent = [](const Event& e) {
    if (e.action == ENGINE_ACT_FILE_COUNT) writeFile("src/grow.txt", "before, and then some more");
  };
  EXPECT_EQ(runZip(a, rec), 1);
  EXPECT_NE(rec.messages().find("src/grow.txt changed size while it was added; file skipped"), std::string::npos)
      << rec.messages();
  EXPECT_EQ(readFile("src/grow.txt"), "before, and then some more");
  EXPECT_FALSE(fs::exists("src/keep.txt"));
  ExtractRequest t;
  t.archive = "m.zip";
  t.test = true;
  Recorder check;
  EXPECT_EQ(runUnzip(t, check), 1);
}

TEST(AddChanging, AFileSwappedForAFifoIsSkippedNotWaitedFor) {
  WorkDir wd;
  writeFile("src/swap.txt", "regular at scan time");
  writeFile("src/other.txt", "other");
  AddRequest a;
  a.archive = "f.zip";
  a.specs = {"src/swap.txt", "src/other.txt"};
  Recorder rec;
  rec.script.onEvent = [](const Event& e) {
    if (e.action == ENGINE_ACT_FILE_COUNT) {
      fs::remove("src/swap.txt");
      ::mkfifo("src/swap.txt", 0644);
    }
  };
  ::alarm(30);  // a blocking open would end the test program here
  EXPECT_EQ(runZip(a, rec), 1);
  ::alarm(0);
  EXPECT_NE(rec.messages().find("src/swap.txt is no longer a regular file; file skipped"), std::string::npos)
      << rec.messages();
  EXPECT_TRUE(fs::is_fifo("src/swap.txt"));
}

TEST(AddThroughLink, UpdatesTheFileTheLinkPointsToAndKeepsOwnerAndMode) {
  WorkDir wd;
  writeFile("a.txt", "alpha");
  writeFile("b.txt", "bravo");
  fs::create_directories("real");
  AddRequest first;
  first.archive = "real/x.zip";
  first.specs = {"a.txt"};
  Recorder r1;
  ASSERT_EQ(runZip(first, r1), 1) << r1.messages();
  ASSERT_EQ(::chown("real/x.zip", 65534, 65534), 0);
  ASSERT_EQ(::chmod("real/x.zip", 0640), 0);
  fs::create_symlink("real/x.zip", "link.zip");
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "add");
    AddRequest op;
    op.archive = "link.zip";
    op.specs = {deleting ? "a.txt" : "b.txt"};
    op.deleting = deleting;
    Recorder rec;
    EXPECT_EQ(runZip(op, rec), 1) << rec.messages();
    EXPECT_TRUE(fs::is_symlink("link.zip"));
    struct stat st {};
    ASSERT_EQ(::stat("real/x.zip", &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  ExtractRequest t;
  t.archive = "real/x.zip";
  t.test = true;
  Recorder check;
  EXPECT_EQ(runUnzip(t, check), 1);
  EXPECT_EQ(check.of(ENGINE_ACT_FILE_BEGIN).at(0).text, "b.txt");
}

TEST(Passwords, LongerThanTheRecordHoldsAreRefused) {
  WorkDir wd;
  writeFile("e.zip", craftZip({{"s.txt", "secret", false, 0100644, 0xFFFF, -1, -1, std::string(80, 'k')}}).bytes);
  for (size_t length : {80u, 81u}) {
    SCOPED_TRACE(length);
    ExtractRequest t;
    t.archive = "e.zip";
    t.test = true;
    t.password = std::string(length, 'k');
    Recorder rec;
    EXPECT_EQ(runUnzip(t, rec), length == 80 ? 1 : 0);
    EXPECT_EQ(rec.messages().find("the password is longer than 80 bytes") != std::string::npos, length == 81)
        << rec.messages();
  }
}

// A ZIP64 offset near the top of the range, in an archive behind a stub
// whose offsets were not adjusted: adding the stub's size must not overflow.
TEST(Zip64Offsets, NearTheTopAreRefusedBehindAStub) {
  WorkDir wd;
  CraftedZip z = craftZip({{"a.txt", "x"}});
  std::string& b = z.bytes;
  const size_t central = z.cdOffset, nameEnd = central + 46 + 5;
  std::string extra("\x01\x00\x08\x00", 4);
  for (int i = 0; i < 8; ++i) extra += char(i == 7 ? 0x7F : 0xFF);
  b.insert(nameEnd, extra);
  auto put16 = [&](size_t at, uint16_t v) { b[at] = char(v), b[at + 1] = char(v >> 8); };
  put16(central + 30, 12);
  for (size_t i = 0; i < 4; ++i) b[central + 42 + i] = char(0xFF);
  const size_t end = b.size() - 22;
  put16(end + 12, uint16_t(46 + 5 + 12));
  writeFile("s.zip", "STUB" + b);
  ExtractRequest t;
  t.archive = "s.zip";
  t.test = true;
  Recorder rec;
  EXPECT_EQ(runUnzip(t, rec), 0);
  EXPECT_NE(rec.messages().find("bad offset of member a.txt"), std::string::npos) << rec.messages();
}

}  // namespace
