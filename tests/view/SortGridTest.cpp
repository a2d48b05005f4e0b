// The sortable grid as a widget: header clicks, rows moving with their tags,
// selection and width events.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "RowOrder.h"
#include "LocaleFormats.h"
#include "SortGrid.h"

namespace {

// Each test starts from a shown grid whose row 0 holds the headers "Filename" and "Size" and whose
// three data rows, tagged 7, 8 and 9, are b.txt/100, a.txt/9 and c.txt/10.
class SortGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.resize(400, 200);
    grid.setColCount(2);
    grid.setCells(0, 0, "Filename");
    grid.setCells(1, 0, "Size");
    grid.setColWidths(0, 120);
    grid.setColWidths(1, 80);
    GridRows rows(2);
    const char* cells[][2] = {{"b.txt", "100"}, {"a.txt", "9"}, {"c.txt", "10"}};
    for (int r = 0; r < 3; ++r) {
      // appendRow takes the row's tag, so row r gets 7 + r; setCell then addresses rows by their
      // zero-based index.
      rows.appendRow(7 + r);
      for (int c = 0; c < 2; ++c) rows.setCell(static_cast<size_t>(r), c, QString(cells[r][c]));
    }
    grid.setRows(std::move(rows));
    grid.show();
    // The mouse tests aim at header sections and borders, which need the widget laid out and
    // shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  }
  // Starts at grid row 1 because row 0 is the header.
  QStringList column(int c) const {
    QStringList out;
    for (int r = 1; r < grid.RowCount(); ++r) out << grid.Cells(c, r);
    return out;
  }
  QList<int> tags() const {
    QList<int> out;
    for (int r = 1; r < grid.RowCount(); ++r) out << grid.RowTag(r);
    return out;
  }
  // sectionViewportPosition gives the section's on-screen x, so the point stays right even if the
  // header were scrolled.
  QPoint headerCentre(int col) const {
    auto* h = grid.horizontalHeader();
    return QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
  }
  TSortGrid grid;
};

// Sizes 100, 9, 10 sort numerically to 9, 10, 100, where a text order would give 10, 100, 9, and
// tags 7, 8, 9 follow as 8, 9, 7. The right click then sorts names descending: c, b, a with tags
// 9, 7, 8.
TEST_F(SortGridTest, LeftClickSortsAscendingRightClickDescending) {
  QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerCentre(1));
  EXPECT_EQ(column(1), QStringList({"9", "10", "100"}));
  EXPECT_EQ(column(0), QStringList({"a.txt", "c.txt", "b.txt"}));  // whole rows move
  EXPECT_EQ(tags(), QList<int>({8, 9, 7}));
  EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

  QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::RightButton, {}, headerCentre(0));
  EXPECT_EQ(column(0), QStringList({"c.txt", "b.txt", "a.txt"}));
  EXPECT_EQ(tags(), QList<int>({9, 7, 8}));
  EXPECT_EQ(grid.SortedColumn(), 0);
  EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(SortGridTest, RowCountCountsTheHeaderRow) {
  EXPECT_EQ(grid.RowCount(), 4);
  // RowCount counts the header, so 1 leaves no data rows in the model.
  grid.setRowCount(1);
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.model()->rowCount(), 0);
  EXPECT_EQ(grid.Cells(1, 0), "Size");  // the header stays
  // A row added by growing is blank and has tag -1.
  grid.setRowCount(2);
  EXPECT_EQ(grid.Cells(0, 1), "");
  EXPECT_EQ(grid.RowTag(1), -1);
}

TEST_F(SortGridTest, ClickReportsUserSelectionOnly) {
  QSignalSpy clicks(&grid, &TSortGrid::Click);
  // Top 2 and Bottom 3 are grid rows; a selection set from code must not emit Click.
  grid.setSelection({0, 2, 1, 3});
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(grid.Selection().Top, 2);
  EXPECT_EQ(grid.Selection().Bottom, 3);

  const QRect row1 = grid.visualRect(grid.model()->index(0, 0));
  // Model row 0 is grid row 1.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, row1.center());
  EXPECT_GE(clicks.count(), 1);
  EXPECT_EQ(grid.Selection().Top, 1);
  EXPECT_EQ(grid.Selection().Bottom, 1);

  const QRect row3 = grid.visualRect(grid.model()->index(2, 0));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, row3.center());
  EXPECT_EQ(grid.Selection().Top, 1);
  EXPECT_EQ(grid.Selection().Bottom, 3);
}

