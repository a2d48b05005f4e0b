/*
 * Keeps every cell as an offset and length into one shared text buffer, stored row-major with
 * cols_ spans per row, plus one tag per row whose count is the row count. setCell appends its text
 * and points the span at it, while reorder and setColumnCount rebuild only the span and tag arrays
 * and never touch the text.
 */
#include "GridRows.h"

void GridRows::setColumnCount(int columns) {
  columns = std::max(columns, 0);
  if (columns == cols_) return;
  // A new span array is built instead of resizing because the row stride changes; e.g. going from
  // 3 to 5 columns moves row 1's first cell from index 3 to index 5.
  std::vector<Span> cells(rowCount() * static_cast<size_t>(columns));
  const int keep = std::min(cols_, columns);
  for (size_t r = 0; r < rowCount(); ++r)
    for (int c = 0; c < keep; ++c) cells[r * columns + c] = cells_[r * cols_ + c];
  cells_ = std::move(cells);
  cols_ = columns;
}

void GridRows::resizeRows(size_t rows) {
  cells_.resize(rows * static_cast<size_t>(cols_));
  tags_.resize(rows, -1);
}

void GridRows::reserve(size_t rows, size_t characters) {
  cells_.reserve(rows * static_cast<size_t>(cols_));
  tags_.reserve(rows);
  text_.reserve(static_cast<qsizetype>(characters));
}

size_t GridRows::appendRow(int tag) {
  cells_.resize(cells_.size() + static_cast<size_t>(cols_));
  tags_.push_back(tag);
  return tags_.size() - 1;
}

QStringView GridRows::cell(size_t row, int col) const {
  // Out-of-range positions read as an empty view instead of failing.
  if (col < 0 || col >= cols_ || row >= rowCount()) return {};
  const Span s = cells_[row * cols_ + col];
  return QStringView(text_).mid(s.offset, s.length);
}

void GridRows::setCell(size_t row, int col, QStringView text) {
  if (col < 0 || col >= cols_ || row >= rowCount()) return;
  // A replaced text stays in the buffer unused until the rows are refilled.
  Span& s = cells_[row * cols_ + col];
  s.offset = static_cast<uint32_t>(text_.size());
  s.length = static_cast<uint32_t>(text.size());
  text_.append(text);
}

void GridRows::reorder(const std::vector<int>& order) {
  std::vector<Span> cells(cells_.size());
  std::vector<int> tags(tags_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t from = static_cast<size_t>(order[i]);
    std::copy_n(cells_.begin() + from * cols_, cols_, cells.begin() + i * cols_);
    tags[i] = tags_[from];
  }
  cells_ = std::move(cells);
  tags_ = std::move(tags);
}
