// How the grid orders rows: the comparison chosen from a column's cells, and
// stability.
#include <gtest/gtest.h>

#include <QStringList>

#include "RowOrder.h"

namespace {

// Year-month-day dates with '/' and times with ':', the layout of the date cells in the case
// table; tests that need another layout copy this and change it.
LocaleFormats ymd() {
  LocaleFormats f;
  f.dateSeparator = '/';
  f.timeSeparator = ':';
  f.dateOrder = LocaleFormats::DateOrder::YMD;
  return f;
}

// Sorts through the index permutation that SortedOrder returns and rebuilds the cell texts in that
// order; the views point into cells, which outlives them. When kind is given it receives the
// comparison SortedOrder chose for the column.
QStringList sorted(const QStringList& cells, bool ascending, const LocaleFormats& f, SortKind* kind = nullptr) {
  std::vector<QStringView> views(cells.begin(), cells.end());
  QStringList out;
  for (int i : SortedOrder(views, ascending, f, kind)) out << cells[i];
  return out;
}

TEST(GridSort, ComparisonChosenFromTheCells) {
  // One column per case. As text, "100%" < "45%" < "9%" because '1' < '4' < '9'. One cell that
  // does not read as the column's kind, such as "Unknown" or an empty cell, turns the whole column
  // to text, so "10" then sorts before "9".
  struct Case {
    const char* what;
    QStringList cells;
    SortKind kind;
    QStringList ascending;
  } cases[] = {
      {"sizes", {"100", "9", "10"}, SortKind::Numeric, {"9", "10", "100"}},
      {"ratios are text", {"9%", "100%", "45%"}, SortKind::Text, {"100%", "45%", "9%"}},
      {"dates with times",
       {"2001/03/05 14:07", "1999/12/31 23:59", "2001/03/05 09:00"},
       SortKind::DateTime,
       {"1999/12/31 23:59", "2001/03/05 09:00", "2001/03/05 14:07"}},
      {"one Unknown date makes text",
       {"2001/03/05 14:07", "Unknown", "1999/12/31 23:59"},
       SortKind::Text,
       {"1999/12/31 23:59", "2001/03/05 14:07", "Unknown"}},
      {"times", {"9:05", "14:07", "10:00"}, SortKind::Time, {"9:05", "10:00", "14:07"}},
      {"an empty cell makes text", {"10", "", "9"}, SortKind::Text, {"", "10", "9"}},
      {"text ignores case", {"b.txt", "C.txt", "a.txt"}, SortKind::Text, {"a.txt", "b.txt", "C.txt"}},
      {"negative and fractional numbers", {"2.5", "-1", "10"}, SortKind::Numeric, {"-1", "2.5", "10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SortKind kind{};
    EXPECT_EQ(sorted(c.cells, true, ymd(), &kind), c.ascending);
    EXPECT_EQ(kind, c.kind);
  }
}

// With distinct keys, descending is the exact reverse of ascending; for ratios, which compare as
// text, that puts "9%" first.
TEST(GridSort, DescendingReversesDistinctKeys) {
  EXPECT_EQ(sorted({"9", "100", "10"}, false, ymd()), QStringList({"100", "10", "9"}));
  EXPECT_EQ(sorted({"9%", "100%", "45%"}, false, ymd()), QStringList({"9%", "45%", "100%"}));
}

// Ascending, the equal keys A, a, a (indexes 1, 2, 4) keep their index order and come before b, B
// (0, 3). Descending puts the b group first but still keeps 0 before 3, and 1, 2, 4 stay in order,
// so ties are never reversed.
TEST(GridSort, EqualKeysKeepTheirOrderBothWays) {
  const QStringList keys = {"b", "A", "a", "B", "a"};
  const std::vector<QStringView> text(keys.begin(), keys.end());
  EXPECT_EQ(SortedOrder(text, true, ymd()), (std::vector<int>{1, 2, 4, 0, 3}));
  EXPECT_EQ(SortedOrder(text, false, ymd()), (std::vector<int>{0, 3, 1, 2, 4}));
  const QStringList sizes = {"10", "9", "10", "9"};
  const std::vector<QStringView> numbers(sizes.begin(), sizes.end());
  EXPECT_EQ(SortedOrder(numbers, true, ymd()), (std::vector<int>{1, 3, 0, 2}));
  EXPECT_EQ(SortedOrder(numbers, false, ymd()), (std::vector<int>{0, 2, 1, 3}));
}

TEST(GridSort, DatesReadInTheSystemOrder) {
  LocaleFormats dmy = ymd();
  dmy.dateOrder = LocaleFormats::DateOrder::DMY;
  dmy.dateSeparator = '-';
  SortKind kind{};
  // As text 05-03-01 would come first; as dates 31-12-99 (1999) does.
  EXPECT_EQ(sorted({"05-03-01 14:07:08", "31-12-99 10:00:00"}, true, dmy, &kind),
            QStringList({"31-12-99 10:00:00", "05-03-01 14:07:08"}));
  EXPECT_EQ(kind, SortKind::DateTime);
  // The same cells do not read as dates with another separator.
  sorted({"05-03-01 14:07:08", "31-12-99 10:00:00"}, true, ymd(), &kind);
  EXPECT_EQ(kind, SortKind::Text);
}

}  // namespace
