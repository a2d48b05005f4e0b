// ZIP64: archives past 65,535 members and past 4 GiB, read and written.
// The 4.5 GB members are sparse files; writing one stored costs a real
// 4.5 GB of disk writes, so those cases run only with TOVRIK_BIG_TESTS=1.
#include "EngineHarness.h"
#include "ZipDirectory.h"
#include "ZipFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

using namespace enginetest;

namespace {

constexpr uint64_t kBig = 4500000000ull;  // a member past 4 GiB
constexpr int kMany = 70000;              // members past 65,535

// The many-member tests make and remove 70,000 files: in memory (/dev/shm)
// where there is one, so the disk's load does not decide their time.
class InMemory {
 public:
  InMemory() {
    if (const char* t = std::getenv("TMPDIR")) old_ = t, had_ = true;
    if (fs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  }
  ~InMemory() {
    if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

bool bigTests() {
  const char* v = std::getenv("TOVRIK_BIG_TESTS");
  return v && *v && std::string(v) != "0";
}

// tovrik-cli l --tsv: name, size and packed size of each member.
std::string listing(const std::string& archive) {
  std::string cmd = std::string(TOVRIK_CLI_PATH) + " l --tsv " + archive + " > listing.txt";
  if (sh(cmd) != 0) return "(tovrik-cli failed)";
  return readFile("listing.txt");
}

uint64_t listedCount(const std::string& archive) {
  std::string l = listing(archive);
  return uint64_t(std::count(l.begin(), l.end(), '\n')) - 1;
}

void makeManyFiles(const std::string& folder) {
  fs::create_directory(folder);
  for (int i = 0; i < kMany; ++i) {
    FILE* f = std::fopen((folder + "/f" + std::to_string(i)).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%d\n", i);
    std::fclose(f);
  }
}

bool sparseFile(const std::string& name, uint64_t size) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0 && ::ftruncate(fd, off_t(size)) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

uint32_t zerosCrc(uint64_t n) {
  static const std::string block(1 << 20, '\0');
  const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size()));
  uLong c = crc32(0, nullptr, 0);
  for (; n >= block.size(); n -= block.size()) c = crc32_combine64(c, blockCrc, off64_t(block.size()));
  return uint32_t(crc32(c, reinterpret_cast<const Bytef*>(block.data()), uInt(n)));
}

// What zip -0 writes for a 4.5 GB file followed by a small one, with the
// big member's data left as a hole: ZIP64 sizes in both of its headers, a
// ZIP64 offset for the member behind it, ZIP64 end records. Built from the
// libraries' header writers, which tests the ZIP64 fields they write too.
void craftBigArchive(const std::string& name) {
  englib::NewEntry big;
  big.name = "big.bin";
  big.method = englib::kMethodStore;
  big.versionNeeded = 10;
  big.size = big.compSize = kBig;
  big.crc = zerosCrc(kBig);
  englib::NewEntry small = big;
  small.name = "after.txt";
  small.size = small.compSize = 6;
  small.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>("after\n"), 6));
  std::string head = englib::localHeader(big);
  const uint64_t smallAt = head.size() + kBig;
  std::string tail = englib::localHeader(small) + "after\n";
  const uint64_t cdAt = smallAt + tail.size();
  std::string cd = englib::centralHeader(big, 0) + englib::centralHeader(small, smallAt);
  tail += cd + englib::endRecord(2, cd.size(), cdAt, "");
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(smallAt)), ssize_t(tail.size()));
  ::close(fd);
}

TEST(Zip64Read, SparseBigMemberIsListedWithTrueSizesAndTested) {
  InMemory memory;
  WorkDir wd;
  craftBigArchive("big.zip");
  if (toolAvailable("7zz")) {
    EXPECT_EQ(sh("7zz l big.zip | grep -q ' 4500000000 .*big.bin'"), 0) << "peer disagrees";
  }
  const std::string l = listing("big.zip");
  EXPECT_NE(l.find("big.bin\t4500000000\t4500000000\t"), std::string::npos) << l;
  EXPECT_NE(l.find("after.txt\t6\t6\t"), std::string::npos) << l;
  ExtractRequest x;
  x.archive = "big.zip";
  x.specs = {"after.txt"};
  Recorder rec;
  EXPECT_EQ(runUnzip(x, rec), 1) << rec.messages();
  EXPECT_EQ(readFile("after.txt"), "after\n");
  x.specs = {};
  x.test = true;
  Recorder all;
  EXPECT_EQ(runUnzip(x, all), 2) << all.messages();
}

// Archives of 70,000 members by the other tools: all listed and extracted.
TEST(Zip64Read, SeventyThousandMembersFromPeers) {
  InMemory memory;
  WorkDir wd;
  makeManyFiles("many");
  struct Peer {
    const char *tool, *command;
  } peers[] = {{"zip", "zip -qr0 peer.zip many"}, {"7zz", "7zz a -tzip -mx0 peer.zip many >/dev/null"}};
  for (const Peer& p : peers) {
    SCOPED_TRACE(p.tool);
    if (!toolAvailable(p.tool)) continue;
    fs::remove("peer.zip");
    ASSERT_EQ(sh(p.command), 0);
    EXPECT_GE(listedCount("peer.zip"), uint64_t(kMany));
    // Every member tested, one extracted: writing 70,000 files adds time,
    // not coverage.
    ExtractRequest x;
    x.archive = "peer.zip";
    x.test = true;
    Recorder rec;
    EXPECT_GE(runUnzip(x, rec), kMany) << rec.messages().substr(0, 2000);
    fs::remove_all("out");
    fs::create_directory("out");
    fs::current_path("out");
    x.archive = "../peer.zip";
    x.test = false;
    x.specs = {"many/f69999"};
    Recorder one;
    EXPECT_EQ(runUnzip(x, one), 1) << one.messages();
    EXPECT_EQ(readFile("many/f69999"), "69999\n");
    fs::current_path("..");
  }
}

