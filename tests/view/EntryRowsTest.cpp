// The file list's rows made straight from a directory: their cells are the
// listing's texts, and sorting them gives the order the texts themselves
// sort in, ties kept where the previous sort left them.
#include <gtest/gtest.h>

#include <numeric>

#include "DosWords.h"
#include "EntryRows.h"
#include "RowOrder.h"
#include "ZipEngine.h"

namespace {

// A directory entry with only a name, both sizes and a date word set; every other field keeps its
// default.
ZipDirEntry entry(const QString& name, uint64_t unpacked, uint64_t packed, uint32_t dos) {
  ZipDirEntry e;
  e.Name = name;
  e.UnpackedSize = unpacked;
  e.PackedSize = packed;
  e.DosDateTime = dos;
  return e;
}

// All six columns, so cell indexes 0 to 5 are Filename, Packed, Size, Modified, Path and Ratio in
// that order.
const QStringList kAllColumns = {"1=Filename;True;80",  "2=Packed;True;84", "3=Size;True;84",
                                 "4=Modified;True;100", "5=Path;True;100",  "6=Ratio;True;30"};

// Folders repeat (so the folder column ranks its distinct texts), names and
// folders differ in case only, sizes and minutes tie, seconds differ within
// a minute.
std::vector<ZipDirEntry> mixedDirectory(bool withUnknownDate) {
  std::vector<ZipDirEntry> entries;
  const QStringList folders = {"", "Docs", "docs", "src/app", "DOCS"};
  for (int i = 0; i < 60; ++i) {
    // i % 3 picks the name's case and i % 7 its number. For example, i=0 gives "File0.txt" at the
    // top level and i=1 gives "Docs/file1.TXT".
    const QString name = (i % 3 == 0 ? QStringLiteral("File%1.txt") : QStringLiteral("file%1.TXT")).arg(i % 7);
    const QString folder = folders[i % folders.size()];
    // Minutes are always 10 and seconds only 0, 2, 4 or 6, so many rows tie when minutes are shown
    // and only a seconds pattern separates them.
    const uint32_t dos = DosDateTime(1995 + i % 4, 1 + i % 12, 1 + i % 5, i % 3, 10, (i % 4) * 2);
    entries.push_back(
        entry(folder.isEmpty() ? name : folder + '/' + name, uint32_t(i % 6) * 100, uint32_t(i % 4) * 37, dos));
    if (i == 20) entries.push_back(entry("docs/", 0, 0, dos));  // a folder entry: no row
  }
  // A zero date word, which the Modified cell shows as unknown, sorts among real dates.
  if (withUnknownDate) entries.push_back(entry("bad/date.txt", 5, 5, 0));
  return entries;
}

// The order SortedOrder gives the cells of one column in the current order.
std::vector<int> byTexts(const EntryRows& rows, const std::vector<int>& current, int col, bool ascending,
                         const LocaleFormats& f) {
  // Reference order: ranks the column's texts in the current row order with SortedOrder and maps
  // its positions back to row numbers. For example, current {4,1} with positions {1,0} gives
  // {1,4}.
  std::vector<QString> cells;
  for (int r : current) cells.push_back(rows.cell(static_cast<size_t>(r), col));
  const std::vector<int> positions = SortedOrder(std::vector<QStringView>(cells.begin(), cells.end()), ascending, f);
  std::vector<int> order;
  for (int p : positions) order.push_back(current[static_cast<size_t>(p)]);
  return order;
}

// Rows made straight from the entries must agree with BuildListing on count, byte total, each tag
// and each cell's text.
TEST(EntryRows, CellsAreTheListingsTexts) {
  CellFormats f;
  const std::vector<ZipDirEntry> entries = mixedDirectory(true);
  const EntryRows rows(entries, kAllColumns, 6, f);
  const Listing listing = BuildListing(entries, kAllColumns, 6, f);
  ASSERT_EQ(rows.rowCount(), listing.rows.rowCount());
  EXPECT_EQ(rows.count(), listing.count);
  EXPECT_EQ(rows.bytes(), listing.bytes);
  for (size_t r = 0; r < rows.rowCount(); ++r) {
    EXPECT_EQ(rows.tag(r), listing.rows.tag(r));
    for (int c = 0; c < 6; ++c) EXPECT_EQ(rows.cell(r, c), listing.rows.cell(r, c).toString()) << r << "," << c;
  }
  EXPECT_EQ(rows.cell(0, 6), QString());  // beyond the columns
}

// Sizes over 2^32 must not wrap; 5000000000 kept in 32 bits would become 705032704.
TEST(EntryRows, SizesPastFourGibibytesKeepTheirValue) {
  CellFormats f;
  const std::vector<ZipDirEntry> entries = {
      entry("big.iso", 5000000000ull, 4300000000ull, DosDateTime(2020, 1, 1, 0, 0, 0)),
      entry("small.txt", 10, 5, DosDateTime(2020, 1, 1, 0, 0, 0))};
  const EntryRows rows(entries, kAllColumns, 6, f);
  EXPECT_EQ(rows.cell(0, 1), QStringLiteral("4300000000"));
  EXPECT_EQ(rows.cell(0, 2), QStringLiteral("5000000000"));
  EXPECT_EQ(rows.size(0), 5000000000ull);
  // The byte total adds the unpacked sizes: 5000000000 + 10.
  EXPECT_EQ(rows.bytes(), 5000000010ull);
  std::vector<int> order = {0, 1};
  // Sorting ascending by Size puts row 1 (10 bytes) before row 0.
  EXPECT_EQ(rows.sortedOrder(order, 2, true), (std::vector<int>{1, 0}));
}

// Every case is checked after a descending sort on each column in turn. Each column in each
// direction must then give the reference order, so ties must stay where the previous sort left
// them. The "numbers as names" case checks that "10" and "9" order as SortedOrder orders their
// texts.
TEST(EntryRows, SortsAsTheTextsSortFromAnyPreviousOrder) {
  struct Case {
    const char* what;
    std::vector<ZipDirEntry> entries;
    QString dateFormat, timeFormat;
  } cases[] = {
      {"minutes shown", mixedDirectory(false), "yyyy/mm/dd", "hh:mm"},
      {"seconds shown", mixedDirectory(false), "yyyy/mm/dd", "hh:nn:ss"},
      {"an unknown date", mixedDirectory(true), "yyyy/mm/dd", "hh:mm"},
      {"dates as words", mixedDirectory(false), "dd mmm yyyy", "hh:mm"},
      {"12-hour clock", mixedDirectory(false), "yy/mm/dd", "h:nn am/pm"},
      {"numbers as names",
       {entry("10", 1, 1, DosDateTime(2001, 1, 1, 0, 0, 0)), entry("9", 2, 1, DosDateTime(2001, 1, 1, 0, 0, 0)),
        entry("a/100", 3, 1, DosDateTime(2001, 1, 1, 0, 0, 0)), entry("b/9", 3, 3, DosDateTime(2001, 1, 1, 0, 0, 0))},
       "yyyy/mm/dd",
       "hh:mm"},
  };
  for (const Case& c : cases) {
    CellFormats f;
    f.dateFormat = c.dateFormat;
    f.timeFormat = c.timeFormat;
    const EntryRows rows(c.entries, kAllColumns, 6, f);
    for (int first = 0; first < 6; ++first) {
      std::vector<int> current(rows.rowCount());
      std::iota(current.begin(), current.end(), 0);
      // The previous sort leaves ties in a mixed order rather than row order, so a sort that
      // breaks ties by row number would differ from the reference.
      current = rows.sortedOrder(current, first, false);
      for (int col = 0; col < 6; ++col)
        for (bool ascending : {true, false})
          EXPECT_EQ(rows.sortedOrder(current, col, ascending), byTexts(rows, current, col, ascending, f.locale))
              << c.what << ": after column " << first << ", column " << col << (ascending ? " up" : " down");
    }
  }
}

TEST(EntryRows, LargeDirectoriesSortOnTwoThreadsAlike) {
  // Enough rows for the split sort and merge; many ties in every column.
  std::vector<ZipDirEntry> entries;
  // With 70000 rows, 300 folders and names repeating every 50000 rows, every column has many ties.
  for (int i = 0; i < 70000; ++i)
    entries.push_back(entry(QStringLiteral("d%1/member%2.txt").arg(i % 300).arg((i * 7919) % 50000), uint32_t(i % 1000),
                            uint32_t(i % 333), DosDateTime(2000 + i % 20, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0)));
  CellFormats f;
  const EntryRows rows(entries, kAllColumns, 6, f);
  std::vector<int> current(rows.rowCount());
  std::iota(current.begin(), current.end(), 0);
  // A first sort by Size mixes the order that the later sorts' ties must keep.
  current = rows.sortedOrder(current, 2, true);
  for (int col = 0; col < 6; ++col)
    for (bool ascending : {true, false})
      EXPECT_EQ(rows.sortedOrder(current, col, ascending), byTexts(rows, current, col, ascending, f.locale))
          << "column " << col << (ascending ? " up" : " down");
}

}  // namespace
