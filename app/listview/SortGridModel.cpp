/*
 * Serves the sortable grid's cells from one of two stores: owned rows in rows_, or a shared
 * GridSource read through order_, where order_[r] is the source row shown at data row r. A source
 * stays in use only while the grid is read or sorted; setting a data cell or tag, or resizing,
 * first copies the shown texts into rows_ through takeRows and lets the source go. Grid row 0 is
 * the header_ list, kept apart from both stores.
 */
#include "SortGridModel.h"

#include "RowOrder.h"
#include "LocaleFormats.h"

#include <numeric>

int SortGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(dataRowCount());
}

int SortGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant SortGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    const auto row = static_cast<size_t>(index.row());
    // Display row r shows source row order_[r], so sorting a source only permutes order_.
    if (source_)
      return row < order_.size() ? source_->cell(static_cast<size_t>(order_[row]), index.column()) : QString();
    return rows_.cell(row, index.column()).toString();
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant SortGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return header_.value(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

// The count is clamped to order_.size(), and rows are copied in shown order, so data row r keeps
// its text and tag once the source is gone; 12 characters a cell is only a reserve estimate.
void SortGridModel::takeRows(size_t count) {
  count = std::min(count, order_.size());
  GridRows rows(cols_);
  rows.reserve(count, count * static_cast<size_t>(cols_) * 12);
  for (size_t r = 0; r < count; ++r) {
    const auto from = static_cast<size_t>(order_[r]);
    rows.appendRow(source_->tag(from));
    for (int c = 0; c < cols_; ++c) rows.setCell(r, c, source_->cell(from, c));
  }
  rows_ = std::move(rows);
  source_.reset();
  order_ = {};
}

// order_ starts as 0, 1, …, n-1; an empty source is dropped at once so dataRowCount falls back to
// the empty rows_.
void SortGridModel::setSource(std::shared_ptr<const GridSource> source) {
  beginResetModel();
  rows_ = GridRows(cols_);
  source_ = std::move(source);
  order_.resize(source_ ? source_->rowCount() : 0);
  std::iota(order_.begin(), order_.end(), 0);
  if (source_ && order_.empty()) source_.reset();
  endResetModel();
}

// Example: a source of 5 rows and count 3 removes rows 3 and 4 around takeRows(3), after which
// rows_ already holds 3 rows; count 8 copies all 5 rows, then the rows_ branch below inserts rows
// 5 to 7.
void SortGridModel::resizeRows(size_t count) {
  if (source_) {
    if (count == order_.size()) return;
    const size_t old = order_.size();
    if (count < old) beginRemoveRows(QModelIndex(), static_cast<int>(count), static_cast<int>(old) - 1);
    takeRows(count);
    if (count < old) endRemoveRows();
  }
  const size_t old = rows_.rowCount();
  if (count < old) {
    beginRemoveRows(QModelIndex(), static_cast<int>(count), static_cast<int>(old) - 1);
    rows_.resizeRows(count);
    endRemoveRows();
  } else if (count > old) {
    beginInsertRows(QModelIndex(), static_cast<int>(old), static_cast<int>(count) - 1);
    rows_.resizeRows(count);
    endInsertRows();
  }
}

// The grid count includes the header, so 10 gives 9 data rows, and 0 or 1 give none.
void SortGridModel::setGridRowCount(int count) { resizeRows(static_cast<size_t>(std::max(count, 1) - 1)); }

void SortGridModel::setGridColCount(int count) {
  count = std::max(count, 0);
  if (count < cols_) {
    // cols_ changes between begin and end so the views read the new count once the change is
    // reported.
    beginRemoveColumns(QModelIndex(), count, cols_ - 1);
    cols_ = count;
    rows_.setColumnCount(count);
    endRemoveColumns();
  } else if (count > cols_) {
    beginInsertColumns(QModelIndex(), cols_, count - 1);
    cols_ = count;
    rows_.setColumnCount(count);
    endInsertColumns();
  }
}

QString SortGridModel::cell(int col, int row) const {
  // QStringList::value gives an empty string for a column with no caption.
  if (row == 0) return header_.value(col);
  if (row < 1) return {};
  if (source_) {
    const auto r = static_cast<size_t>(row - 1);
    return r < order_.size() && col >= 0 ? source_->cell(static_cast<size_t>(order_[r]), col) : QString();
  }
  return rows_.cell(static_cast<size_t>(row - 1), col).toString();
}

void SortGridModel::setCell(int col, int row, const QString& text) {
  if (col < 0 || row < 0) return;
  if (row == 0) {
    while (header_.size() <= col) header_.append(QString());
    header_[col] = text;
    if (col < cols_) emit headerDataChanged(Qt::Horizontal, col, col);
    return;
  }
  if (row > static_cast<int>(dataRowCount()) || col >= cols_) return;
  // Copying every shown row keeps the edit on the row the user sees at that position.
  if (source_) takeRows(order_.size());
  rows_.setCell(static_cast<size_t>(row - 1), col, text);
  const QModelIndex i = index(row - 1, col);
  emit dataChanged(i, i, {Qt::DisplayRole});
}

int SortGridModel::rowTag(int row) const {
  if (row < 1 || row > static_cast<int>(dataRowCount())) return -1;
  if (source_) return source_->tag(static_cast<size_t>(order_[static_cast<size_t>(row - 1)]));
  return rows_.tag(static_cast<size_t>(row - 1));
}

void SortGridModel::setRowTag(int row, int tag) {
  if (row < 1 || row > static_cast<int>(dataRowCount())) return;
  if (source_) takeRows(order_.size());
  rows_.setTag(static_cast<size_t>(row - 1), tag);
}

// The reset drops the source first, so resizeRows(0) below removes only owned rows.
void SortGridModel::setRows(GridRows&& rows) {
  if (source_) {
    beginResetModel();
    source_.reset();
    order_ = {};
    rows_ = GridRows(cols_);
    endResetModel();
  }
  resizeRows(0);
  rows.setColumnCount(cols_);
  // An empty set is stored without an insert notification, since row range 0 to -1 is not a valid
  // range to report.
  if (rows.rowCount() == 0) {
    rows_ = std::move(rows);
    return;
  }
  beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.rowCount()) - 1);
  rows_ = std::move(rows);
  endInsertRows();
}

