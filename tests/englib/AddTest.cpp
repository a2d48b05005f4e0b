// Adding: what ends up in the archive for each option, and that a failed
// or cancelled add leaves the old archive untouched.
#include "EngineHarness.h"
#include "ZipCraft.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace enginetest;

namespace {

// Member names as Info-ZIP lists them (zipinfo -1).
std::vector<std::string> names(const std::string& archive) {
  // Any zipinfo failure yields an empty list; sorting makes the check independent of member order.
  std::vector<std::string> out;
  FILE* p = popen(("zipinfo -1 '" + archive + "' 2>/dev/null").c_str(), "r");
  char line[4096];
  while (p && fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  if (p) pclose(p);
  std::sort(out.begin(), out.end());
  return out;
}

// Sets access and modification time to the same value; utime's result is not checked.
void setTime(const char* path, time_t t) {
  struct utimbuf u {
    t, t
  };
  utime(path, &u);
}

// Any entry whose name starts with "zip" and does not end in ".zip" counts as a leftover temporary
// file: "zipA1b2" fails the check, "out.zip" passes.
bool noTempFilesIn(const fs::path& dir) {
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("zip", 0) == 0 && e.path().extension() != ".zip") return false;
  return true;
}

// Holds a hidden file, a hidden folder, a subfolder and one top-level file, so the selection
// switches can be told apart.
void tree() {
  writeFile("d/a.txt", "alpha");
  writeFile("d/b.log", "bravo");
  writeFile("d/.hidden", "secret");
  writeFile("d/sub/c.txt", "charlie");
  writeFile("d/.hdir/e.txt", "echo");
  writeFile("top.txt", "top");
}

struct SelectCase {
  const char* label;
  std::vector<std::string> specs;
  bool recurse, hidden, dirEntries, keepDirNames, forceDos;
  std::vector<std::string> excludes;
  std::vector<std::string> expected;
};

class AddSelection : public ::testing::TestWithParam<SelectCase> {};

// runZip's result is the number of files added, so it must equal the count of expected names.
TEST_P(AddSelection, StoresExactlyTheseNames) {
  WorkDir wd;
  tree();
  const SelectCase& c = GetParam();
  AddRequest add;
  add.archive = "out.zip";
  add.specs = c.specs;
  add.recurse = c.recurse;
  add.hidden = c.hidden;
  add.dirEntries = c.dirEntries;
  add.keepDirNames = c.keepDirNames;
  add.forceDos = c.forceDos;
  add.excludes = c.excludes;
  Recorder rec;
  EXPECT_EQ(runZip(add, rec), int32_t(c.expected.size())) << rec.messages();
  EXPECT_EQ(names("out.zip"), c.expected);
}

// For example, "d" without recursion takes only d's own visible files; folderEntries adds "d/" and
// "d/sub/" but not the hidden folder; dropFolderNames keeps only base names and makes no folder
// entries even with dirEntries on; "*.txt" with recursion reaches every folder; a dot file named
// outright is taken even with hidden off; and a leading "./" is removed.
INSTANTIATE_TEST_SUITE_P(
    Options, AddSelection,
    ::testing::Values(
        SelectCase{"folderFlat", {"d"}, false, false, false, true, false, {}, {"d/a.txt", "d/b.log"}},
        SelectCase{
            "folderRecursive", {"d"}, true, false, false, true, false, {}, {"d/a.txt", "d/b.log", "d/sub/c.txt"}},
        SelectCase{"hiddenToo",
                   {"d"},
                   true,
                   true,
                   false,
                   true,
                   false,
                   {},
                   {"d/.hdir/e.txt", "d/.hidden", "d/a.txt", "d/b.log", "d/sub/c.txt"}},
        SelectCase{"folderEntries",
                   {"d"},
                   true,
                   false,
                   true,
                   true,
                   false,
                   {},
                   {"d/", "d/a.txt", "d/b.log", "d/sub/", "d/sub/c.txt"}},
        SelectCase{"wildcardHere", {"d/*.txt"}, false, false, false, true, false, {}, {"d/a.txt"}},
        SelectCase{
            "wildcardRecursive", {"*.txt"}, true, false, false, true, false, {}, {"d/a.txt", "d/sub/c.txt", "top.txt"}},
        SelectCase{"questionMark", {"d/?.log"}, false, false, false, true, false, {}, {"d/b.log"}},
        SelectCase{"dropFolderNames", {"d"}, true, false, true, false, false, {}, {"a.txt", "b.log", "c.txt"}},
        SelectCase{"exclusions", {"d"}, true, false, false, true, false, {"*.log", "d/sub/*"}, {"d/a.txt"}},
        SelectCase{"namedDotFileAlwaysTaken", {"d/.hidden"}, false, false, false, true, false, {}, {"d/.hidden"}},
        SelectCase{"leadingDotSlashStripped", {"./d/a.txt"}, false, false, false, true, false, {}, {"d/a.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Each part is cut to eight name characters and three suffix characters and made upper case:
// "longfolder name" becomes "LONGFOLD" and "readme.markdown" becomes "README.MAR".
TEST(Add, ForceDosMakesEightDotThreeUpperCase) {
  WorkDir wd;
  writeFile("longfolder name/readme.markdown", "x");
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"longfolder name"};
  add.forceDos = true;
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 1) << rec.messages();
  EXPECT_EQ(names("out.zip"), std::vector<std::string>{"LONGFOLD/README.MAR"});
}

// The .gif is stored because its suffix is on the list while the .TXT is deflated; at level 0 even
// the .TXT is stored.
TEST(Add, StoreSuffixesAndLevelZeroStoreUncompressed) {
  WorkDir wd;
  writeFile("a.gif", textData(20000));
  writeFile("b.TXT", textData(20000));
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"a.gif", "b.TXT"};
  add.storeSuffixes = ".gif:.png:.zip";
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 2);
  // sh returns the command's exit status, so 0 means grep found the method in zipinfo's line.
  EXPECT_EQ(sh("zipinfo out.zip a.gif | grep -q ' stor '"), 0);
  EXPECT_EQ(sh("zipinfo out.zip b.TXT | grep -q ' defN '"), 0);
  add.level = 0;
  add.archive = "zero.zip";
  ASSERT_EQ(runZip(add, rec), 2);
  EXPECT_EQ(sh("zipinfo zero.zip b.TXT | grep -q ' stor '"), 0);
}

TEST(Add, IncompressibleDataIsStoredAndBigFilesStream) {
  WorkDir wd;
  writeFile("noise.bin", noiseData(50000));
  writeFile("big.txt", textData(65u << 20));  // past the whole-file limit
  writeFile("bignoise.bin", noiseData(66u << 20));
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"noise.bin", "big.txt", "bignoise.bin"};
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 3) << rec.messages();
  // Both noise files are stored, the small one and the one past the whole-file limit alike.
  EXPECT_EQ(sh("zipinfo out.zip noise.bin | grep -q ' stor '"), 0);
  EXPECT_EQ(sh("zipinfo out.zip bignoise.bin | grep -q ' stor '"), 0);
  EXPECT_EQ(sh("unzip -qq -t out.zip"), 0);
  uint64_t progress = 0;
  // Summing the progress sizes must give every byte exactly once: 50000 + 65 MiB + 66 MiB.
  for (auto& e : rec.of(ENGINE_ACT_PROGRESS)) progress += e.size;
  EXPECT_EQ(progress, 50000u + (65u << 20) + (66u << 20));
}

