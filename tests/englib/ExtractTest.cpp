// Extracting and testing: selection, overwrite rules, passwords, CRC
// errors, attributes.
#include "EngineHarness.h"
#include "ZipCraft.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace enginetest;

namespace {

// Sets access and modification time to t; the result of utime is ignored.
void setTime(const char* path, time_t t) {
  struct utimbuf u {
    t, t
  };
  utime(path, &u);
}

struct SelectCase {
  const char* label;
  std::vector<std::string> specs;
  bool dirNames;
  // The expected sorted tree after extraction, with folders ending in a slash.
  std::vector<std::string> files;
  int folderEntries = 0;  // selected folder entries whose folder is made
};

class ExtractSelection : public ::testing::TestWithParam<SelectCase> {};

// zip runs inside in/, so the member names have no "in/" prefix; removing in/ leaves only what
// extraction creates.
TEST_P(ExtractSelection, WritesExactlyTheseFiles) {
  WorkDir wd;
  writeFile("in/a.txt", "a");
  writeFile("in/sub/b.c", "b");
  writeFile("in/c", "c");
  ASSERT_EQ(sh("cd in && zip -q -r ../peer.zip . && cd .. && rm -r in"), 0);
  const SelectCase& c = GetParam();
  ExtractRequest x;
  x.archive = "peer.zip";
  x.specs = c.specs;
  x.dirNames = c.dirNames;
  Recorder rec;
  // The expected result counts the file names plus folderEntries: for "all", a.txt, c and sub/b.c
  // make 3, plus 1 for sub/, giving 4. In starCrossesFolders, sub/ is only created for sub/b.c, so
  // it adds nothing.
  int files = c.folderEntries;
  for (auto& f : c.files) files += f.back() != '/';
  EXPECT_EQ(runUnzip(x, rec), files) << rec.messages();
  // The archive is removed so the listing shows only extracted names.
  fs::remove("peer.zip");
  EXPECT_EQ(listTree(wd.path()), c.files);
}

// "*.c" selects sub/b.c across the slash but not "c"; with dirNames false, b.c lands at the top
// and no sub/ is made.
INSTANTIATE_TEST_SUITE_P(
    Specs, ExtractSelection,
    ::testing::Values(SelectCase{"all", {}, true, {"a.txt", "c", "sub/", "sub/b.c"}, 1},
                      SelectCase{"starDotStarMeansAll", {"*.*"}, true, {"a.txt", "c", "sub/", "sub/b.c"}, 1},
                      SelectCase{"starCrossesFolders", {"*.c"}, true, {"sub/", "sub/b.c"}},
                      SelectCase{"exactName", {"c"}, true, {"c"}},
                      SelectCase{"foldersDropped", {}, false, {"a.txt", "b.c", "c"}}),
    [](const auto& info) { return std::string(info.param.label); });

struct ExistingCase {
  const char* label;
  bool overwrite, update, freshen;
  int answer;       // code 10 answer, -1: none
  time_t fileTime;  // existing file's time (the member is from 1600000000)
  bool createFile;
  const char* expected;  // content afterwards, "" when no file
  // Compared with Size of the first skip event.
  int skipType;          // 0: not skipped
};

class ExistingFiles : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(ExistingFiles, FollowOverwriteUpdateAndFreshenRules) {
  WorkDir wd;
  writeFile("f.txt", "archived");
  // Timed before zipping, so the member carries 1600000000 and the fileTime of each case is
  // compared against it.
  setTime("f.txt", 1600000000);
  ASSERT_EQ(sh("zip -q peer.zip f.txt && rm f.txt"), 0);
  const ExistingCase& c = GetParam();
  if (c.createFile) {
    writeFile("f.txt", "on disk");
    setTime("f.txt", c.fileTime);
  }
  ExtractRequest x;
  x.archive = "peer.zip";
  x.overwrite = c.overwrite;
  x.update = c.update;
  x.freshen = c.freshen;
  Recorder rec;
  rec.script.overwriteAnswer = c.answer;
  // The result is ignored; each case is judged by the file's content and the events.
  runUnzip(x, rec);
  EXPECT_EQ(fs::exists("f.txt") ? readFile("f.txt") : "", c.expected) << rec.messages();
  auto skips = rec.of(ENGINE_ACT_SKIPPED);
  EXPECT_EQ(skips.empty() ? 0 : int(skips[0].size), c.skipType);
  // A question is expected only without overwrite, with a file present, and when update did not
  // already skip it. Bit 0 of its error field marks an older file: askedDefaultNo at 1500000000
  // gives 1, askedYes at 1700000000 gives 0.
  if (!c.overwrite && c.createFile && c.skipType != ENGINE_SKIP_NOT_NEWER) {
    auto asks = rec.of(ENGINE_ACT_OVERWRITE);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].error & 1, c.fileTime < 1600000000 ? 1 : 0);  // existing file older
  }
}

