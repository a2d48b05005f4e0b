/*
 * Serves a grid whose row 0 is a header held apart in header_, while data rows live in rows_ with
 * a parallel tags_ vector. Grid coordinates (col, row) map to model row row - 1. resizeRows,
 * setRows and sortByColumn change rows_ and tags_ together, so both always have the same length
 * and a tag stays with its row. Each change is wrapped in the matching begin/end or changed signal
 * so attached views stay in step. A row's QStringList may be shorter than the column count, and
 * missing cells read as empty.
 */
#include "SortGridModel.h"

#include "GridSort.h"
#include "LocaleFormats.h"

int SortGridModel::rowCount(const QModelIndex& parent) const {
  // A flat table: no index has child rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SortGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant SortGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // value() gives an empty string for columns past the row's own list, so short rows show blanks.
  if (role == Qt::DisplayRole) return rows_[index.row()].value(index.column());
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant SortGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return header_.value(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

void SortGridModel::resizeRows(size_t count) {
  const size_t old = rows_.size();
  if (count < old) {
    // Shrinking from 5 to 3 removes model rows 3..4. New rows get tag -1; removed rows lose
    // theirs.
    beginRemoveRows(QModelIndex(), static_cast<int>(count), static_cast<int>(old) - 1);
    rows_.resize(count);
    tags_.resize(count);
    endRemoveRows();
  } else if (count > old) {
    beginInsertRows(QModelIndex(), static_cast<int>(old), static_cast<int>(count) - 1);
    rows_.resize(count);
    tags_.resize(count, -1);
    endInsertRows();
  }
}

// count includes the header row: 4 gives 3 data rows, and 0 or 1 gives none.
void SortGridModel::setGridRowCount(int count) { resizeRows(static_cast<size_t>(std::max(count, 1) - 1)); }

void SortGridModel::setGridColCount(int count) {
  count = std::max(count, 0);
  if (count < cols_) {
    beginRemoveColumns(QModelIndex(), count, cols_ - 1);
    cols_ = count;
    endRemoveColumns();
  } else if (count > cols_) {
    beginInsertColumns(QModelIndex(), cols_, count - 1);
    cols_ = count;
    endInsertColumns();
  }
}

QString SortGridModel::cell(int col, int row) const {
  if (row == 0) return header_.value(col);
  if (row < 1 || row > static_cast<int>(rows_.size())) return {};
  return rows_[row - 1].value(col);
}

void SortGridModel::setCell(int col, int row, const QString& text) {
  if (col < 0 || row < 0) return;
  // The header list grows with empty texts as needed, but a signal is sent only for columns
  // currently shown.
  if (row == 0) {
    while (header_.size() <= col) header_.append(QString());
    header_[col] = text;
    if (col < cols_) emit headerDataChanged(Qt::Horizontal, col, col);
    return;
  }
  // Rows past the data are ignored; setCell never adds rows.
  if (row > static_cast<int>(rows_.size())) return;
  QStringList& cells = rows_[row - 1];
  while (cells.size() <= col) cells.append(QString());
  cells[col] = text;
  if (col < cols_) {
    const QModelIndex i = index(row - 1, col);
    emit dataChanged(i, i, {Qt::DisplayRole});
  }
}

int SortGridModel::rowTag(int row) const {
  // Row 0 (header) and out-of-range rows read as -1.
  if (row < 1 || row > static_cast<int>(tags_.size())) return -1;
  return tags_[row - 1];
}

void SortGridModel::setRowTag(int row, int tag) {
  if (row >= 1 && row <= static_cast<int>(tags_.size())) tags_[row - 1] = tag;
}

void SortGridModel::setRows(std::vector<QStringList>&& rows, std::vector<int>&& tags) {
  // Old rows are removed with their own signals before the insert signals for the new ones.
  resizeRows(0);
  if (rows.empty()) return;
  // Tags are padded with -1 or cut to match the row count.
  tags.resize(rows.size(), -1);
  beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
  rows_ = std::move(rows);
  tags_ = std::move(tags);
  endInsertRows();
}

void SortGridModel::sortByColumn(int col, bool ascending) {
  if (rows_.empty() || col < 0) return;
  std::vector<const QString*> cells;
  cells.reserve(rows_.size());
  // Rows too short for col sort as if that cell were empty. The pointers stay valid until the rows
  // are moved below.
  static const QString empty;
  for (const QStringList& r : rows_) cells.push_back(col < r.size() ? &r[col] : &empty);
  // order[i] is the old index of the row that goes to position i.
  const std::vector<int> order = SortedOrder(cells, ascending, localeFormats());
  std::vector<QStringList> rows(rows_.size());
  std::vector<int> tags(tags_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    rows[i] = std::move(rows_[order[i]]);
    tags[i] = tags_[order[i]];
  }
  rows_ = std::move(rows);
  tags_ = std::move(tags);
  // Like a string grid, the cells move and the selection stays on the same
  // row numbers.
  emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, std::max(cols_ - 1, 0)), {Qt::DisplayRole});
}