TEST(Add, NoiseThatRepeatsWithinTheWindowIsStillDeflated) {
  // Even bytes everywhere, but every 20 KB the same: deflate halves it, so
  // it must not be taken for incompressible data.
  WorkDir wd;
  // Ten copies of one 20000-byte noise block, so every repeat falls within deflate's window.
  const std::string block = noiseData(20000);
  std::string repeated;
  for (int i = 0; i < 10; ++i) repeated += block;
  writeFile("periodic.bin", repeated);
  AddRequest add;
  add.archive = "out.zip";
  add.level = 6;
  add.specs = {"periodic.bin"};
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 1) << rec.messages();
  // Any deflate level marker passes; only storing fails.
  EXPECT_EQ(sh("zipinfo out.zip periodic.bin | grep -q ' defN \\| defX \\| defF \\| defS '"), 0);
  EXPECT_EQ(sh("unzip -qq -t out.zip"), 0);
}

TEST(Add, CallsBackWhileWaitingForABigFile) {
  // The caller's window lives on the callbacks: while a worker compresses
  // a big file the writer must not sit silent until it is done.
  WorkDir wd;
  // 40 MiB at level 9 takes long enough that callbacks must arrive while the file is being
  // compressed.
  writeFile("big.txt", textData(40u << 20));
  AddRequest add;
  add.archive = "out.zip";
  add.level = 9;
  add.specs = {"big.txt"};
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 1) << rec.messages();
  // At least one callback with no action must have come in during the add.
  EXPECT_FALSE(rec.of(ENGINE_ACT_NONE).empty());
  EXPECT_EQ(sh("unzip -qq -t out.zip"), 0);
}

