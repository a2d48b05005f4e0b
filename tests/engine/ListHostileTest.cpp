// List on damaged and hostile archives: each ends with the right message or
// a clean listing, reading nothing beyond the file.
#include <functional>

#include "EngineTest.h"

namespace {

using fx::member;

// Warnings after which listing goes on, unlike the errors in the cases below.
const QString kStructure = QStringLiteral("Warning - Error in zip structure!");
const QString kCountLie = QStringLiteral(
    "Warning - The entry count of the End Of Central Directory does not match the central directory!");
const QStringList kAB = {QStringLiteral("a.txt"), QStringLiteral("dir/b.txt")};

// Two members whose names are kAB; every case patches a fresh copy of this archive.
fx::Archive twoMembers() { return fx::build({member("a.txt", "alpha"), member("dir/b.txt", "bravo!")}); }

// Changes one field of a fresh two-member archive.
using Patch = std::function<void(fx::Archive&)>;

// messages holds the exact texts in order. fails means ZipFileName is emptied and no entries
// remain.
struct HostileCase {
  const char* title;
  Patch patch;
  QStringList messages;
  QStringList names;  // expected when the read succeeds
  bool fails;
};

// Patches use the standard ZIP offsets. In the end record, +4 is the disk where the directory
// starts, +8 and +10 are the entry counts on this disk and in total, +12 is the directory size and
// +16 its offset. In a central header, +28, +30 and +32 are the name, extra and comment lengths.
std::vector<HostileCase> hostileCases() {
  const QString headerRead = QStringLiteral("Error while reading a central header");
  // A size 10 bytes too large moves the computed directory start onto bytes that are not a central
  // header. A size of 0xFFFFFFFF puts the start before the file and gives a seek error. An offset
  // of 0xFFFFFFFF still lists both members, with a structure warning.
  return {
      {"more entries counted than the directory holds",
       [](fx::Archive& a) {
         // Both counts claim 5 over a directory of 2: the reader lists the 2 it finds and reports
         // the mismatch.
         fx::put16(a.bytes, a.endPos + 8, 5);
         fx::put16(a.bytes, a.endPos + 10, 5);
       },
       {kCountLie},
       kAB,
       false},
      {"count of 65535 over a directory of two",
       [](fx::Archive& a) { fx::put16(a.bytes, a.endPos + 10, 0xFFFF); },
       {kCountLie},
       kAB,
       false},
      {"directory size larger than stated offset allows",
       [](fx::Archive& a) { fx::put32(a.bytes, a.endPos + 12, uint32_t(a.endPos - a.directoryPos + 10)); },
       {kStructure, QStringLiteral("A central header signature is wrong")},
       {},
       true},
      {"directory size past the start of the file",
       [](fx::Archive& a) { fx::put32(a.bytes, a.endPos + 12, 0xFFFFFFFF); },
       {QStringLiteral("Seek error reading Zip archive!")},
       {},
       true},
      {"directory offset 0xFFFFFFFF",
       [](fx::Archive& a) { fx::put32(a.bytes, a.endPos + 16, 0xFFFFFFFF); },
       {kStructure},
       kAB,
       false},
      {"wrong central header signature",
       [](fx::Archive& a) { fx::put32(a.bytes, a.centralPos[0], 0x02014B51); },
       {QStringLiteral("A central header signature is wrong")},
       {},
       true},
      {"name length past the end of the file",
       [](fx::Archive& a) { fx::put16(a.bytes, a.centralPos[1] + 28, 0xFFFF); },
       {QStringLiteral("Error while reading a central file name")},
       {},
       true},
      {"file comment length past the end of the file",
       [](fx::Archive& a) { fx::put16(a.bytes, a.centralPos[1] + 32, 0xFFFF); },
       {QStringLiteral("Error while reading a file comment")},
       {},
       true},
      {"extra length past the end of the file on the last entry",
       [](fx::Archive& a) { fx::put16(a.bytes, a.centralPos[1] + 30, 0xFFFF); },
       {QStringLiteral("Error while reading a central extra field")},
       {},
       true},
      {"directory on an earlier volume that does not exist",
       [](fx::Archive& a) { fx::put16(a.bytes, a.endPos + 4, 1); },
       {QStringLiteral("Input file does not exist")},
       {},
       true},
      {"header cut by the end of the file",
       [](fx::Archive& a) {
         // Removing the last 50 bytes of the directory cuts inside the second header, which is at
         // least 46 fixed bytes plus its 9-byte name.
         a.bytes.truncate(a.endPos - 50);
         zipformat::EndRecord e;
         e.entriesOnDisk = e.totalEntries = 2;
         // The new end record describes only the bytes that remain, so the sizes agree and only
         // the cut header fails to read.
         e.directorySize = uint32_t(a.endPos - 50 - a.directoryPos);
         e.directoryOffset = uint32_t(a.directoryPos);
         // 22 bytes is the end record with an empty comment.
         QByteArray raw(22, '\0');
         e.encode(reinterpret_cast<unsigned char*>(raw.data()));
         a.bytes += raw;
       },
       {headerRead},
       {},
       true},
  };
}

class ListHostile : public EngineTest {};

// Unattended keeps boxes out of the run. Every case, whether it fails or not, must fire
// OnDirUpdate exactly once.
TEST_F(ListHostile, EndsWithTheRightMessageOrAListing) {
  engine.Unattended = true;
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.title);
    messages.clear();
    fx::Archive a = twoMembers();
    c.patch(a);
    list(a.bytes);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(engine.ZipFileName().isEmpty(), c.fails);
    if (!c.fails) EXPECT_EQ(names(), c.names);
    else EXPECT_EQ(engine.EntryCount(), 0);
    EXPECT_EQ(dirUpdates, 1);
    dirUpdates = 0;
  }
}

