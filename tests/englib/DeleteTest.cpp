// Deleting members: the right ones go, the others stay byte for byte.
#include "EngineHarness.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

struct DeleteCase {
  const char* label;
  std::vector<std::string> specs;
  int deleted;
  const char* remaining;  // zipinfo -1 joined with spaces
};

class DeleteMembers : public ::testing::TestWithParam<DeleteCase> {};

// Built by Info-ZIP with -X: a.txt, dir/, dir/b.txt, dir/sub/ and dir/sub/c.dat.
TEST_P(DeleteMembers, RemovesMatchesAndCopiesTheRestRaw) {
  WorkDir wd;
  writeFile("a.txt", textData(4000, 1));
  writeFile("dir/b.txt", textData(4000, 2));
  writeFile("dir/sub/c.dat", textData(4000, 3));
  ASSERT_EQ(sh("zip -q -r -X peer.zip a.txt dir"), 0);
  std::string before = readFile("peer.zip");
  const DeleteCase& c = GetParam();
  AddRequest del;
  del.archive = "peer.zip";
  del.specs = c.specs;
  del.deleting = true;
  Recorder rec;
  EXPECT_EQ(runZip(del, rec), c.deleted) << rec.messages();
  // An empty remaining list means every member was deleted.
  if (*c.remaining) {
    EXPECT_EQ(sh(std::string("test \"$(zipinfo -1 peer.zip 2>/dev/null | tr '\\n' ' ')\" = '") + c.remaining + "'"), 0);
    EXPECT_EQ(sh("unzip -qq -t peer.zip >/dev/null"), 0);
  } else {
    // 22 bytes is an end-of-central-directory record with no comment.
    EXPECT_EQ(fs::file_size("peer.zip"), 22u);  // only the end record
  }
  // With no match the file must be unchanged; when a.txt is still first, its local header and data
  // must be unchanged.
  if (c.deleted == 0) {
    EXPECT_EQ(readFile("peer.zip"), before);
  } else if (std::string(c.remaining).rfind("a.txt ", 0) == 0) {
    size_t aLen = before.find("PK\x03\x04", 4);
    EXPECT_EQ(readFile("peer.zip").substr(0, aLen), before.substr(0, aLen));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Specs, DeleteMembers,
    ::testing::Values(DeleteCase{"exactName", {"dir/b.txt"}, 1, "a.txt dir/ dir/sub/ dir/sub/c.dat "},
                      DeleteCase{"starCrossesSlash", {"*.dat"}, 1, "a.txt dir/ dir/b.txt dir/sub/ "},
                      DeleteCase{"folderPattern", {"dir/*"}, 4, "a.txt "},
                      DeleteCase{"backslashSpec", {"dir\\b.txt"}, 1, "a.txt dir/ dir/sub/ dir/sub/c.dat "},
                      DeleteCase{"everything", {"*"}, 5, ""},
                      DeleteCase{"noMatch", {"nothing*"}, 0, "a.txt dir/ dir/b.txt dir/sub/ dir/sub/c.dat "}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Delete, CancelKeepsTheArchive) {
  WorkDir wd;
  writeFile("a", "a");
  writeFile("b", "b");
  ASSERT_EQ(sh("zip -q peer.zip a b"), 0);
  std::string before = readFile("peer.zip");
  AddRequest del;
  del.archive = "peer.zip";
  del.specs = {"a", "b"};
  del.deleting = true;
  Recorder rec;
  // Cancels at the first file begin; the archive is unchanged and no other file is left behind.
  rec.script.cancelAtFileBegin = 0;
  EXPECT_EQ(runZip(del, rec), 0);
  EXPECT_EQ(readFile("peer.zip"), before);
  EXPECT_EQ(listTree(wd.path()), (std::vector<std::string>{"a", "b", "peer.zip"}));
}

// Copying what stays of a big archive calls back between slices, so the
// window stays alive and a cancel there still leaves the archive as it was.
TEST(Delete, LongCopyCallsBackAndCanBeCancelled) {
  WorkDir wd;
  // 80 MiB of noise stored with -0 makes the copy long enough to call back between slices.
  writeFile("big", noiseData(80u << 20));
  writeFile("small", "small");
  ASSERT_EQ(sh("zip -q -0 -X peer.zip big small"), 0);
  const std::string before = readFile("peer.zip");
  AddRequest del;
  del.archive = "peer.zip";
  del.specs = {"small"};
  del.deleting = true;
  {
    Recorder rec;
    // Cancels at the first keep-alive; the archive must come out byte-identical.
    rec.script.cancelAtKeepAlive = 0;
    EXPECT_EQ(runZip(del, rec), 0);
    EXPECT_NE(rec.messages().find("cancelled"), std::string::npos) << rec.messages();
    EXPECT_TRUE(readFile("peer.zip") == before);
    EXPECT_EQ(listTree(wd.path()), (std::vector<std::string>{"big", "peer.zip", "small"}));
  }
  Recorder rec;
  // Run again without the cancel, the delete succeeds, calls back at least once, and leaves only
  // big.
  EXPECT_EQ(runZip(del, rec), 1) << rec.messages();
  EXPECT_GE(rec.keepAlives, 1);
  EXPECT_EQ(sh("test \"$(zipinfo -1 peer.zip)\" = big && unzip -qq -t peer.zip"), 0);
}

TEST(Delete, MissingArchiveIsAMessageNotACrash) {
  WorkDir wd;
  AddRequest del;
  del.archive = "none.zip";
  del.specs = {"a"};
  del.deleting = true;
  Recorder rec;
  // The result is 0 and the first message reports a nonzero error.
  EXPECT_EQ(runZip(del, rec), 0);
  ASSERT_FALSE(rec.of(ENGINE_ACT_MESSAGE).empty());
  EXPECT_NE(rec.of(ENGINE_ACT_MESSAGE)[0].error, 0);
}

}  // namespace