// The order is fixed: the file count (2), then the byte total (5 + 3 = 8), then one begin event
// per file with its name and size, and a batch end last.
TEST(Add, ReportsCountAndTotalFirstThenEachFile) {
  WorkDir wd;
  writeFile("a", "12345");
  writeFile("b", "123");
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"a", "b"};
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 2);
  ASSERT_GE(rec.events.size(), 4u);
  EXPECT_EQ(rec.events[0].action, ENGINE_ACT_FILE_COUNT);
  EXPECT_EQ(rec.events[0].size, 2u);
  EXPECT_EQ(rec.events[1].action, ENGINE_ACT_BYTE_TOTAL);
  EXPECT_EQ(rec.events[1].size, 8u);
  auto begins = rec.of(ENGINE_ACT_FILE_BEGIN);
  ASSERT_EQ(begins.size(), 2u);
  EXPECT_EQ(begins[0].text, "a");
  EXPECT_EQ(begins[0].size, 5u);
  EXPECT_EQ(rec.events.back().action, ENGINE_ACT_BATCH_END);
}

TEST(Add, UpdateAddsNewAndNewerFreshenOnlyNewerExisting) {
  WorkDir wd;
  writeFile("old.txt", "v1");
  writeFile("same.txt", "v1");
  setTime("old.txt", 1600000000);
  setTime("same.txt", 1600000000);
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"old.txt", "same.txt"};
  Recorder rec;
  // Both files go in first with the same old time.
  ASSERT_EQ(runZip(add, rec), 2);
  writeFile("old.txt", "v2");
  setTime("old.txt", 1700000000);
  writeFile("new.txt", "n");

  add.specs = {"old.txt", "same.txt", "new.txt"};
  add.freshen = true;
  // Freshen replaces only old.txt, now newer, and does not add new.txt, so the count is 1.
  EXPECT_EQ(runZip(add, rec), 1);
  EXPECT_EQ(names("out.zip"), (std::vector<std::string>{"old.txt", "same.txt"}));
  EXPECT_EQ(sh("unzip -p out.zip old.txt | grep -qx v2"), 0);

  add.freshen = false;
  add.update = true;
  // Update adds new.txt; old.txt is already current, so the count is again 1.
  EXPECT_EQ(runZip(add, rec), 1);
  EXPECT_EQ(names("out.zip"), (std::vector<std::string>{"new.txt", "old.txt", "same.txt"}));
  EXPECT_EQ(runZip(add, rec), 0);  // nothing newer: archive unchanged, "nothing to do"
}

