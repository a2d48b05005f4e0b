// Archives put together block by block where the test writer has no knob:
// comments, unknown compression, a self-extractor stub.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "Helpers.h"

using namespace unrartest;

namespace {

// Encodes v as a RAR 5 variable-length integer, seven bits per byte with the lowest group first
// and the high bit set on every byte but the last. For example 300 (0x12C) gives 0xAC then 0x02,
// and zero gives one zero byte because the do-while always runs once.
std::string vint(uint64_t v) {
  std::string out;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out += char(v ? (b | 0x80) : b);
  } while (v);
  return out;
}

// Four bytes, least significant first, so 1 becomes 01 00 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

// A RAR 5 block: CRC, size, type, flags, [data size], fields, data.
std::string block(unsigned type, const std::string& fields, const std::string& data = {}, unsigned hflags = 0) {
  // The bit 0x0002 is added exactly when a data size is written on the next line, so a block
  // without data carries neither.
  std::string h = vint(type) + vint(hflags | (data.empty() ? 0 : 0x0002));
  if (!data.empty()) h += vint(data.size());
  h += fields;
  // The size counts type, flags, optional data size and fields, but not itself or the CRC. The CRC
  // then covers the size field and everything after it up to the data, which is appended without a
  // check of its own.
  h = vint(h.size()) + h;
  return le32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(h.data()), uInt(h.size())))) + h + data;
}

// File (type 2) or service (type 3) header with a stored or packed member
// (packed: its unpacked size and CRC given).
std::string member(unsigned type, const std::string& name, const std::string& data, unsigned compInfo = 0,
                   uint64_t unpSize = ~0ull, uint32_t crc = 0) {
  // The default size marks a stored member, whose size and CRC are taken from the data itself. A
  // packed member must pass both, because data then holds compressed bytes.
  if (unpSize == ~0ull) {
    unpSize = data.size();
    crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
  }
  // The fields, in order: file flags, unpacked size, mode 0100644, a fixed 32-bit time, the CRC,
  // the compression info, then a value of 1 and the length-prefixed name.
  std::string f = vint(0x0002 | 0x0004) + vint(unpSize) + vint(0100644) + le32(1600000000) + le32(crc) +
                  vint(compInfo) + vint(1) + vint(name.size()) + name;
  return block(type, f, data);
}

// The length is given because the string holds a zero byte.
const std::string kSig("Rar!\x1a\x07\x01\x00", 8);
std::string mainHeader() { return block(1, vint(0)); }
std::string endHeader() { return block(5, vint(0)); }

TEST(UnrarBlocks, ArchiveCommentIsDeliveredOrReportedTooLarge) {
  TempDir t;
  writeFile(t / "c.rar",
            kSig + mainHeader() + member(3, "CMT", "A comment.") + member(2, "a.txt", "abc") + endHeader());
  Session s = run(t / "c.rar");
  EXPECT_EQ(s.openResult, 0);
  // A CMT service header placed before the file header is delivered as the archive comment.
  EXPECT_EQ(s.cmtState, 1u);
  EXPECT_EQ(s.comment, "A comment.");
  EXPECT_TRUE(s.arcFlags & ROADF_COMMENT);
  ASSERT_EQ(s.members.size(), 1u);  // the comment is no member
  EXPECT_EQ(s.members[0].name, "a.txt");

  std::string name = t / "c.rar";
  RAROpenArchiveData od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  // Five bytes for a ten-byte comment: the library reports ERAR_SMALL_BUF and fills four
  // characters plus the terminating zero.
  char small[5];
  od.CmtBuf = small;
  od.CmtBufSize = sizeof small;
  HANDLE h = RAROpenArchive(&od);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(od.CmtState, unsigned(ERAR_SMALL_BUF));
  EXPECT_STREQ(small, "A co");
  RARCloseArchive(h);

  // Without a CMT service header the comment state stays zero.
  writeFile(t / "n.rar", kSig + mainHeader() + member(2, "a.txt", "abc") + endHeader());
  Session n = run(t / "n.rar");
  EXPECT_EQ(n.cmtState, 0u);
}

