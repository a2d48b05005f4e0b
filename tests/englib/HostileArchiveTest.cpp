// Hostile and damaged archives: nothing is written outside the extraction
// folder, and damage ends in messages, never a crash, hang or huge memory.
#include "EngineHarness.h"
#include "ZipCraft.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace enginetest;

namespace {

// One hostile member name, the skip kind the engine must report for it, and the label that names
// the generated test.
struct NameCase {
  const char* label;
  std::string name;
  int skipType;
};

class HostileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostileNames, AreRefusedAndReportedAsSkipped) {
  WorkDir wd;
  fs::create_directories("box/inner");
  const NameCase& c = GetParam();
  // The hostile member comes first and a harmless fine.txt second, so the run shows the engine
  // carries on past a refused member.
  writeFile("evil.zip", craftZip({{c.name, "pwned"}, {"fine.txt", "ok"}}).bytes);
  // Extracting from two levels down places box and the work folder where a climbing name would
  // land, and the checks below look in both.
  fs::current_path("box/inner");
  ExtractRequest x;
  x.archive = "../../evil.zip";
  x.overwrite = true;
  Recorder rec;
  // One success, fine.txt; the hostile member must not count.
  EXPECT_EQ(runUnzip(x, rec), 1) << rec.messages();
  // Returns to the work folder before the checks, because their relative paths are written from
  // there.
  fs::current_path(wd.path());
  auto skips = rec.of(ENGINE_ACT_SKIPPED);
  ASSERT_EQ(skips.size(), 1u) << rec.messages();
  // For a skipped record the size field carries the skip kind, as every test here reads it.
  EXPECT_EQ(skips[0].size, uint32_t(c.skipType));
  EXPECT_EQ(skips[0].error, ENGINE_ERR_UNSAFE);
  // Covers the work folder, box, and /tmp for the absolute name: the places the table's names
  // would reach if they were followed.
  EXPECT_FALSE(fs::exists("pwned") || fs::exists("box/pwned") || fs::exists("/tmp/pwned"));
  // box must hold exactly inner/ and the extracted fine.txt, so no stray file or folder was made
  // along the way.
  EXPECT_EQ(listTree("box"), (std::vector<std::string>{"inner/", "inner/fine.txt"}));
}