// freshenOlderFile also sets overwrite, so it is never asked.
INSTANTIATE_TEST_SUITE_P(
    Rules, ExistingFiles,
    ::testing::Values(
        ExistingCase{"newFile", false, false, false, -1, 0, false, "archived", 0},
        ExistingCase{"askedDefaultNo", false, false, false, -1, 1500000000, true, "on disk", ENGINE_SKIP_EXISTS},
        ExistingCase{"askedYes", false, false, false, 1, 1700000000, true, "archived", 0},
        ExistingCase{"overwriteFlag", true, false, false, -1, 1700000000, true, "archived", 0},
        ExistingCase{"updateOlderFile", false, true, false, -1, 1500000000, true, "archived", 0},
        ExistingCase{"updateNewerFile", false, true, false, -1, 1700000000, true, "on disk", ENGINE_SKIP_NOT_NEWER},
        ExistingCase{"updateMissingFile", false, true, false, -1, 0, false, "archived", 0},
        ExistingCase{"freshenMissingFile", false, false, true, -1, 0, false, "", ENGINE_SKIP_NOT_EXISTING},
        ExistingCase{"freshenOlderFile", true, false, true, -1, 1500000000, true, "archived", 0}),
    [](const auto& info) { return std::string(info.param.label); });

struct PasswordCase {
  const char* label;
  std::string recordPassword;
  std::vector<std::string> answers;
  // Goes to PasswordReqCount, the limit of questions for each member.
  int requests;
  int extracted;
  // Expected number of password callbacks.
  int asked;
};

class Passwords : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(Passwords, RecordFirstThenAskedUpToTheLimit) {
  WorkDir wd;
  // A fixed encryption header keeps the outcome of wrong passwords
  // deterministic: the one-byte check lets 1 in 256 wrong ones through.
  writeFile("peer.zip", craftZip({{"a.txt", textData(5000, 1), true, 0100644, 0xFFFF, -1, -1, "right"},
                                  {"b.txt", textData(5000, 2), true, 0100644, 0xFFFF, -1, -1, "right"}})
                            .bytes);
  const PasswordCase& c = GetParam();
  ExtractRequest x;
  x.archive = "peer.zip";
  x.password = c.recordPassword;
  x.passwordRequests = c.requests;
  Recorder rec;
  rec.script.passwords.assign(c.answers.begin(), c.answers.end());
  EXPECT_EQ(runUnzip(x, rec), c.extracted) << rec.messages();
  EXPECT_EQ(int(rec.of(ENGINE_ACT_PASSWORD).size()), c.asked);
  // b.txt comes second, so matching its content shows the password that worked for a.txt was used
  // again.
  if (c.extracted == 2) {
    EXPECT_EQ(readFile("b.txt"), textData(5000, 2));
  }
  if (c.extracted == 0) {
    EXPECT_FALSE(fs::exists("a.txt"));
    for (auto& s : rec.of(ENGINE_ACT_SKIPPED)) EXPECT_EQ(s.size, uint32_t(ENGINE_SKIP_PASSWORD));
  }
}