// Both the directory offset and the first local-header offset point past the file, yet
// ZipStartOffset must stay inside it.
TEST_F(ListHostile, OffsetsPastTheFileKeepTheStartOffsetInside) {
  fx::Archive a = twoMembers();
  fx::put32(a.bytes, a.endPos + 16, 0xFFFFFFFF);
  fx::put32(a.bytes, a.centralPos[0] + 42, 0xFFFFFFF0);
  list(a.bytes);
  EXPECT_TRUE(engine.StructureError());
  EXPECT_GE(engine.ZipStartOffset(), 0);
  EXPECT_LE(engine.ZipStartOffset(), a.bytes.size());
}

// 65535 is the most a 16-bit count or length field holds: entries, name bytes and comment bytes
// are each read in full, without a warning.
TEST_F(ListHostile, ReadsTheLargestCountAndTheLongestName) {
  std::vector<fx::Member> many;
  many.reserve(65535);
  for (int i = 0; i < 65535; ++i) many.push_back(member(QByteArray::number(i), {}));
  list(fx::build(many).bytes);
  ASSERT_EQ(engine.EntryCount(), 65535);
  EXPECT_EQ(engine.DirEntries().back().Name, "65534");

  const QByteArray longName(65535, 'n');
  fx::Member m = member(longName, "x");
  m.comment = QByteArray(65535, 'c');
  list(fx::build({m}).bytes, QStringLiteral("long.zip"));
  ASSERT_EQ(engine.EntryCount(), 1);
  EXPECT_EQ(engine.DirEntries()[0].Name.size(), 65535);
  EXPECT_EQ(engine.DirEntries()[0].NameLength, 65535);
  EXPECT_EQ(engine.DirEntries()[0].Comment.size(), 65535);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ListHostile, Zip64EndRecordSuppliesCountsAboveTheField) {
  // 70,000 entries: the end record's count is 0xFFFF and a ZIP64 end record
  // with its locator sits between the directory and the end record.
  std::vector<fx::Member> many;
  many.reserve(70000);
  for (int i = 0; i < 70000; ++i) many.push_back(member(QByteArray::number(i), {}));
  fx::Archive a = fx::build(many);
  QByteArray end = a.bytes.mid(a.endPos);
  a.bytes.truncate(a.endPos);
  // The ZIP64 end record is 56 bytes. The 44 at +4 is its size without the first 12 bytes. The
  // 64-bit counts at +24 and +32 are written through their low halves, and the size and offset go
  // at +40 and +48.
  QByteArray z64(56, '\0'), locator(20, '\0');
  fx::put32(z64, 0, zipformat::Zip64EndRecordSig);
  fx::put32(z64, 4, 44);
  fx::put32(z64, 24, 70000);  // entries on this disk
  fx::put32(z64, 32, 70000);  // total entries
  fx::put32(z64, 40, uint32_t(a.endPos - a.directoryPos));
  fx::put32(z64, 48, uint32_t(a.directoryPos));
  fx::put32(locator, 0, zipformat::Zip64LocatorSig);
  // The ZIP64 record takes the place of the old end record, so its offset is the old endPos. The
  // total number of disks, at +16, is 1.
  fx::put32(locator, 8, uint32_t(a.endPos));
  fx::put32(locator, 16, 1);
  // Both 16-bit counts are 0xFFFF, so the real counts can only come from the ZIP64 record.
  fx::put16(end, 8, 0xFFFF);
  fx::put16(end, 10, 0xFFFF);
  list(a.bytes + z64 + locator + end);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  ASSERT_EQ(engine.EntryCount(), 70000);
  EXPECT_EQ(engine.DirEntries().back().Name, "69999");
  EXPECT_FALSE(engine.StructureError());
}

}  // namespace