TEST(Add, ReplacedMemberKeepsItsPlaceAndOthersAreCopiedRaw) {
  WorkDir wd;
  writeFile("a", textData(3000, 1));
  writeFile("b", textData(3000, 2));
  writeFile("c", textData(3000, 3));
  // -X keeps Info-ZIP's extra fields out, and a raw copy must keep these bytes as Info-ZIP wrote
  // them.
  ASSERT_EQ(sh("zip -q -9 -X peer.zip a b c"), 0);  // made by Info-ZIP: raw copies keep its bytes
  std::string before = readFile("peer.zip");
  writeFile("b", "changed");
  AddRequest add;
  add.archive = "peer.zip";
  add.specs = {"b"};
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 1);
  EXPECT_EQ(sh("zipinfo -1 peer.zip | tr '\\n' ' ' | grep -qx 'a b c '"), 0);
  EXPECT_EQ(sh("unzip -p peer.zip b | grep -qx changed"), 0);
  std::string after = readFile("peer.zip");
  // Member a (local header + data) is the first thing in both archives.
  size_t aLen = before.find("PK\x03\x04", 4);
  ASSERT_NE(aLen, std::string::npos);
  EXPECT_EQ(after.substr(0, aLen), before.substr(0, aLen));
}

// The cancelled run must leave the sources and create no archive; the full run then removes both
// files and their folder.
TEST(Add, MoveDeletesSourcesOnlyAfterSuccess) {
  WorkDir wd;
  writeFile("m/x.txt", "x");
  writeFile("m/y.txt", "y");
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"m"};
  add.recurse = true;
  add.move = true;
  Recorder cancel;
  cancel.script.cancelAtFileBegin = 1;
  EXPECT_EQ(runZip(add, cancel), 0);
  EXPECT_TRUE(fs::exists("m/x.txt"));
  EXPECT_FALSE(fs::exists("out.zip"));
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 2);
  EXPECT_FALSE(fs::exists("m"));
  EXPECT_EQ(names("out.zip"), (std::vector<std::string>{"m/x.txt", "m/y.txt"}));
}

TEST(Add, CancelLeavesTheArchiveUntouchedAndNoTemporaryFile) {
  WorkDir wd;
  // Twenty files of 100000 bytes each, two of them already in orig.zip.
  for (int i = 0; i < 20; ++i) writeFile("f" + std::to_string(i), textData(100000, unsigned(i)));
  ASSERT_EQ(sh("zip -q orig.zip f0 f1"), 0);
  std::string before = readFile("orig.zip");
  AddRequest add;
  add.archive = "orig.zip";
  add.specs = {"*"};
  // Leaves the archive itself out of "*".
  add.excludes = {"*.zip"};
  Recorder rec;
  // Cancels partway through the files; the archive must still be byte-identical afterwards.
  rec.script.cancelAtFileBegin = 10;
  EXPECT_EQ(runZip(add, rec), 0);
  EXPECT_EQ(readFile("orig.zip"), before);
  EXPECT_TRUE(noTempFilesIn(wd.path()));
  EXPECT_NE(rec.messages().find("cancel"), std::string::npos);
}

TEST(Add, NotAZipArchiveIsRefusedAndKept) {
  WorkDir wd;
  writeFile("a", "a");
  writeFile("notes.zip", "these are my notes, not an archive");
  AddRequest add;
  add.archive = "notes.zip";
  add.specs = {"a"};
  Recorder rec;
  EXPECT_EQ(runZip(add, rec), 0);
  EXPECT_EQ(readFile("notes.zip"), "these are my notes, not an archive");
  ASSERT_FALSE(rec.of(ENGINE_ACT_MESSAGE).empty());
  // The first message carries the format error.
  EXPECT_EQ(rec.of(ENGINE_ACT_MESSAGE)[0].error, ENGINE_ERR_FORMAT);
}

