#pragma once
// TSortGrid: the sortable string grid of the file list and the list windows.
// Row 0 is the header row holding the column captions; rows 1 and up are
// the data rows. A left click on a header cell sorts the rows under it by
// that column ascending, a right click descending; whole rows move, with
// their tags. Selection is one contiguous range of whole rows.
#include <QColor>
#include <QHeaderView>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include "GridRows.h"
#include "GridSource.h"

class SortGridModel;

// A selection in grid coordinates (rows counted with the header as row 0).
struct GridRect {
  int Left = 0, Top = 1, Right = 0, Bottom = 1;
};

class SortGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit SortGridHeader(QWidget* parent);

 signals:
  void sortRequested(int column, bool ascending);
  // A column width changed; a drag by the user reports once, when it ends.
  void widthsChanged();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool dragging_ = false;
  bool pending_ = false;
};

class TSortGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TSortGrid(QWidget* parent = nullptr);

  int RowCount() const;
  void setRowCount(int count);  // including the header row
  int ColCount() const;
  void setColCount(int count);
  // Kept for the callers that set it; the header row is always row 0.
  int FixedRows = 1;

  QString Cells(int col, int row) const;
  void setCells(int col, int row, const QString& text);
  int ColWidths(int col) const;
  void setColWidths(int col, int width);

  // The tag of a data row: for the file list, the directory index of the
  // member it shows; -1 when unset or out of range.
  int RowTag(int row) const;
  void setRowTag(int row, int tag);

  // Replaces the data rows; row i becomes grid row i + 1.
  void setRows(GridRows&& rows);
  // Shows the rows of a source, formatted as they are painted.
  void setSource(std::shared_ptr<const GridSource> source);

  GridRect Selection() const;
  void setSelection(const GridRect& r);

  // Data cells editable in place (double click, F2 or typing).
  void setCellsEditable(bool on);

  void SortByColumn(int col, bool ascending);
  int SortedColumn() const { return sortedColumn_; }

  // Looks: header colour, cell colour, the header row's grid lines.
  void setHeaderColor(const QColor& c);
  void setCellColor(const QColor& c);
  void setFixedLines(bool vertical, bool horizontal);
  void setScrollBarsShown(bool on);

  SortGridModel* gridModel() const { return model_; }

  // Raised when the user starts dragging selected rows; while it is not
  // assigned, rows cannot be dragged.
  std::function<void()> OnStartDrag;
  void setRowDragging(std::function<void()> onStart);

 signals:
  // A column width changed, by the user or by a program setting.
  void ColumnWidthsChanged();
  // The user clicked the grid or moved the current row.
  void Click();
  void DblClick();
  // The rows were sorted; the selection stays on the same row numbers.
  void Sorted();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void applyHeaderStyle();
  SortGridModel* model_;
  SortGridHeader* header_;
  QColor headerColor_ = QColor(0x00, 0x80, 0x80);
  bool vertLines_ = false, horzLines_ = false;
  bool programmatic_ = false;
  int sortedColumn_ = -1;
};
