#pragma once
// The cells of the sortable grid. Grid row 0 is the header row; every
// further grid row r is model row r - 1. Each data row carries a tag (the
// index of what it shows, -1 when unset) that moves with it when sorting.
#include <QAbstractTableModel>
#include <QStringList>
#include <memory>
#include <vector>

#include "GridRows.h"
#include "GridSource.h"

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
  int gridRowCount() const { return static_cast<int>(dataRowCount()) + 1; }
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

  // Shows the rows of a source, in its order, in place of the data rows; a
  // later change to a data row's cells or tag copies the rows' texts in.
  void setSource(std::shared_ptr<const GridSource> source);
  const GridSource* source() const { return source_.get(); }
  // The source row shown in data row r (counted from 0).
  int sourceRow(size_t r) const { return order_[r]; }

  // Reorders the data rows by one column; see SortedOrder.
  void sortByColumn(int col, bool ascending);

 private:
  void resizeRows(size_t count);
  size_t dataRowCount() const { return source_ ? order_.size() : rows_.rowCount(); }
  // Copies the texts of the first count shown rows into rows_ and lets the
  // source go.
  void takeRows(size_t count);
  std::shared_ptr<const GridSource> source_;
  std::vector<int> order_;
  QStringList header_;
  GridRows rows_;
  int cols_ = 0;
};