// A packed comment, made of the packed member of rar5_compressed.rar.
TEST(UnrarBlocks, PackedCommentIsUnpacked) {
  std::string fx = readFile(fixture("rar5_compressed.rar"));
  ASSERT_EQ(fx.size(), 436u);
  // These 361 bytes from offset 67 are the packed data of the fixture's single member. Its
  // unpacked size 1200 and CRC 0x7cca70cd are passed to member() below.
  std::string packed = fx.substr(67, 361);
  TempDir t;
  writeFile(t / "c.rar", kSig + mainHeader() + member(3, "CMT", packed, 0x280, 1200, 0x7cca70cd) +
                             member(2, "a.txt", "abc") + endHeader());
  std::vector<char> buf(4096);
  std::string name = t / "c.rar";
  RAROpenArchiveData od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  od.CmtBuf = buf.data();
  od.CmtBufSize = unsigned(buf.size());
  HANDLE h = RAROpenArchive(&od);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(od.CmtState, 1u);
  // One more than the 1200 unpacked bytes.
  EXPECT_EQ(od.CmtSize, 1201u);
  RARCloseArchive(h);
  // The same bytes as the member itself.
  TempDir x;
  Options o;
  o.op = RAR_EXTRACT;
  o.dest = x.path.string();
  run(fixture("rar5_compressed.rar"), o);
  // Only the first 1200 bytes of the buffer are compared with the member extracted from the
  // fixture.
  EXPECT_EQ(std::string(buf.data(), 1200), readFile(x / "test.bin").substr(0, 1200));
}

// RAR 4: a packed member of rar_compress_normal.rar turned into a comment
// service header.
TEST(UnrarBlocks, PackedRar4CommentIsUnpacked) {
  std::string fx = readFile(fixture("rar_compress_normal.rar"));
  auto u16 = [&](size_t at) { return size_t(uint8_t(fx[at])) | size_t(uint8_t(fx[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Blocks start after the seven signature bytes. Each block has its type at offset 2, flags at 3,
  // header size at 5 and, when flag 0x8000 is set, a four-byte data size at 7. The walk steps over
  // header and data until it finds the file header named testdir\test.txt, and on the way it
  // remembers the block of type 0x73 as mainAt.
  size_t at = 7, mainAt = 0, fileAt = 0;
  while (at + 7 <= fx.size() && !fileAt) {
    uint8_t type = uint8_t(fx[at + 2]);
    size_t flags = u16(at + 3), size = u16(at + 5);
    size_t data = (flags & 0x8000) ? u32(at + 7) : 0;
    if (type == 0x73) mainAt = at;
    if (type == 0x74 && fx.compare(at + 32, u16(at + 26), "testdir\\test.txt") == 0) fileAt = at;
    if (!fileAt) at += size + data;
  }
  ASSERT_NE(fileAt, 0u);
  std::string head = fx.substr(fileAt, u16(fileAt + 5));
  std::string data = fx.substr(fileAt + head.size(), u32(fileAt + 7));
  size_t nameLen = u16(fileAt + 26);
  // The name (length at offset 26, text from offset 32) is replaced by CMT, keeping the fields
  // before and after it. Type, name length and header size are then rewritten to match.
  std::string cmt = head.substr(0, 32) + "CMT" + head.substr(32 + nameLen);
  cmt[2] = char(0x7a);
  cmt[3] = char(uint8_t(cmt[3]) & ~0x10);  // not solid
  cmt[26] = 3;
  cmt[27] = 0;
  cmt[5] = char(cmt.size() & 0xff);
  cmt[6] = char(cmt.size() >> 8);
  // The header CRC covers everything from offset 2, and only its low 16 bits are stored in the
  // first two bytes. It must therefore be computed last, after every other edit.
  uint32_t c = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(cmt.data() + 2), uInt(cmt.size() - 2)));
  cmt[0] = char(c & 0xff);
  cmt[1] = char((c >> 8) & 0xff);
  std::string end("\xc4\x3d\x7b\x00\x40\x07\x00", 7);
  TempDir t;
  // Signature, the original main header, the new service block with the untouched packed data,
  // then a fixed end block.
  writeFile(t / "c.rar", fx.substr(0, 7) + fx.substr(mainAt, u16(mainAt + 5)) + cmt + data + end);
  Session s = run(t / "c.rar");
  EXPECT_EQ(s.openResult, 0);
  EXPECT_EQ(s.cmtState, 1u);
  EXPECT_EQ(s.comment.size(), 20u);
  // The 20 unpacked bytes have the same CRC as test.txt in rar.rar.
  EXPECT_EQ(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.comment.data()), uInt(s.comment.size()))), 0xbec8a242u);
  // The fixture's one converted member is now the comment, so no member is listed.
  EXPECT_TRUE(s.members.empty());
}

