// WinZip AES: archives 7-Zip makes at test time, extracted byte for byte;
// ours tested by 7-Zip; wrong passwords and changed data fail cleanly.
#include "EngineHarness.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace enginetest;

namespace {

void makeSources() {
  writeFile("text.txt", textData(300000, 3));
  writeFile("noise.bin", noiseData(70000, 4));
  writeFile("tiny.txt", "x");
}

const std::vector<std::string> kSources = {"text.txt", "noise.bin", "tiny.txt"};

void expectExtractedSame(const std::string& archive, const std::string& password) {
  fs::remove_all("out");
  fs::create_directory("out");
  fs::current_path("out");
  ExtractRequest x;
  x.archive = "../" + archive;
  x.password = password;
  Recorder rec;
  EXPECT_EQ(runUnzip(x, rec), 3) << rec.messages();
  for (const auto& name : kSources) EXPECT_EQ(readFile(name), readFile("../" + name)) << name;
  fs::current_path("..");
}

TEST(AesRead, SevenZipArchivesPerStrengthAndMethod) {
  if (!toolAvailable("7zz")) GTEST_SKIP() << "7zz not installed";
  WorkDir wd;
  makeSources();
  struct Case {
    const char *strength, *method;
  } cases[] = {{"AES128", "Deflate"}, {"AES192", "Deflate"}, {"AES256", "Deflate"}, {"AES256", "Copy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.strength) + " " + c.method);
    fs::remove("a.zip");
    ASSERT_EQ(sh(std::string("7zz a -tzip -mem=") + c.strength + " -mm=" + c.method +
                 " -p'pass word' a.zip text.txt noise.bin tiny.txt >/dev/null"),
              0);
    expectExtractedSame("a.zip", "pass word");
  }
}

// A wrong password is refused by the verifier and nothing is written.
TEST(AesRead, WrongPasswordWritesNothing) {
  if (!toolAvailable("7zz")) GTEST_SKIP() << "7zz not installed";
  WorkDir wd;
  makeSources();
  ASSERT_EQ(sh("7zz a -tzip -mem=AES256 -pright a.zip text.txt noise.bin tiny.txt >/dev/null"), 0);
  fs::create_directory("out");
  ExtractRequest x;
  x.archive = "../a.zip";
  x.password = "wrong";
  fs::current_path("out");
  Recorder rec;
  EXPECT_EQ(runUnzip(x, rec), 0);
  EXPECT_EQ(rec.of(ENGINE_ACT_SKIPPED).size(), 3u) << rec.messages();
  for (const auto& e : rec.of(ENGINE_ACT_SKIPPED)) EXPECT_EQ(e.size, uint32_t(ENGINE_SKIP_PASSWORD));
  fs::current_path("..");
  EXPECT_TRUE(listTree("out").empty());
}

// Ours, AES-256: 7-Zip tests it with the password and fails with another
// one; we read it back byte for byte, small files (decoded whole) and
// large ones (streamed) alike.
TEST(AesWrite, SevenZipAcceptsOursAndWeReadItBack) {
  WorkDir wd;
  makeSources();
  writeFile("large.txt", textData(70u << 20, 5));  // past the whole-file limits: streamed
  AddRequest add;
  add.archive = "ours.zip";
  add.specs = {"text.txt", "noise.bin", "tiny.txt", "large.txt"};
  add.encrypt = true;
  add.aesStrength = 3;
  add.password = "s3cret";
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 4) << rec.messages();
  if (toolAvailable("7zz")) {
    EXPECT_EQ(sh("7zz t -ps3cret ours.zip >/dev/null"), 0);
    EXPECT_NE(sh("7zz t -pother ours.zip >/dev/null 2>&1"), 0);
    EXPECT_EQ(sh("7zz l -slt ours.zip | grep -c 'Method = AES-256' | grep -qx 4"), 0);
  }
  fs::create_directory("out");
  fs::current_path("out");
  ExtractRequest x;
  x.archive = "../ours.zip";
  x.password = "s3cret";
  Recorder xr;
  EXPECT_EQ(runUnzip(x, xr), 4) << xr.messages();
  for (const char* name : {"text.txt", "noise.bin", "tiny.txt", "large.txt"})
    EXPECT_TRUE(readFile(name) == readFile(std::string("../") + name)) << name;
  fs::current_path("..");
}

// A changed byte of AE-2 data (no CRC to catch it) fails the
// authentication code: the member is not extracted.
TEST(AesRead, ChangedDataFailsAuthentication) {
  WorkDir wd;
  writeFile("n.bin", noiseData(5000, 9));
  AddRequest add;
  add.archive = "a.zip";
  add.specs = {"n.bin"};
  add.encrypt = true;
  add.aesStrength = 1;
  add.password = "pw";
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 1) << rec.messages();
  std::string bytes = readFile("a.zip");
  bytes[30 + 5 + 9 + 11 + 2500] ^= 0x20;  // inside the data, past salt and verifier
  writeFile("a.zip", bytes);
  fs::create_directory("out");
  fs::current_path("out");
  ExtractRequest x;
  x.archive = "../a.zip";
  x.password = "pw";
  Recorder xr;
  EXPECT_EQ(runUnzip(x, xr), 0);
  EXPECT_NE(xr.messages().find("authentication"), std::string::npos) << xr.messages();
  fs::current_path("..");
  EXPECT_TRUE(listTree("out").empty());
}

