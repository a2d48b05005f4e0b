// Archives we write must satisfy Info-ZIP unzip and 7-Zip, and archives they
// write must list, test and extract correctly with ours.
#include "EngineHarness.h"
#include "ZipCraft.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Seven files: large text, incompressible noise, an empty file, a one-byte file, one two folders
// deep, a .png, and one whose name holds a non-ASCII UTF-8 sequence.
void makeCorpus() {
  writeFile("src/text.txt", textData(300000, 1));
  writeFile("src/noise.bin", noiseData(70000, 2));
  writeFile("src/empty", "");
  writeFile("src/one", "x");
  writeFile("src/deep/er/file.txt", textData(5000, 3));
  writeFile("src/pic.png", noiseData(4000, 4));
  writeFile("src/caf\xc3\xa9.txt", "non-ASCII name");
}

// A compression level and whether to use traditional encryption; label names the generated test.
struct WriteCase {
  const char* label;
  int level;
  bool encrypt;
};

class OursToPeers : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OursToPeers, PeersTestAndExtractIdentically) {
  WorkDir wd;
  makeCorpus();
  const WriteCase& c = GetParam();
  Recorder rec;
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"src"};
  add.recurse = true;
  add.level = c.level;
  add.encrypt = c.encrypt;
  add.password = c.encrypt ? "s3cret" : "";
  // .png members are stored rather than deflated, so at any level above 0 the archive mixes both
  // methods.
  add.storeSuffixes = ".png";
  // Seven: one for each corpus file.
  ASSERT_EQ(runZip(add, rec), 7) << rec.messages();
  // Info-ZIP takes the password as a separate word after -P, while 7-Zip takes it glued to -p.
  std::string pw = c.encrypt ? " -P s3cret" : "";
  EXPECT_EQ(sh("unzip -qq -t" + pw + " out.zip >/dev/null"), 0);
  EXPECT_EQ(sh("unzip -qq" + pw + " out.zip -d byunzip"), 0);
  // diff -r fails on any missing, extra or differing file, the empty one included.
  EXPECT_EQ(sh("diff -r src byunzip/src"), 0);
  // 7-Zip is checked only where 7zz is installed; otherwise this part passes without running.
  if (toolAvailable("7zz")) {
    std::string p7 = c.encrypt ? " -ps3cret" : "";
    EXPECT_EQ(sh("7zz t" + p7 + " out.zip >/dev/null"), 0);
    EXPECT_EQ(sh("7zz x -bso0" + p7 + " -oby7z out.zip"), 0);
    EXPECT_EQ(sh("diff -r src by7z/src"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, OursToPeers,
                         ::testing::Values(WriteCase{"stored", 0, false}, WriteCase{"fast", 1, false},
                                           WriteCase{"normal", 6, false}, WriteCase{"best", 9, false},
                                           WriteCase{"encryptedStored", 0, true},
                                           WriteCase{"encryptedDeflated", 6, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(OursToPeers, UnixModeNamesAndUtf8FlagAsInfoZipSeesThem) {
  WorkDir wd;
  makeCorpus();
  // 0750 gives owner rwx, group r-x and others nothing, which zipinfo prints as -rwxr-x---.
  fs::permissions("src/one", fs::perms(0750));
  Recorder rec;
  AddRequest add;
  add.archive = "out.zip";
  add.specs = {"src"};
  add.recurse = true;
  ASSERT_GT(runZip(add, rec), 0);
  // The listing for src/one must show that mode and unx as the host system.
  EXPECT_EQ(sh("zipinfo out.zip src/one | grep -q '^-rwxr-x---.*unx'"), 0);
  // After extraction the execute bit must survive and the non-ASCII name must come out byte for
  // byte.
  EXPECT_EQ(sh("unzip -qq out.zip -d x && test -x x/src/one && test -f 'x/src/caf\xc3\xa9.txt'"), 0);
}

// password goes to our reader; it is empty for plain archives.
struct PeerCase {
  const char* label;
  const char* command;  // makes peer.zip from src
  const char* password;
};

class PeersToOurs : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeersToOurs, TestAndExtractIdentically) {
  const PeerCase& c = GetParam();
  // Checked before WorkDir and the corpus, so a missing 7zz skips at once; rfind at position 0
  // tests for a prefix.
  if (std::string(c.command).rfind("7zz", 0) == 0 && !toolAvailable("7zz")) GTEST_SKIP() << "7zz missing";
  WorkDir wd;
  makeCorpus();
  ASSERT_EQ(sh(std::string(c.command) + " >/dev/null"), 0);
  Recorder rec;
  ExtractRequest t;
  t.archive = "peer.zip";
  t.test = true;
  t.password = c.password;
  // Seven files and the folder entries src/, src/deep/ and src/deep/er/.
  EXPECT_EQ(runUnzip(t, rec), 10) << rec.messages();
  fs::create_directory("mine");
  fs::current_path("mine");
  // Copies the password along; only the archive path and the mode change.
  ExtractRequest x = t;
  // One level up, because extraction runs inside mine.
  x.archive = "../peer.zip";
  x.test = false;
  EXPECT_EQ(runUnzip(x, rec), 10) << rec.messages();
  fs::current_path("..");
  EXPECT_EQ(sh("diff -r src mine/src"), 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeersToOurs,
                         ::testing::Values(PeerCase{"zipRecursive", "zip -qr peer.zip src", ""},
                                           PeerCase{"zipStored", "zip -qr0 peer.zip src", ""},
                                           PeerCase{"zipEncrypted", "zip -qr -P pw peer.zip src", "pw"},
                                           PeerCase{"sevenZip", "7zz a -tzip -mx5 peer.zip src", ""},
                                           PeerCase{"sevenZipEncrypted", "7zz a -tzip -ppw -mem=ZipCrypto peer.zip src",
                                                    "pw"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PeersToOurs, StreamedZipWithDataDescriptorsAndZip64EndRecord) {
  WorkDir wd;
  std::string data = textData(200000, 9);
  writeFile("data.txt", data);
  // Reading from stdin makes zip write a member named "-" without knowing its size in advance.
  ASSERT_EQ(sh("cat data.txt | zip -q peer.zip -"), 0);
  ASSERT_EQ(sh("cat data.txt | zip -q -P pw secret.zip -"), 0);
  Recorder rec;
  ExtractRequest x;
  x.archive = "peer.zip";
  ASSERT_EQ(runUnzip(x, rec), 1) << rec.messages();
  // The member comes out as a file named "-" in the current folder.
  EXPECT_EQ(readFile("-"), data);
  // Removed so the check below can only pass on the file written from the encrypted archive.
  fs::remove("-");
  x.archive = "secret.zip";
  x.password = "pw";
  ASSERT_EQ(runUnzip(x, rec), 1) << rec.messages();
  EXPECT_EQ(readFile("-"), data);
}

TEST(PeersToOurs, OtherMethodsAreSkippedNamingTheMethod) {
  WorkDir wd;
  // Method 97 (WavPack) has no decoder here.
  CraftMember m{"a.txt", "not really WavPack"};
  m.method = 97;
  writeFile("peer.zip", craftZip({m}).bytes);
  Recorder rec;
  ExtractRequest x;
  x.archive = "peer.zip";
  // Nothing is extracted.
  EXPECT_EQ(runUnzip(x, rec), 0);
  // The message must give the number of the unknown method.
  EXPECT_NE(rec.messages().find("method 97"), std::string::npos) << rec.messages();
  auto skips = rec.of(ENGINE_ACT_SKIPPED);
  ASSERT_EQ(skips.size(), 1u);
  EXPECT_EQ(skips[0].size, uint32_t(ENGINE_SKIP_METHOD));
  // A skipped member leaves no partial file behind.
  EXPECT_FALSE(fs::exists("a.txt"));
}

}  // namespace
