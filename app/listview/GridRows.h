#pragma once
// The data rows of the sortable grid: every cell's text lies in one shared
// buffer and each row carries a tag, so that 100,000 rows cost few
// allocations and sorting moves only small records.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

class GridRows {
 public:
  explicit GridRows(int columns = 0) : cols_(columns) {}

  int columnCount() const { return cols_; }
  // Keeps the cells of the columns that remain; new columns are empty.
  void setColumnCount(int columns);
  size_t rowCount() const { return tags_.size(); }
  // New rows are empty and have the tag -1.
  void resizeRows(size_t rows);
  void reserve(size_t rows, size_t characters);

  // Appends an empty row; returns its index.
  size_t appendRow(int tag);
  QStringView cell(size_t row, int col) const;
  void setCell(size_t row, int col, QStringView text);
  int tag(size_t row) const { return tags_[row]; }
  void setTag(size_t row, int tag) { tags_[row] = tag; }

  // Row order[i] becomes row i.
  void reorder(const std::vector<int>& order);

 private:
  struct Span {
    uint32_t offset = 0, length = 0;
  };
  int cols_;
  QString text_;
  std::vector<Span> cells_;  // row-major, cols_ per row
  std::vector<int> tags_;
};