void SortGridModel::sortByColumn(int col, bool ascending) {
  if (dataRowCount() == 0 || col < 0 || col >= cols_) return;
  if (source_) {
    // The source sorts from the current order, so only the row order changes and no text is
    // copied.
    order_ = source_->sortedOrder(order_, col, ascending);
    emit dataChanged(index(0, 0), index(static_cast<int>(order_.size()) - 1, std::max(cols_ - 1, 0)),
                     {Qt::DisplayRole});
    return;
  }
  std::vector<QStringView> cells;
  cells.reserve(rows_.rowCount());
  for (size_t r = 0; r < rows_.rowCount(); ++r) cells.push_back(rows_.cell(r, col));
  // SortedOrder gives the new position of each row; reorder moves whole rows, tags included.
  rows_.reorder(SortedOrder(cells, ascending, localeFormats()));
  // Like a string grid, the cells move and the selection stays on the same
  // row numbers.
  emit dataChanged(index(0, 0), index(static_cast<int>(rows_.rowCount()) - 1, std::max(cols_ - 1, 0)),
                   {Qt::DisplayRole});
}

Qt::ItemFlags SortGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // The edit and drag flags are added only for valid indexes, so the root index never gets them.
  if (editable && index.isValid()) f |= Qt::ItemIsEditable;
  if (draggable && index.isValid()) f |= Qt::ItemIsDragEnabled;
  return f;
}

bool SortGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!editable || role != Qt::EditRole || !index.isValid()) return false;
  // Model row r is grid row r + 1, and setCell handles the store, including a source copy.
  setCell(index.column(), index.row() + 1, value.toString());
  return true;
}
