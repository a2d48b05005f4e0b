// List on archives of every layout the reader meets: what it finds, where
// the ZIP data starts, and the exact messages it reports.
#include <QFile>
#include <functional>

#include "EngineTest.h"
#include "ZipEngineMessages.h"

namespace {

using fx::member;

// base is added to the offsets the archive records, as if base bytes came before it.
QByteArray twoMembers(const QByteArray& comment = {}, uint32_t base = 0) {
  return fx::build({member("a.txt", "alpha"), member("dir/b.txt", "bravo!")}, comment, base).bytes;
}

const QByteArray kStub = QByteArray(1000, 'S');

// startOffset and structureError are checked only when the read succeeds. comment is the expected
// archive comment, empty by default.
struct LayoutCase {
  const char* title;
  std::function<QByteArray()> bytes;
  QStringList names;  // expected entries; ignored when the read fails
  int64_t startOffset;
  bool structureError;
  QStringList messages;  // exact texts, in order
  bool fails;            // ZipFileName emptied
  QString comment = {};
};

const QString kGarbage = QStringLiteral("Warning - Garbage at the end of the zipfile!");
const QString kStructure = QStringLiteral("Warning - Error in zip structure!");
const QStringList kAB = {QStringLiteral("a.txt"), QStringLiteral("dir/b.txt")};

// Stubs give a start offset of 1000 whether or not the offsets were adjusted, but only the
// unadjusted archive sets StructureError. An empty archive behind the stub starts at 1022, the
// 1000 stub bytes plus the 22-byte end record.
std::vector<LayoutCase> layoutCases() {
  return {
      {"plain archive", [] { return twoMembers(); }, kAB, 0, false, {}, false},
      {"archive comment of 100 bytes",
       [] { return twoMembers(QByteArray(100, 'c')); },
       kAB,
       0,
       false,
       {},
       false,
       QString(100, QLatin1Char('c'))},
      {"comment ends at its first zero byte",
       [] { return twoMembers(QByteArray("hello\0rest", 10)); },
       kAB,
       0,
       false,
       {},
       false,
       QStringLiteral("hello")},
      {"zero fill to a 512-byte block",
       [] {
         // Pads with zeros up to the next multiple of 512. For example, a 300-byte archive gets
         // 212 zeros.
         QByteArray b = twoMembers();
         b += QByteArray(512 - b.size() % 512, '\0');
         return b;
       },
       kAB,
       0,
       false,
       {},
       false},
      {"a whole block of zeros is more than fill",
       [] {
         const QByteArray plain = twoMembers();
         // A comment of 512 - size % 512 bytes makes the archive end exactly on a block, so all
         // 512 appended zeros are beyond any fill and count as garbage.
         QByteArray b = twoMembers(QByteArray(512 - plain.size() % 512, 'c'));  // ends on a block
         return b + QByteArray(512, '\0');
       },
       kAB,
       0,
       false,
       {kGarbage},
       false,
       QString(512 - twoMembers().size() % 512, QLatin1Char('c'))},
      {"zero bytes not ending on a block",
       [] {
         // One zero more than the fill crosses the block boundary, so the zeros count as garbage.
         QByteArray b = twoMembers();
         b += QByteArray(512 - b.size() % 512 + 1, '\0');
         return b;
       },
       kAB,
       0,
       false,
       {kGarbage},
       false},
      {"300 bytes of garbage behind",
       [] { return twoMembers() + QByteArray(300, 'g'); },
       kAB,
       0,
       false,
       {kGarbage},
       false},
      {"garbage behind a comment",
       [] { return twoMembers("note") + QByteArray(40, 'g'); },
       kAB,
       0,
       false,
       {kGarbage},
       false,
       QStringLiteral("note")},
      {"comment cut short by the end of the file",
       [] {
         QByteArray b = twoMembers("0123456789");
         // The comment-length field sits just before the 10-byte comment. Claiming 100 bytes runs
         // past the file: the 10 bytes are kept and the result is reported as garbage.
         fx::put16(b, b.size() - 10 - 2, 100);
         return b;
       },
       kAB,
       0,
       false,
       {kGarbage},
       false,
       QStringLiteral("0123456789")},
      {"stub in front, offsets adjusted",
       [] { return kStub + twoMembers({}, uint32_t(kStub.size())); },
       kAB,
       1000,
       false,
       {},
       false},
      {"appended to another file without adjusting",
       [] { return kStub + twoMembers(); },
       kAB,
       1000,
       true,
       {kStructure},
       false},
      {"end record alone", [] { return fx::build({}).bytes; }, {}, 0, false, {}, false},
      {"empty archive behind a stub",
       [] { return kStub + fx::build({}, {}, uint32_t(kStub.size())).bytes; },
       {},
       1022,
       false,
       {},
       false},
      {"file of 10 bytes",
       [] { return QByteArray("0123456789"); },
       {},
       0,
       false,
       {QStringLiteral("Error while reading the End Of Central Directory")},
       true},
      {"empty file",
       [] { return QByteArray(); },
       {},
       0,
       false,
       {QStringLiteral("Error while reading the End Of Central Directory")},
       true},
      {"text file, no end record",
       [] { return QByteArray(4000, 't'); },
       {},
       0,
       false,
       {QStringLiteral("This archive is not a valid Zip archive")},
       true},
      {"first file of a set (marker, no end record)",
       [] {
         // The span marker followed by a piece of an archive, with no end record, makes the file
         // read as the first of a set.
         QByteArray b(4, '\0');
         fx::put32(b, 0, zipformat::SpanMarker);
         return b + twoMembers().left(60);
       },
       {},
       0,
       false,
       {QStringLiteral("This is the first file in a backup set,\nplease choose the last file of this set")},
       true},
  };
}

class ListLayout : public EngineTest {};

// A failed read must leave an empty name, no entries and start offset 0. No layout here is
// spanned, so LastDisk stays 0.
TEST_F(ListLayout, ReadsEachLayout) {
  engine.Unattended = true;
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.title);
    messages.clear();
    const QString path = list(c.bytes());
    EXPECT_EQ(messages, c.messages);
    if (c.fails) {
      EXPECT_TRUE(engine.ZipFileName().isEmpty());
      EXPECT_EQ(engine.EntryCount(), 0);
      EXPECT_EQ(engine.ZipStartOffset(), 0);
      continue;
    }
    EXPECT_EQ(engine.ZipFileName(), path);
    EXPECT_EQ(names(), c.names);
    EXPECT_EQ(engine.EntryCount(), c.names.size());
    EXPECT_EQ(engine.ZipStartOffset(), c.startOffset);
    EXPECT_EQ(engine.StructureError(), c.structureError);
    EXPECT_EQ(engine.ArchiveComment(), c.comment);
    EXPECT_EQ(engine.LastDisk(), 0);
    EXPECT_FALSE(engine.IsSpanned());
  }
}

