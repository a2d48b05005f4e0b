// Archives put together block by block where the test writer has no knob:
// comments, unknown compression, a self-extractor stub.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "Helpers.h"

using namespace unrartest;

namespace {

std::string vint(uint64_t v) {
  std::string out;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out += char(v ? (b | 0x80) : b);
  } while (v);
  return out;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

// A RAR 5 block: CRC, size, type, flags, [data size], fields, data.
std::string block(unsigned type, const std::string& fields, const std::string& data = {}) {
  std::string h = vint(type) + vint(data.empty() ? 0 : 0x0002);
  if (!data.empty()) h += vint(data.size());
  h += fields;
  h = vint(h.size()) + h;
  return le32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(h.data()), uInt(h.size())))) + h + data;
}

// File (type 2) or service (type 3) header with a stored or packed member.
std::string member(unsigned type, const std::string& name, const std::string& data, unsigned compInfo = 0) {
  std::string f = vint(0x0002 | 0x0004) + vint(data.size()) + vint(0100644) + le32(1600000000) +
                  le32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())))) +
                  vint(compInfo) + vint(1) + vint(name.size()) + name;
  return block(type, f, data);
}

const std::string kSig("Rar!\x1a\x07\x01\x00", 8);
std::string mainHeader() { return block(1, vint(0)); }
std::string endHeader() { return block(5, vint(0)); }

TEST(UnrarBlocks, ArchiveCommentIsDeliveredOrReportedTooLarge) {
  TempDir t;
  writeFile(t / "c.rar", kSig + mainHeader() + member(3, "CMT", "A comment.") + member(2, "a.txt", "abc") + endHeader());
  Session s = run(t / "c.rar");
  EXPECT_EQ(s.openResult, 0);
  EXPECT_EQ(s.cmtState, 1u);
  EXPECT_EQ(s.comment, "A comment.");
  EXPECT_TRUE(s.arcFlags & ROADF_COMMENT);
  ASSERT_EQ(s.members.size(), 1u);  // the comment is no member
  EXPECT_EQ(s.members[0].name, "a.txt");

  std::string name = t / "c.rar";
  RAROpenArchiveData od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  char small[5];
  od.CmtBuf = small;
  od.CmtBufSize = sizeof small;
  HANDLE h = RAROpenArchive(&od);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(od.CmtState, unsigned(ERAR_SMALL_BUF));
  EXPECT_STREQ(small, "A co");
  RARCloseArchive(h);

  writeFile(t / "n.rar", kSig + mainHeader() + member(2, "a.txt", "abc") + endHeader());
  Session n = run(t / "n.rar");
  EXPECT_EQ(n.cmtState, 0u);
}

TEST(UnrarBlocks, UnknownCompressionIsUnknownFormatAndTheNextMemberStillWorks) {
  for (unsigned comp : {6u << 7, 3u | (1u << 7)}) {  // method 6; format version 3
    SCOPED_TRACE(comp);
    TempDir t;
    writeFile(t / "u.rar",
              kSig + mainHeader() + member(2, "a.txt", std::string(32, 'a'), comp) + member(2, "b.txt", "bbb") + endHeader());
    Session s = run(t / "u.rar");
    ASSERT_EQ(s.members.size(), 2u);
    EXPECT_EQ(s.members[0].result, ERAR_UNKNOWN_FORMAT);
    EXPECT_EQ(s.members[1].result, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
  }
}

TEST(UnrarBlocks, SelfExtractorStubBeforeTheArchive) {
  TempDir t;
  writeFile(t / "sfx.exe", std::string("MZ") + std::string(5000, '\x90') + kSig + mainHeader() +
                               member(2, "a.txt", "abc") + endHeader());
  Session s = run(t / "sfx.exe");
  EXPECT_EQ(s.openResult, 0);
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].result, 0);
}

}  // namespace