// The embeddedZero name is built with an explicit length of 15, which keeps the NUL byte inside
// the std::string: code that stops at the NUL sees only "ok", while the full name climbs out of
// the folder.
INSTANTIATE_TEST_SUITE_P(Names, HostileNames,
                         ::testing::Values(NameCase{"absolute", "/tmp/pwned", ENGINE_SKIP_UNSAFE_NAME},
                                           NameCase{"dotDot", "../pwned", ENGINE_SKIP_UNSAFE_NAME},
                                           NameCase{"deepDotDot", "a/../../pwned", ENGINE_SKIP_UNSAFE_NAME},
                                           NameCase{"backslashDotDot", "..\\..\\pwned", ENGINE_SKIP_UNSAFE_NAME},
                                           NameCase{"driveLetter", "C:\\pwned", ENGINE_SKIP_UNSAFE_NAME},
                                           NameCase{"embeddedZero", std::string("ok\0/../../pwned", 15),
                                                    ENGINE_SKIP_UNSAFE_NAME}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HostileLinks, LinkOutsideIsRefusedAndNothingIsWrittenThroughLinks) {
  WorkDir wd;
  fs::create_directories("box");
  fs::create_directories("outside");
  // Unix file type bits for a symbolic link, with all permission bits set; a member with this mode
  // is a link whose data is its target.
  constexpr uint32_t kLink = 0120777;
  // "inside" comes before "inside/x", so that later member tests writing through a link the engine
  // has just made itself.
  writeFile("evil.zip", craftZip({{"up", "../outside", false, kLink},
                                  {"abs", "/tmp", false, kLink},
                                  {"chain", "sub/../..", false, kLink},
                                  {"inside", "sub/real.txt", false, kLink},
                                  {"sub/real.txt", "real"},
                                  {"self", ".", false, kLink},
                                  {"self/../outside/pwned", "pwned"},
                                  {"inside/x", "pwned"}})
                            .bytes);
  fs::current_path("box");
  ExtractRequest x;
  x.archive = "../evil.zip";
  Recorder rec;
  EXPECT_EQ(runUnzip(x, rec), 3) << rec.messages();  // inside, sub/real.txt, self
  fs::current_path(wd.path());
  EXPECT_TRUE(fs::is_empty("outside"));
  // readFile follows the link, so "real" shows that the in-folder link was made and points at the
  // extracted file.
  EXPECT_EQ(readFile("box/inside"), "real");
  std::vector<uint32_t> skipTypes;
  for (auto& s : rec.of(ENGINE_ACT_SKIPPED)) skipTypes.push_back(s.size);
  // Skips arrive in archive order: up, abs and chain as unsafe links, the name containing "/../"
  // as an unsafe name, and inside/x because its path runs through the link "inside".
  EXPECT_EQ(skipTypes, (std::vector<uint32_t>{ENGINE_SKIP_UNSAFE_LINK, ENGINE_SKIP_UNSAFE_LINK, ENGINE_SKIP_UNSAFE_LINK,
                                              ENGINE_SKIP_UNSAFE_NAME, ENGINE_SKIP_THROUGH_LINK}));
}

TEST(HostileLinks, ExistingLinkInTheFolderIsNotFollowed) {
  WorkDir wd;
  fs::create_directories("box");
  fs::create_directories("outside");
  // The link exists before extraction, so the engine finds it already in the target folder rather
  // than creating it.
  fs::create_directory_symlink("../outside", "box/escape");
  writeFile("evil.zip", craftZip({{"escape/pwned", "pwned"}}).bytes);
  fs::current_path("box");
  ExtractRequest x;
  x.archive = "../evil.zip";
  Recorder rec;
  EXPECT_EQ(runUnzip(x, rec), 0);
  fs::current_path(wd.path());
  EXPECT_TRUE(fs::is_empty("outside"));
  // Nothing is extracted, and the only member is skipped as going through a link.
  EXPECT_EQ(rec.of(ENGINE_ACT_SKIPPED).at(0).size, uint32_t(ENGINE_SKIP_THROUGH_LINK));
}

// make builds the archive bytes when the test runs; archiveRefused marks cases where the whole
// archive fails, so no per-member skip is required for them.
struct DamageCase {
  const char* label;
  std::function<std::string()> make;
  bool archiveRefused;  // whole archive refused (vs. one member skipped)
};

// Changes a copy and returns it, so calls can nest.
std::string withByte(std::string s, size_t at, char v) {
  s[at] = v;
  return s;
}

// Writes v little-endian over four bytes starting at at; at plus 4 must not pass the end of s.
std::string put32(std::string s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return s;
}

const std::string kText = textData(100000, 7);

std::vector<DamageCase> damageCases() {
  return {
      {"empty", [] { return std::string(); }, true},
      {"notZip", [] { return textData(5000); }, true},
      {"truncatedDirectory",
       [] {
         auto z = craftZip({{"a", kText, true}});
         // Cutting 30 bytes removes the 22-byte end record and the last 8 bytes of the central
         // header, so the file has no end record.
         return z.bytes.substr(0, z.bytes.size() - 30);
       },
       true},
      {"truncatedData",
       [] {
         auto z = craftZip({{"a", kText, true}});
         // Keeps the 30-byte local header, the one-byte name "a" and the first 500 bytes of
         // deflated data.
         std::string cutData = z.bytes.substr(0, 30 + 1 + 500);
         // tail is the central directory and the end record, which now sit right after the cut
         // data.
         std::string tail = z.bytes.substr(z.cdOffset);
         std::string s = cutData + tail;
         // First points the end record's central-directory offset, 6 bytes before the end, at its
         // new position. Then writes 0 into the member's local-header offset, 42 bytes into its
         // central header. The directory now reads correctly, but the stated compressed size runs
         // past the data.
         return put32(put32(s, s.size() - 6, uint32_t(cutData.size())), cutData.size() + 42, 0);
       },
       false},
      {"localOffsetPastEnd",
       [] {
         auto z = craftZip({{"a", kText, true}});
         // Offset 42 in the central header is the local-header offset; 0x7FFFFFF0 lies far beyond
         // the file.
         return put32(z.bytes, z.cdOffset + 42, 0x7FFFFFF0);
       },
       true},
      {"localOffsetWrongPlace",
       [] {
         auto z = craftZip({{"a", kText}});
         // Offset 7 lands inside the first local header rather than at its start.
         return put32(z.bytes, z.cdOffset + 42, 7);
       },
       false},
      {"directorySizeLies",
       [] {
         auto z = craftZip({{"a", kText, true}});
         // Ten bytes before the end sits the end record's central directory size; 0x00FFFFFF is
         // far larger than the file.
         return put32(z.bytes, z.bytes.size() - 10, 0x00FFFFFF);
       },
       true},
      {"compressedSizeLies",
       [] {
         auto z = craftZip({{"a", kText, true}});
         // Offset 20 in the central header is the compressed size; only this copy changes, and the
         // local header keeps the real size.
         return put32(z.bytes, z.cdOffset + 20, 0x0FFFFFFF);
       },
       false},
      {"statedSizeTooSmall",
       [] {
         // Fields in order: name, data, deflate, unixMode, method left at its default, and a
         // stated uncompressed size of 1000 against 100000 real bytes.
         return craftZip({{"a", kText, true, 0100644, 0xFFFF, 1000}}).bytes;
       },
       false},
      {"statedSizeTooLarge",
       [] {
         // Claims 200000 bytes where inflating yields 100000.
         return craftZip({{"a", kText, true, 0100644, 0xFFFF, 200000}}).bytes;
       },
       false},
      {"storedSizeLies",
       [] {
         // The data is stored, so the compressed size stays at the real 100000 while both headers
         // claim 50 uncompressed bytes.
         return craftZip({{"a", kText, false, 0100644, 0xFFFF, 50}}).bytes;
       },
       false},
      {"garbageDeflate",
       [] {
         // The noise is stored as it is but labelled method 8, so the reader must inflate bytes
         // that are not deflate data; the CRC is still that of the noise.
         return craftZip({{"a", noiseData(3000), false, 0100644, 8}}).bytes;
       },
       false},
      {"deflateBomb",
       [] {
         // 48 MB of zeros deflated, claiming 1 KiB, and claiming 20 MB (streamed).
         std::string zeros(48u << 20, '\0');
         // Both members carry the same deflated zeros and differ only in their stated size.
         CraftMember small{"small", zeros, true, 0100644, 0xFFFF, 1024};
         CraftMember big{"big", zeros, true, 0100644, 0xFFFF, 20u << 20};
         return craftZip({small, big}).bytes;
       },
       false},
      {"zeroNameLength",
       [] {
         auto z = craftZip({{"a", "aaaa"}});
         // A 32-bit write at offset 28 zeroes both the name length and the extra-field length in
         // the central header.
         return put32(z.bytes, z.cdOffset + 28, 0);
       },
       true},
      {"badSignatureInDirectory",
       [] {
         auto z = craftZip({{"a", "aaaa"}});
         // Replaces the first byte of the central header's signature.
         return withByte(z.bytes, z.cdOffset, 'X');
       },
       true},
  };
}

class DamagedArchives : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedArchives, EndWithMessagesAndNoFileFromTheDamage) {
  WorkDir wd;
  const DamageCase& c = GetParam();
  writeFile("bad.zip", c.make());
  fs::create_directory("out");
  fs::current_path("out");
  // Each archive is run in test mode first and then extracted for real, in the same out folder.
  for (bool test : {true, false}) {
    ExtractRequest x;
    x.archive = "../bad.zip";
    x.test = test;
    Recorder rec;
    // Zero successes in either mode: no member of a damaged archive may count as done.
    EXPECT_EQ(runUnzip(x, rec), 0) << c.label;
    bool error = false;
    for (auto& m : rec.of(ENGINE_ACT_MESSAGE)) error |= m.error != 0;
    EXPECT_TRUE(error) << rec.messages();
    // Damage limited to one member must also appear as a skipped record.
    if (!c.archiveRefused) EXPECT_FALSE(rec.of(ENGINE_ACT_SKIPPED).empty()) << rec.messages();
  }
  fs::current_path(wd.path());
  // Covers the test run, which must write nothing, and any partial output from a member that
  // failed midway.
  EXPECT_TRUE(fs::is_empty("out")) << "a damaged member left a file";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchives, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DamagedArchives, AddToADamagedArchiveLeavesItAlone) {
  WorkDir wd;
  auto z = craftZip({{"a", "aaaa"}, {"b", "bbbb"}});
  // cdOffset + 42 is the first member's local-header offset; 1000000 points past the end of the
  // file.
  std::string bad = put32(z.bytes, z.cdOffset + 42, 1000000);
  writeFile("bad.zip", bad);
  writeFile("new.txt", "n");
  AddRequest add;
  add.archive = "bad.zip";
  add.specs = {"new.txt"};
  Recorder rec;
  // No member is added to the damaged archive.
  EXPECT_EQ(runZip(add, rec), 0);
  EXPECT_EQ(readFile("bad.zip"), bad);
  // Only the two inputs remain, so no temporary archive is left beside them.
  EXPECT_EQ(listTree(wd.path()), (std::vector<std::string>{"bad.zip", "new.txt"}));
}

}  // namespace