// A RAR 5 volume set: a member split over two parts, another in the second.
TEST(UnrarBlocks, Rar5VolumeSetAcrossParts) {
  std::string data;
  for (int i = 0; i < 10240; ++i) data += char(i * 7);
  std::string p1 = data.substr(0, 4000), p2 = data.substr(4000);
  auto crc = [](const std::string& d) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
  };
  auto fileHead = [&](unsigned hflags, const std::string& name, const std::string& part, size_t unp, uint32_t c) {
    std::string f = vint(0x0002 | 0x0004) + vint(unp) + vint(0100644) + le32(1600000000) + le32(c) + vint(0) + vint(1) +
                    vint(name.size()) + name;
    return block(2, f, part, hflags);
  };
  TempDir t;
  // In part 1, a.bin carries flag 0x0010 and the CRC of its first 4000 bytes only. In part 2 it
  // carries 0x0008 and the CRC of all 10240 bytes.
  writeFile(t / "v.part1.rar",
            kSig + block(1, vint(0x0001)) + fileHead(0x0010, "a.bin", p1, data.size(), crc(p1)) + block(5, vint(1)));
  writeFile(t / "v.part2.rar", kSig + block(1, vint(0x0003) + vint(1)) +
                                   fileHead(0x0008, "a.bin", p2, data.size(), crc(data)) +
                                   fileHead(0, "b.bin", "tail", 4, crc("tail")) + block(5, vint(0)));
  Options o;
  o.op = RAR_EXTRACT;
  o.dest = t / "out";
  // The set is opened at part 2, yet a.bin comes out whole and the only volume call announces part
  // 2, so reading began in part 1.
  Session s = run(t / "v.part2.rar", o);
  EXPECT_EQ(s.openResult, 0);
  EXPECT_TRUE(s.arcFlags & ROADF_VOLUME);
  ASSERT_EQ(s.members.size(), 2u);
  EXPECT_EQ(s.members[0].result, 0);
  EXPECT_EQ(s.members[1].result, 0);
  EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
  EXPECT_EQ(readFile(t / "out/a.bin"), data);
  EXPECT_EQ(readFile(t / "out/b.bin"), "tail");
  ASSERT_EQ(s.volumeCalls.size(), 1u);
  EXPECT_EQ(s.volumeCalls[0], std::make_pair(t / "v.part2.rar", int(RAR_VOL_NOTIFY)));

  // The end block of part 1 says more follow: a missing part 2 is asked for.
  fs::remove(t / "v.part2.rar");
  // With part 2 gone, the split member fails with ERAR_EOPEN after the callback is asked for the
  // part 2 name.
  Session m = run(t / "v.part1.rar", o);
  ASSERT_EQ(m.members.size(), 1u);
  EXPECT_EQ(m.members[0].result, ERAR_EOPEN);
  ASSERT_FALSE(m.volumeCalls.empty());
  EXPECT_EQ(m.volumeCalls[0], std::make_pair(t / "v.part2.rar", int(RAR_VOL_ASK)));
  EXPECT_FALSE(fs::exists(t / "out2/a.bin"));
}

TEST(UnrarBlocks, UnknownCompressionIsUnknownFormatAndTheNextMemberStillWorks) {
  for (unsigned comp : {6u << 7, 3u | (1u << 7)}) {  // method 6; format version 3
    SCOPED_TRACE(comp);
    TempDir t;
    writeFile(t / "u.rar", kSig + mainHeader() + member(2, "a.txt", std::string(32, 'a'), comp) +
                               member(2, "b.txt", "bbb") + endHeader());
    Session s = run(t / "u.rar");
    ASSERT_EQ(s.members.size(), 2u);
    // The member that cannot be unpacked gets its own code, while the walk goes on to b.txt and
    // ends normally.
    EXPECT_EQ(s.members[0].result, ERAR_UNKNOWN_FORMAT);
    EXPECT_EQ(s.members[1].result, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
  }
}

TEST(UnrarBlocks, SelfExtractorStubBeforeTheArchive) {
  TempDir t;
  // The 5000 filler bytes after MZ put the signature far from the start, and the archive is still
  // found and read.
  writeFile(t / "sfx.exe", std::string("MZ") + std::string(5000, '\x90') + kSig + mainHeader() +
                               member(2, "a.txt", "abc") + endHeader());
  Session s = run(t / "sfx.exe");
  EXPECT_EQ(s.openResult, 0);
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].result, 0);
}

}  // namespace