TEST_F(ListLayout, ZipStartOffsetPointsAtTheFirstLocalHeader) {
  // Whatever the offsets say, the start offset must find a local header.
  for (const QByteArray& bytes : {kStub + twoMembers(), kStub + twoMembers({}, 1000)}) {
    list(bytes);
    const int64_t start = engine.ZipStartOffset();
    // The 4 signature bytes must lie inside the file before they are read.
    ASSERT_LE(start + 4, bytes.size());
    EXPECT_EQ(zipformat::get32(reinterpret_cast<const unsigned char*>(bytes.constData()) + start),
              zipformat::LocalHeaderSig);
  }
}

// LogicalSize leaves out the 300 trailing bytes that PhysicalSize counts.
TEST_F(ListLayout, TrailingBytesShrinkTheLogicalSize) {
  const QByteArray archive = twoMembers("c");
  list(archive + QByteArray(300, 'g'));
  EXPECT_EQ(engine.PhysicalSize(), archive.size() + 300);
  EXPECT_EQ(engine.LogicalSize(), archive.size());
}

// Without Unattended, the garbage warning opens one Plain box with code 10204 and both members are
// still listed.
TEST_F(ListLayout, WarningIsShownInAPlainBoxAndListingGoesOn) {
  list(twoMembers() + QByteArray(300, 'g'));
  ASSERT_EQ(prompts.records.size(), 1u);
  EXPECT_EQ(prompts.records[0].kind, tovrik::PromptKind::Plain);
  EXPECT_EQ(prompts.records[0].text, kGarbage);
  EXPECT_EQ(engine.LastErrorCode(), 10204);
  EXPECT_EQ(engine.LastMessage(), kGarbage);
  EXPECT_EQ(names(), kAB);
}

}  // namespace