// limitPerMember: a.txt and b.txt each use up "bad" and "worse", which makes 4 questions, and
// "right" is never reached. wrongThenRight: the record's "wrong" fails, then "bad" does, and
// "right" serves both members.
INSTANTIATE_TEST_SUITE_P(
    Cases, Passwords,
    ::testing::Values(PasswordCase{"recordRight", "right", {}, 3, 2, 0},
                      PasswordCase{"recordWrongNoRequests", "wrong", {}, 0, 0, 0},
                      PasswordCase{"askedOnceReused", "", {"right"}, 1, 2, 1},
                      PasswordCase{"wrongThenRight", "wrong", {"bad", "right"}, 2, 2, 2},
                      PasswordCase{"limitPerMember", "", {"bad", "worse", "bad", "worse", "right"}, 2, 0, 4},
                      PasswordCase{"emptyAnswerStopsAsking", "", {""}, 5, 0, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Extract, TestModeChecksEveryCrcAndWritesNothing) {
  WorkDir wd;
  CraftedZip z = craftZip(
      {{"good.txt", textData(3000), true}, {"bad.txt", textData(3000, 2), true, 0100644, 0xFFFF, -1, 0x12345678}});
  writeFile("t.zip", z.bytes);
  ExtractRequest x;
  x.archive = "t.zip";
  x.test = true;
  Recorder rec;
  // Only good.txt passes.
  EXPECT_EQ(runUnzip(x, rec), 1);
  auto crc = rec.of(ENGINE_ACT_CRC_ERROR);
  ASSERT_EQ(crc.size(), 1u);
  EXPECT_EQ(crc[0].text, "bad.txt");
  EXPECT_EQ(crc[0].size, 0x12345678u);
  // Test mode leaves only the archive in the folder.
  EXPECT_EQ(listTree(wd.path()), std::vector<std::string>{"t.zip"});
}

TEST(Extract, CrcErrorNeverReplacesAFileUnlessTheCallbackKeepsIt) {
  WorkDir wd;
  writeFile("t.zip", craftZip({{"f.txt", "new content", false, 0100644, 0xFFFF, -1, 1}}).bytes);
  writeFile("f.txt", "precious");
  ExtractRequest x;
  x.archive = "t.zip";
  // With overwrite set there is no question, so only the CRC answer decides.
  x.overwrite = true;
  Recorder rec;  // no handler answer: error field 2
  // The broken member is not counted, and the skip names a CRC error.
  EXPECT_EQ(runUnzip(x, rec), 0);
  EXPECT_EQ(readFile("f.txt"), "precious");
  EXPECT_EQ(rec.of(ENGINE_ACT_SKIPPED).at(0).size, uint32_t(ENGINE_SKIP_CRC));
  Recorder keep;
  keep.script.crcAnswer = 1;
  runUnzip(x, keep);
  EXPECT_EQ(readFile("f.txt"), "new content");
  // No leftover file remains beside f.txt after either run.
  EXPECT_EQ(listTree(wd.path()), (std::vector<std::string>{"f.txt", "t.zip"}));
}

// A member whose file did not exist is written under its own name; when it
// turns out broken that file must go again, unless the callback keeps it.
struct BrokenNewCase {
  const char* label;
  bool deflated;
  int crcAnswer;
  std::vector<std::string> expected;
};

class BrokenNewMember : public ::testing::TestWithParam<BrokenNewCase> {};

TEST_P(BrokenNewMember, LeavesNoFileBehindUnlessKept) {
  const BrokenNewCase& c = GetParam();
  WorkDir wd;
  // Both the stored and the deflated forms are checked; sub/ stays even when the broken file is
  // dropped.
  writeFile("t.zip", craftZip({{"ok.txt", textData(5000), c.deflated},
                               {"sub/f.txt", textData(70000, 3), c.deflated, 0100644, 0xFFFF, -1, 0x0BADC0DE}})
                         .bytes);
  ExtractRequest x;
  x.archive = "t.zip";
  Recorder rec;
  rec.script.crcAnswer = c.crcAnswer;
  runUnzip(x, rec);
  EXPECT_EQ(rec.of(ENGINE_ACT_CRC_ERROR).size(), 1u);
  EXPECT_EQ(listTree(wd.path()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Extract, BrokenNewMember,
                         ::testing::Values(BrokenNewCase{"storedDropped", false, 0, {"ok.txt", "sub/", "t.zip"}},
                                           BrokenNewCase{"deflatedDropped", true, 0, {"ok.txt", "sub/", "t.zip"}},
                                           BrokenNewCase{
                                               "deflatedKept", true, 1, {"ok.txt", "sub/", "sub/f.txt", "t.zip"}}),
                         [](const auto& info) { return std::string(info.param.label); });

// 0104755 includes the set-user-ID bit, which must not survive; the mode 0 member must still
// extract.
TEST(Extract, RestoresTimesAndPermissionsButNeverSetuid) {
  WorkDir wd;
  writeFile(
      "t.zip",
      craftZip({{"run.sh", "#!/bin/sh\n", false, 0104755}, {"ro.txt", "r", false, 0100444}, {"fat.txt", "f", false, 0}})
          .bytes);
  ExtractRequest x;
  x.archive = "t.zip";
  Recorder rec;
  ASSERT_EQ(runUnzip(x, rec), 3) << rec.messages();
  struct stat st {};
  ASSERT_EQ(stat("run.sh", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(stat("ro.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  struct tm tm {};
  // The restored modification time of ro.txt is checked as local calendar fields.
  localtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2025);
  EXPECT_EQ(tm.tm_hour, 12);
}

TEST(Extract, CancelStopsAndLeavesNoPartialFile) {
  WorkDir wd;
  for (int i = 0; i < 6; ++i) writeFile("in/f" + std::to_string(i), textData(200000, unsigned(i)));
  ASSERT_EQ(sh("cd in && zip -q ../peer.zip * && cd .. && rm -r in"), 0);
  ExtractRequest x;
  x.archive = "peer.zip";
  Recorder rec;
  // The third file-begin returns -1, so f0 and f1 are complete and f2 must not appear at all.
  rec.script.cancelAtFileBegin = 2;
  EXPECT_EQ(runUnzip(x, rec), 2);
  EXPECT_EQ(listTree(wd.path()), (std::vector<std::string>{"f0", "f1", "peer.zip"}));
}

}  // namespace
