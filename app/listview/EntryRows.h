#pragma once
// The file list's rows straight from a directory: one row per file member,
// folder entries left out, each cell formatted only when it is shown, and
// sorting on the sizes, date-time words and names themselves.
#include <memory>
#include <optional>

#include "GridSource.h"
#include "ListFormat.h"

class EntryRows : public GridSource {
 public:
  // The shown columns of defs, placed as ShownColumns places them, decide
  // which value goes to which grid column; columns past columnCount are left
  // out. Tags are directory indexes.
  EntryRows(const std::vector<ZipDirEntry>& entries, const QStringList& defs, int columnCount,
            const CellFormats& formats);

  size_t rowCount() const override { return rows_.size(); }
  QString cell(size_t row, int col) const override;
  int tag(size_t row) const override { return rows_[row].tag; }
  std::vector<int> sortedOrder(const std::vector<int>& current, int col, bool ascending) const override;

  uint64_t count() const { return rows_.size(); }
  uint64_t bytes() const { return bytes_; }
  // The unpacked size of a row, for the selection totals.
  uint64_t size(size_t row) const { return rows_[row].unpacked; }

 private:
  struct Row {
    QString name;  // shares the directory's text
    uint64_t packed = 0, unpacked = 0;
    uint32_t dos = 0;
    int tag = -1;
  };
  std::optional<ColumnKind> kindOf(int col) const;
  // The moments the Modified cells read as, one per row, made from the texts
  // of the distinct dates and times; empty when the cells would not all read
  // as date-times that way.
  std::optional<std::vector<qint64>> modifiedMoments() const;
  QStringView fileName(const Row& r) const;
  QStringView folder(const Row& r) const;
  std::vector<Row> rows_;
  std::vector<std::optional<ColumnKind>> columns_;
  CellFormats formats_;
  uint64_t bytes_ = 0;
};
