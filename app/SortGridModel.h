#pragma once
// The cells of the sortable grid. Grid row 0 is the header row; every
// further grid row r is model row r - 1. Each data row carries a tag (the
// index of what it shows, -1 when unset) that moves with it when sorting.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "GridRows.h"

class SortGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Whether the user may edit the data cells in place.
  bool editable = false;
  bool draggable = false;  // rows can be dragged out (TSortGrid::setRowDragging)

  // Row count including the header row (at least 1).
  int gridRowCount() const { return static_cast<int>(rows_.rowCount()) + 1; }
  void setGridRowCount(int count);
  int gridColCount() const { return cols_; }
  void setGridColCount(int count);

  // Header texts may lie beyond the column count; they show when it grows.
  QString cell(int col, int row) const;
  void setCell(int col, int row, const QString& text);

  int rowTag(int row) const;
  void setRowTag(int row, int tag);

  // Replaces every data row at once; their column count becomes the grid's.
  void setRows(GridRows&& rows);

  // Reorders the data rows by one column; see SortedOrder.
  void sortByColumn(int col, bool ascending);

 private:
  void resizeRows(size_t count);
  QStringList header_;
  GridRows rows_;
  int cols_ = 0;
};