TEST_F(SortGridTest, WidthChangesAreReported) {
  QSignalSpy changes(&grid, &TSortGrid::ColumnWidthsChanged);
  grid.setColWidths(1, 150);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(grid.ColWidths(1), 150);

  // A drag by the user reports once, when the button is released.
  changes.clear();
  QWidget* header = grid.horizontalHeader()->viewport();
  // The last pixel of section 0 is on its resize handle, so a press there starts a resize rather
  // than a sort.
  const int border = grid.horizontalHeader()->sectionViewportPosition(0) + grid.ColWidths(0) - 1;
  const int y = grid.horizontalHeader()->height() / 2;
  QTest::mousePress(header, Qt::LeftButton, {}, QPoint(border, y));
  for (int dx = 5; dx <= 30; dx += 5) {
    // The buttons argument marks LeftButton as held, which makes each move part of the drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(border + dx, y), header->mapToGlobal(QPointF(border + dx, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header, &move);
  }
  EXPECT_EQ(changes.count(), 0);
  QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(border + 30, y));
  EXPECT_EQ(changes.count(), 1);
  // The width follows the 30-pixel drag: 120 + 30 = 150.
  EXPECT_EQ(grid.ColWidths(0), 150);
}

}  // namespace

namespace {

// A source of three rows whose cells count how often they were asked for.
class CountingSource : public GridSource {
 public:
  // Counts every cell() call, including those sortedOrder makes; it is mutable so the const cell()
  // can raise it.
  mutable int asked = 0;
  size_t rowCount() const override { return 3; }
  QString cell(size_t row, int col) const override {
    ++asked;
    static const char* cells[][2] = {{"b.txt", "100"}, {"a.txt", "9"}, {"c.txt", "10"}};
    return col < 2 ? QString(cells[row][col]) : QString();
  }
  int tag(size_t row) const override { return 7 + static_cast<int>(row); }
  // Maps sorted positions back to row numbers: with current {0, 1, 2}, column 1 and ascending, the
  // cells "100", "9", "10" give positions 1, 2, 0 and so rows 1, 2, 0.
  std::vector<int> sortedOrder(const std::vector<int>& current, int col, bool ascending) const override {
    std::vector<QString> cells;
    for (int r : current) cells.push_back(cell(static_cast<size_t>(r), col));
    std::vector<int> order;
    for (int p : SortedOrder(std::vector<QStringView>(cells.begin(), cells.end()), ascending, localeFormats()))
      order.push_back(current[static_cast<size_t>(p)]);
    return order;
  }
};

TEST_F(SortGridTest, SourceRowsSortAndTurnIntoTextsWhenEdited) {
  auto source = std::make_shared<CountingSource>();
  grid.setSource(source);
  EXPECT_EQ(grid.RowCount(), 4);
  grid.SortByColumn(1, true);
  EXPECT_EQ(column(0), QStringList({"a.txt", "c.txt", "b.txt"}));
  EXPECT_EQ(tags(), QList<int>({8, 9, 7}));
  // An edit keeps the sorted rows and their tags, now held as texts.
  grid.setCells(0, 2, "edited");
  source->asked = 0;
  EXPECT_EQ(column(0), QStringList({"a.txt", "edited", "b.txt"}));
  EXPECT_EQ(column(1), QStringList({"9", "10", "100"}));
  EXPECT_EQ(tags(), QList<int>({8, 9, 7}));
  EXPECT_EQ(source->asked, 0);
  // Shrinking a source's rows keeps the first ones.
  grid.setSource(source);
  grid.SortByColumn(0, false);
  grid.setRowCount(2);
  EXPECT_EQ(column(0), QStringList({"c.txt"}));
  EXPECT_EQ(tags(), QList<int>({9}));
}

}  // namespace
