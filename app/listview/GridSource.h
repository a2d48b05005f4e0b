#pragma once
// Rows the sortable grid shows without holding their texts: the source
// formats a cell when the view asks for it and sorts on its own values.
#include <QString>
#include <algorithm>
#include <thread>
#include <cstddef>
#include <vector>

class GridSource {
 public:
  virtual ~GridSource() = default;
  virtual size_t rowCount() const = 0;
  // Rows are counted in the source's own order.
  virtual QString cell(size_t row, int col) const = 0;
  virtual int tag(size_t row) const = 0;
  // current lists source rows as the grid shows them; the result is the same
  // rows ordered by one column, as SortedOrder orders that column's texts:
  // rows with equal keys keep their places in current, also descending.
  virtual std::vector<int> sortedOrder(const std::vector<int>& current, int col, bool ascending) const = 0;
};

// Stable sort of v by less; a large one sorts its two halves on two threads
// and merges them, which keeps it stable.
template <typename T, typename Less>
void ParallelStableSort(std::vector<T>& v, Less less) {
  if (v.size() < 50000) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::thread first([&] { std::stable_sort(v.begin(), middle, less); });
  std::stable_sort(middle, v.end(), less);
  first.join();
  std::inplace_merge(v.begin(), middle, v.end(), less);
}

// Stable sort of order by keys[order[i]].
template <typename Key>
void StableSortByKeys(std::vector<int>& order, const std::vector<Key>& keys, bool ascending) {
  if (ascending) ParallelStableSort(order, [&](int a, int b) { return keys[a] < keys[b]; });
  else ParallelStableSort(order, [&](int a, int b) { return keys[b] < keys[a]; });
}