// Root reads every file, so as root the add runs in a child that has
// dropped to nobody; the work folder is handed to nobody first so that the
// archive can be written there.
TEST(Add, UnreadableFileIsReportedAndSkipped) {
  WorkDir wd;
  writeFile("ok.txt", "fine");
  writeFile("locked.txt", "no");
  // No permissions at all, so this file cannot be opened for reading.
  fs::permissions("locked.txt", fs::perms::none);
  const bool root = geteuid() == 0;
  // As root, the work folder goes to uid and gid 65534 so the dropped child can write the archive.
  if (root) ASSERT_EQ(::chown(wd.path().c_str(), 65534, 65534), 0);
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"ok.txt", "locked.txt"};
  // Only root forks; otherwise child stays 0 and the add runs in this process.
  const pid_t child = root ? ::fork() : 0;
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups and gid are dropped before uid, since after setuid the process could no longer change
    // them.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    Recorder rec;
    const int32_t result = runZip(add, rec);
    const bool named = rec.messages().find("locked.txt") != std::string::npos;
    if (!root) {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(named) << rec.messages();
    } else {
      ::_exit(result != 1 ? 91 : !named ? 92 : 0);
    }
  } else {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "90: could not drop root, 91: not one file added, 92: locked.txt not named";
  }
  // Reached in the parent and in the non-root run, since the root child has already exited.
  EXPECT_EQ(names("out.zip"), std::vector<std::string>{"ok.txt"});
}

TEST(Add, TemporaryFolderCommentArchiveTimeAndStubKept) {
  WorkDir wd;
  writeFile("a.txt", "A");
  setTime("a.txt", 1500000000);
  writeFile("b.txt", "B");
  setTime("b.txt", 1600000000);
  // A shell stub ending in 100 zero bytes sits before the empty archive.
  std::string stub = "#!/bin/sh\necho stub\nexit 0\n" + std::string(100, '\0');
  CraftedZip shell = craftZip({}, stub);  // an empty archive behind a stub
  writeFile("sfx.exe", shell.bytes);
  fs::create_directory("tmp");
  AddRequest add;
  add.archive = "sfx.exe";
  add.specs = {"a.txt", "b.txt"};
  add.tempDir = "tmp";
  add.comment = "made by test";
  add.archiveTime = true;
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 2) << rec.messages();
  std::string out = readFile("sfx.exe");
  // The stub must survive byte for byte in front of the new members.
  EXPECT_EQ(out.substr(0, stub.size()), stub);
  EXPECT_EQ(sh("unzip -t sfx.exe >log 2>&1"), 0);
  // grep returning 1 means unzip found no extra bytes to account for.
  EXPECT_EQ(sh("grep -q 'extra bytes' log"), 1);  // offsets right as written, nothing to adjust
  EXPECT_EQ(sh("unzip -z sfx.exe | grep -q 'made by test'"), 0);
  struct stat st {};
  ASSERT_EQ(stat("sfx.exe", &st), 0);
  // The archive takes the newest member's time, b.txt's; the two-second margin covers DOS time's
  // resolution.
  EXPECT_NEAR(double(st.st_mtime), 1600000000.0, 2.0);
  // The temporary folder must be left empty.
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST(Add, EncryptionAsksForThePasswordWhenTheRecordHasNone) {
  WorkDir wd;
  writeFile("a.txt", textData(1000));
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"a.txt"};
  add.encrypt = true;
  Recorder none;
  // With neither a password nor a scripted answer nothing is added and no archive is made.
  EXPECT_EQ(runZip(add, none), 0);
  EXPECT_FALSE(fs::exists("out.zip"));
  Recorder rec;
  rec.script.passwords = {"asked"};
  ASSERT_EQ(runZip(add, rec), 1);
  auto asks = rec.of(ENGINE_ACT_PASSWORD);
  ASSERT_EQ(asks.size(), 1u);
  // The password request's error field has bit 0 set when the password is for adding.
  EXPECT_EQ(asks[0].error & 1, 1);  // for adding
  EXPECT_EQ(sh("unzip -qq -t -P asked out.zip"), 0);
}

}  // namespace
