// Archives other tools write that are odd but readable: "\" in names made
// on Unix, and an end record damaged behind sound ZIP64 records.
#include "EngineHarness.h"
#include "ZipCraft.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

std::string listing(const std::string& archive) {
  if (sh(std::string(TOVRIK_CLI_PATH) + " l --tsv " + archive + " > listing.txt") != 0) return "(failed)";
  return readFile("listing.txt");
}

// Only names from DOS and Windows hosts use "\" as a folder separator.
TEST(Tolerance, BackslashIsACharacterInUnixNames) {
  struct Case {
    const char* label;
    uint32_t unixMode;  // 0: made on FAT
    std::vector<std::string> tree;
  } cases[] = {
      {"unix", 0100644, {"a\\b.txt"}},
      {"fat", 0, {"a/", "a/b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WorkDir wd;
    CraftMember m;
    m.name = "a\\b.txt";
    m.data = "data";
    m.unixMode = c.unixMode;
    writeFile("t.zip", craftZip({m}).bytes);
    fs::create_directory("out");
    fs::current_path("out");
    ExtractRequest x;
    x.archive = "../t.zip";
    x.specs = {"a\\b.txt"};  // a name picked from the listing
    Recorder rec;
    EXPECT_EQ(runUnzip(x, rec), 1) << rec.messages();
    fs::current_path("..");
    EXPECT_EQ(listTree("out"), c.tree);
    const std::string l = listing("t.zip");
    EXPECT_NE(l.find(c.unixMode ? "a\\\\b.txt\t4" : "a/b.txt\t4"), std::string::npos) << l;
  }
}

// A Unix-made name that would climb out with "\" read as a separator is
// still refused: a copy of the files on Windows stays safe.
TEST(Tolerance, BackslashDotDotStillRefused) {
  WorkDir wd;
  CraftMember m;
  m.name = "..\\x.txt";
  m.data = "data";
  writeFile("t.zip", craftZip({m}).bytes);
  ExtractRequest x;
  x.archive = "t.zip";
  Recorder rec;
  EXPECT_EQ(runUnzip(x, rec), 0);
  ASSERT_EQ(rec.of(ENGINE_ACT_SKIPPED).size(), 1u);
  EXPECT_EQ(rec.of(ENGINE_ACT_SKIPPED)[0].size, uint32_t(ENGINE_SKIP_UNSAFE_NAME));
}

// zip -fz writes ZIP64 end records; the end record behind them is damaged
// in its values or in its signature, and the archive still opens.
TEST(Tolerance, DamagedEndRecordBehindSoundZip64Records) {
  if (!toolAvailable("zip")) GTEST_SKIP() << "zip not installed";
  struct Case {
    const char* label;
    size_t at;  // from the end record's start
    std::string bytes;
  } cases[] = {
      {"counts and size", 8, std::string("\x07\x00\x07\x00\x01\x02\x03\x04", 8)},
      {"offset", 16, std::string("\x10\x00\x00\x00", 4)},
      {"signature", 0, std::string("PX", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WorkDir wd;
    writeFile("a.txt", textData(3000, 1));
    writeFile("b.txt", textData(2000, 2));
    ASSERT_EQ(sh("zip -q -fz z.zip a.txt b.txt"), 0);
    std::string bytes = readFile("z.zip");
    ASSERT_EQ(bytes.compare(bytes.size() - 22, 4, "PK\x05\x06"), 0);
    bytes.replace(bytes.size() - 22 + c.at, c.bytes.size(), c.bytes);
    writeFile("z.zip", bytes);
    fs::remove("a.txt");
    fs::remove("b.txt");
    const std::string l = listing("z.zip");
    EXPECT_NE(l.find("a.txt\t3000\t"), std::string::npos) << l;
    EXPECT_NE(l.find("b.txt\t2000\t"), std::string::npos) << l;
    ExtractRequest x;
    x.archive = "z.zip";
    Recorder rec;
    EXPECT_EQ(runUnzip(x, rec), 2) << rec.messages();
    EXPECT_EQ(readFile("a.txt"), textData(3000, 1));
  }
}

}  // namespace
