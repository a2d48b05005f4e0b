// Cell texts, totals texts and the column configuration of the file list.
#include <gtest/gtest.h>

#include "DosWords.h"
#include "ListFormat.h"
#include "ZipEngine.h"

namespace {

// Gives one row's cells as text, in column order from 0 to columnCount() - 1.
QStringList rowTexts(const GridRows& rows, size_t row) {
  QStringList out;
  for (int c = 0; c < rows.columnCount(); ++c) out << rows.cell(row, c).toString();
  return out;
}

// Builds a directory entry with a fixed DOS timestamp by default; the listing shows it without
// seconds, as "2001/03/05 14:07".
ZipDirEntry entry(const char* name, uint32_t unpacked, uint32_t packed,
                  uint32_t dos = DosDateTime(2001, 3, 5, 14, 7, 8)) {
  ZipDirEntry e;
  e.Name = QString::fromUtf8(name);
  e.UnpackedSize = unpacked;
  e.PackedSize = packed;
  e.DosDateTime = dos;
  return e;
}

// Names from DOS hosts reach the listing with "/" already; a "\" left in a
// name is a character of it (a Unix-made name).
TEST(EntryNames, SplitOnSlashOnly) {
  // The name splits at its last '/'. A trailing '/' leaves an empty file name and a folder without
  // the slash, and a leading '/' leaves an empty folder. A '\' on either side stays part of that
  // side, so "x\y/z.txt" gives the folder "x\y".
  struct Case {
    const char* name;
    const char* file;
    const char* folder;
  } cases[] = {
      {"a.txt", "a.txt", ""},          {"docs/b.txt", "b.txt", "docs"},    {"docs/", "", "docs"},
      {"a/b/c.txt", "c.txt", "a/b"},   {"a\\b\\c.txt", "a\\b\\c.txt", ""}, {"x/y\\z.txt", "y\\z.txt", "x"},
      {"x\\y/z.txt", "z.txt", "x\\y"}, {"/top.txt", "top.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EntryFileName(c.name), QString(c.file));
    EXPECT_EQ(EntryFolder(c.name), QString(c.folder));
  }
}

// The percent is packed * 100 / unpacked, cut toward zero: 458 * 100 / 1000 = 45, and 1 * 100 / 3
// = 33. An unpacked size of 0 gives "0%" whatever the packed size. 4294967295 * 100 needs more
// than 32 bits, so the two maximum sizes must still give 100%, and 4294967295 over 1 gives
// 429496729500%.
TEST(RatioText, TruncatedPercentOfUncompressedSize) {
  struct Case {
    uint32_t packed, unpacked;
    const char* text;
  } cases[] = {
      {0, 0, "0%"},
      {0, 500, "0%"},
      {500, 0, "0%"},
      {100, 100, "100%"},
      {458, 1000, "45%"},
      {999, 1000, "99%"},
      {1, 3, "33%"},
      {2, 1, "200%"},
      {4294967295u, 4294967295u, "100%"},  // no overflow in the product
      {4294967295u, 1, "429496729500%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RatioText(c.packed, c.unpacked), QString(c.text));
  }
}

// Under 1000 bytes the total shows in Bytes; otherwise it shows bytes / 1000 cut toward zero, so
// 1999 bytes is 1 KB. The KB figure sets its last three digits apart with a space: 12345 becomes
// "12 345" and 1234567 becomes "1234 567". A figure below 1000 gets a second space after the comma
// in place of a group, and "files" stays plural for 1.
TEST(TotalsText, UnitAndDigitGrouping) {
  struct Case {
    const char* prefix;
    uint64_t count, bytes;
    const char* text;
  } cases[] = {
      {"Total ", 4, 123456, "Total 4 files,  123 KB"},
      {"Total ", 1, 1000000, "Total 1 files, 1 000 KB"},
      {"Total ", 9, 12345678, "Total 9 files, 12 345 KB"},
      {"Total ", 3, 1234567890, "Total 3 files, 1234 567 KB"},  // only the last group is set apart
      {"Total ", 1, 999, "Total 1 files,  999 Bytes"},
      {"Total ", 1, 1000, "Total 1 files,  1 KB"},
      {"Total ", 1, 1999, "Total 1 files,  1 KB"},
      {"Total ", 0, 0, "Total 0 files,  0 Bytes"},
      {"Selected ", 2, 5, "Selected 2 files,  5 Bytes"},
      {"Selected ", 12, 7000000, "Selected 12 files, 7 000 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TotalsText(c.prefix, c.count, c.bytes), QString(c.text));
  }
}

// Entries read "order=caption;visible;width".
TEST(ColumnDefs, ParsedFromSettingsEntries) {
  const auto def = ParseColumnDef("1=Filename;True;80");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->order, 1);
  EXPECT_EQ(def->caption, "Filename");
  EXPECT_TRUE(def->visible);
  EXPECT_EQ(def->width, 80);

  // Only the exact word True shows a column; other words still parse, as hidden. An order or width
  // that is not a number, or a missing field, gives no value.
  struct Case {
    const char* entry;
    bool parses, visible;
  } cases[] = {
      {"6=Ratio;False;30", true, false},  {"3=Size;true;84", true, false},  // only "True" shows a column
      {"2=Packed;Yes;84", true, false},   {"x=Path;True;100", false, false},
      {"5=Path;True;wide", false, false}, {"5=Path;True", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto d = ParseColumnDef(c.entry);
    EXPECT_EQ(d.has_value(), c.parses);
    if (d) EXPECT_EQ(d->visible, c.visible);
  }
}

// SetColumnDefWidth finds the entry by caption and rewrites its width alone, so Path at index 4
// keeps its number and flag. An unknown caption returns false and changes nothing, which the join
// of the whole default list confirms, with Ratio hidden.
TEST(ColumnDefs, WidthReplacedByCaption) {
  QStringList defs = DefaultColumnDefs();
  EXPECT_TRUE(SetColumnDefWidth(defs, "Path", 150));
  EXPECT_EQ(defs[4], "5=Path;True;150");
  EXPECT_FALSE(SetColumnDefWidth(defs, "Owner", 10));
  EXPECT_EQ(defs.join(','),
            "1=Filename;True;80,2=Packed;True;84,3=Size;True;84,4=Modified;True;100,"
            "5=Path;True;150,6=Ratio;False;30");
}

// Names ending in '/' are folders: they get no row and add neither to count nor to bytes. bytes
// sums the uncompressed sizes, 10 + 30 = 40. Each row's tag keeps the index into entries, so
// b.txt, after the skipped folder, is 2.
TEST(BuildListing, FolderEntriesAreNeitherShownNorCounted) {
  const std::vector<ZipDirEntry> entries = {entry("a.txt", 10, 5), entry("docs/", 0, 0), entry("docs/b.txt", 30, 3)};
  CellFormats f;
  const Listing l = BuildListing(entries, DefaultColumnDefs(), 5, f);
  ASSERT_EQ(l.rows.rowCount(), 2u);
  EXPECT_EQ(l.count, 2u);
  EXPECT_EQ(l.bytes, 40u);
  // Default columns: Filename, Packed, Size, Modified, Path.
  EXPECT_EQ(rowTexts(l.rows, 0), QStringList({"a.txt", "5", "10", "2001/03/05 14:07", ""}));
  EXPECT_EQ(rowTexts(l.rows, 1), QStringList({"b.txt", "3", "30", "2001/03/05 14:07", "docs"}));
  EXPECT_EQ(l.rows.tag(0), 0);
  EXPECT_EQ(l.rows.tag(1), 2);

  // A listing of folders alone has no rows at all.
  const Listing folders = BuildListing({entry("docs/", 0, 0), entry("docs/sub/", 0, 0)}, DefaultColumnDefs(), 5, f);
  EXPECT_EQ(folders.rows.rowCount(), 0u);
  EXPECT_EQ(folders.count, 0u);
}

TEST(BuildListing, CellsFollowTheConfiguredOrder) {
  const QStringList defs = {"1=Ratio;True;30",   "2=Size;True;84",       "3=Filename;True;80",
                            "4=Packed;False;84", "5=Modified;False;100", "6=Path;False;100"};
  // Hidden columns get no cells; the zero-size entry shows 0%, and 458 of 1000 shows 45%.
  const Listing l = BuildListing({entry("dir/zero.bin", 0, 0), entry("big.dat", 1000, 458)}, defs, 3, CellFormats());
  ASSERT_EQ(l.rows.rowCount(), 2u);
  EXPECT_EQ(rowTexts(l.rows, 0), QStringList({"0%", "0", "zero.bin"}));
  EXPECT_EQ(rowTexts(l.rows, 1), QStringList({"45%", "1000", "big.dat"}));
}

TEST(BuildListing, ShownColumnsTakeTheFirstPlacesWhateverTheirNumbers) {
  // Order numbers with a gap (4 for the second column) and a repeat (two 5s,
  // the list order settles them).
  const QStringList defs = {"1=Filename;True;80", "4=Size;True;84", "5=Path;True;100", "5=Ratio;True;30"};
  const Listing l = BuildListing({entry("d/a.txt", 7, 7)}, defs, 4, CellFormats());
  EXPECT_EQ(rowTexts(l.rows, 0), QStringList({"a.txt", "7", "d", "100%"}));
  EXPECT_EQ(ShownColumns(defs).size(), 4u);
}

}  // namespace