// AE-1 keeps the CRC, and it is checked: ours (AE-2) turned into AE-1 by
// setting the vendor version and the CRC in both headers.
TEST(AesRead, AeOneChecksTheCrc) {
  WorkDir wd;
  const std::string data = textData(4000, 7);
  writeFile("t.txt", data);
  AddRequest add;
  add.archive = "a.zip";
  add.specs = {"t.txt"};
  add.encrypt = true;
  add.aesStrength = 2;
  add.password = "pw";
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 1) << rec.messages();
  const std::string original = readFile("a.zip");
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
  struct Case {
    const char* label;
    uint32_t crc;
    int extracted;
  } cases[] = {{"right CRC", crc, 1}, {"wrong CRC", crc ^ 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = original;
    const std::string ae2("\x01\x99\x07\x00\x02\x00", 6);
    for (size_t at = bytes.find(ae2); at != std::string::npos; at = bytes.find(ae2, at + 1)) bytes[at + 4] = 1;
    auto putCrc = [&](size_t at) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = char(c.crc >> (8 * i));
    };
    putCrc(14);
    putCrc(bytes.find("PK\x01\x02") + 16);
    writeFile("ae1.zip", bytes);
    fs::remove("t.txt");
    ExtractRequest x;
    x.archive = "ae1.zip";
    x.password = "pw";
    Recorder xr;
    EXPECT_EQ(runUnzip(x, xr), c.extracted) << xr.messages();
    if (c.extracted) EXPECT_EQ(readFile("t.txt"), data);
    else EXPECT_NE(xr.messages().find("CRC"), std::string::npos) << xr.messages();
  }
}

// Ours through tovrik-cli a -e --aes=BITS [--ae1], each key length in both
// forms: the 0x9901 field of every header names the strength and the form,
// AE-1 keeps the CRC and AE-2 stores 0; 7-Zip tests the archive with the
// password and fails it with another; we extract it byte for byte and a
// wrong password writes nothing.
TEST(AesWrite, EachStrengthAndFormFromTheCommandLine) {
  WorkDir wd;
  makeSources();
  struct Case {
    const char* bits;
    bool ae1;
    char strength;
    const char* method;  // as 7-Zip names it
  } cases[] = {{"128", false, 1, "AES-128"}, {"128", true, 1, "AES-128"},  {"192", false, 2, "AES-192"},
               {"192", true, 2, "AES-192"},  {"256", false, 3, "AES-256"}, {"256", true, 3, "AES-256"}};
  const std::string cli = TOVRIK_CLI_PATH;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bits) + (c.ae1 ? " AE-1" : " AE-2"));
    fs::remove("a.zip");
    ASSERT_EQ(sh(cli + " a a.zip -e --aes=" + c.bits + (c.ae1 ? " --ae1" : "") +
                 " -p 'pass word' text.txt noise.bin tiny.txt >/dev/null"),
              0);
    const std::string bytes = readFile("a.zip");
    const std::string tag("\x01\x99\x07\x00", 4);
    int fields = 0;
    for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1), ++fields) {
      EXPECT_EQ(bytes[at + 4], c.ae1 ? 1 : 2);
      EXPECT_EQ(bytes.substr(at + 6, 2), "AE");
      EXPECT_EQ(bytes[at + 8], c.strength);
    }
    EXPECT_EQ(fields, 6) << "one field in each local and central header";
    // The CRC of the central headers: kept by AE-1, 0 in AE-2.
    int zeroCrcs = 0, headers = 0;
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 1)) {
      ++headers;
      zeroCrcs += bytes.substr(at + 16, 4) == std::string(4, '\0');
    }
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(zeroCrcs, c.ae1 ? 0 : 3);
    if (toolAvailable("7zz")) {
      EXPECT_EQ(sh("7zz t '-ppass word' a.zip >/dev/null"), 0);
      EXPECT_NE(sh("7zz t -pother a.zip >/dev/null 2>&1"), 0);
      EXPECT_EQ(sh(std::string("7zz l -slt a.zip | grep -c 'Method = ") + c.method + "' | grep -qx 3"), 0);
    }
    expectExtractedSame("a.zip", "pass word");
    fs::remove_all("out");
    fs::create_directory("out");
    EXPECT_NE(sh(cli + " x a.zip -d out -p wrong >/dev/null 2>&1"), 0);
    EXPECT_TRUE(listTree("out").empty());
  }
  // A key length we do not write, and --ae1 without --aes, are refused.
  EXPECT_NE(sh(cli + " a b.zip -e --aes=512 -p pw tiny.txt >/dev/null 2>&1"), 0);
  EXPECT_NE(sh(cli + " a b.zip -e --ae1 -p pw tiny.txt >/dev/null 2>&1"), 0);
  EXPECT_FALSE(fs::exists("b.zip"));
}

}  // namespace