// Ours with 70,000 members: ZIP64 end records that unzip and 7-Zip accept,
// kept through a delete (raw copies of every other member).
TEST(Zip64Write, SeventyThousandMembersPassPeersAndSurviveDelete) {
  InMemory memory;
  WorkDir wd;
  makeManyFiles("many");
  AddRequest add;
  add.archive = "ours.zip";
  add.specs = {"many"};
  add.recurse = true;
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), kMany) << rec.messages().substr(0, 2000);
  EXPECT_EQ(listedCount("ours.zip"), uint64_t(kMany));
  if (toolAvailable("unzip")) EXPECT_EQ(sh("unzip -qq -t ours.zip > /dev/null"), 0);
  if (toolAvailable("7zz")) EXPECT_EQ(sh("7zz t ours.zip > /dev/null"), 0);
  AddRequest del;
  del.archive = "ours.zip";
  del.deleting = true;
  del.specs = {"many/f0"};
  Recorder drec;
  EXPECT_EQ(runZip(del, drec), 1) << drec.messages();
  EXPECT_EQ(listedCount("ours.zip"), uint64_t(kMany - 1));
  if (toolAvailable("unzip")) EXPECT_EQ(sh("unzip -qq -t ours.zip > /dev/null"), 0);
}

// Fewer members than 65,535 and nothing past 4 GiB: no ZIP64 record at all.
TEST(Zip64Write, SmallArchiveHasNoZip64Records) {
  WorkDir wd;
  writeFile("a.txt", textData(5000));
  AddRequest add;
  add.archive = "s.zip";
  add.specs = {"a.txt"};
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 1);
  const std::string bytes = readFile("s.zip");
  EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
}

// A relocated member past 4 GiB gets its offset in a ZIP64 field; its other
// extra fields stay.
TEST(Zip64Write, RelocatedHeaderPastFourGibibytes) {
  englib::NewEntry e;
  e.name = "a.txt";
  e.size = e.compSize = 3;
  e.unixMtime = 1700000000;
  const std::string raw = englib::centralHeader(e, 100);
  const std::string moved = englib::relocatedCentralHeader(raw, 5000000000ull);
  const auto h = zipformat::CentralHeader::decode(reinterpret_cast<const unsigned char*>(moved.data()));
  const std::string_view extra(moved.data() + zipformat::CentralHeaderSize + h.nameLength, h.extraLength);
  const auto wide = zipformat::widenedFields(extra, h.unpackedSize, h.packedSize, h.localHeaderOffset, h.diskStart);
  EXPECT_EQ(wide.offset, 5000000000ull);
  EXPECT_EQ(wide.unpacked, 3u);
  EXPECT_TRUE(zipformat::extraField(extra, 0x5455).has_value());
  // Back below 4 GiB: the ZIP64 field goes again.
  const std::string back = englib::relocatedCentralHeader(moved, 200);
  const auto h2 = zipformat::CentralHeader::decode(reinterpret_cast<const unsigned char*>(back.data()));
  EXPECT_EQ(h2.localHeaderOffset, 200u);
  EXPECT_EQ(back.size(), raw.size());
}

// A 4.5 GB member written by us, stored: unzip -t and 7zz t accept it, and
// the member behind it sits past 4 GiB. Costs 4.5 GB of disk writes.
TEST(Zip64Write, BigMemberPassesPeers) {
  if (!bigTests()) GTEST_SKIP() << "set TOVRIK_BIG_TESTS=1 (writes 4.5 GB)";
  WorkDir wd;
  ASSERT_TRUE(sparseFile("huge.bin", kBig));
  writeFile("after.txt", "after\n");
  AddRequest add;
  add.archive = "ours.zip";
  add.specs = {"huge.bin", "after.txt"};
  add.level = 0;
  Recorder rec;
  ASSERT_EQ(runZip(add, rec), 2) << rec.messages();
  fs::remove("huge.bin");
  const std::string l = listing("ours.zip");
  EXPECT_NE(l.find("huge.bin\t4500000000\t4500000000\t"), std::string::npos) << l;
  if (toolAvailable("unzip")) EXPECT_EQ(sh("unzip -qq -t ours.zip > /dev/null"), 0);
  if (toolAvailable("7zz")) EXPECT_EQ(sh("7zz t ours.zip > /dev/null"), 0);
  ExtractRequest x;
  x.archive = "ours.zip";
  x.specs = {"after.txt"};
  fs::remove("after.txt");
  Recorder xr;
  EXPECT_EQ(runUnzip(x, xr), 1) << xr.messages();
  EXPECT_EQ(readFile("after.txt"), "after\n");
}

}  // namespace
