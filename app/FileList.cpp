// The file list: one row per file member of the current archive, its
// columns from the column configuration, and the totals in the status bar.
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "EntryRows.h"
#include "ListFormat.h"
#include "SettingsFile.h"
#include "SortGrid.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

namespace {

// The settings control with that name, when the configuration dialog has it.
template <typename T>
T* settingsControl(TF_Settings* settings, const QString& name) {
  // Returns null when the configuration dialog does not exist or has no child of that type and
  // name, so every caller tests the pointer.
  return settings ? settings->findChild<T*>(name) : nullptr;
}

// Clears the cells of row 1 and leaves the header and one empty row.
void clearToEmptyRow(TSortGrid* grid) {
  grid->setRowCount(2);
  for (int c = 0; c < grid->ColCount(); ++c) grid->setCells(c, 1, QString());
  // Tag -1 marks a row with no directory entry, so the entry lookups and row counts skip it.
  grid->setRowTag(1, -1);
  grid->FixedRows = 1;
}

}  // namespace

CellFormats TMainform::ListCellFormats() const {
  // Without the configuration dialog, the date and time formats stay as CellFormats constructs
  // them; the locale fields are always filled.
  CellFormats f;
  if (auto* date = settingsControl<QComboBox>(F_Settings, QStringLiteral("co_DateFormat")))
    f.dateFormat = date->currentText();
  if (auto* time = settingsControl<QComboBox>(F_Settings, QStringLiteral("co_Timeformat")))
    f.timeFormat = time->currentText();
  f.locale = localeFormats();
  return f;
}

void TMainform::FillArchiveGrid() { FillGridFromEntries(ZipEngine1->DirEntries()); }

void TMainform::FillGridFromEntries(const std::vector<ZipDirEntry>& entries) {
  // The totals are reset first so that every path out, including the empty one, reports the new
  // listing.
  ListedCount = 0;
  ListedBytes = 0;
  StringGrid1->setScrollBarsShown(false);
  if (entries.empty()) {
    clearToEmptyRow(StringGrid1);
    // An empty archive shows zero totals rather than those of the archive
    // listed before it.
    ShowPanelTotals();
    return;
  }
  // Row count and fixed rows are cut back to the header alone before the new source is attached.
  StringGrid1->FixedRows = 0;
  StringGrid1->setRowCount(1);
  // The grid formats the cells it paints, straight from the directory.
  auto rows = std::make_shared<EntryRows>(entries, ColumnDefs, StringGrid1->ColCount(), ListCellFormats());
  ListedCount = static_cast<qint64>(rows->count());
  ListedBytes = static_cast<qint64>(rows->bytes());
  if (rows->count() == 0) StringGrid1->setRows(GridRows(StringGrid1->ColCount()));
  else StringGrid1->setSource(std::move(rows));
  StringGrid1->FixedRows = 1;
  // Selects the whole of the first data row.
  StringGrid1->setSelection(GridRect{0, 1, StringGrid1->ColCount() - 1, 1});
  StringGrid1->setScrollBarsShown(true);
  // The selection is back on the first row: both panels follow the new rows.
  ShowPanelTotals();
}

// Leaves the header as the only row, not fixed; ApplyColumnLayout restores a data row and the
// fixed header.
void TMainform::ClearGrid() {
  StringGrid1->setRowCount(1);
  StringGrid1->FixedRows = 0;
}

void TMainform::ApplyColumnLayout() {
  // While muted, the width handler ignores the widths set here, so laying out columns neither
  // writes them back into the definitions nor saves the settings.
  ColumnEventsMuted = true;
  // A data row has to exist below the header for it to be fixed.
  if (StringGrid1->RowCount() < 2) StringGrid1->setRowCount(2);
  StringGrid1->FixedRows = 1;
  // The shown columns take the places 0, 1, 2, ... in the order of their
  // order numbers, so gaps or repeats in the numbers hide no column.
  const std::vector<ColumnDef> shown = ShownColumns(ColumnDefs);
  StringGrid1->setColCount(static_cast<int>(shown.size()));
  for (int c = 0; c < static_cast<int>(shown.size()); ++c) {
    StringGrid1->setCells(c, 0, shown[static_cast<size_t>(c)].caption);
    StringGrid1->setColWidths(c, shown[static_cast<size_t>(c)].width);
  }
  ColumnEventsMuted = false;
}

void TMainform::DefaultColumnGrid() {
  // This leaves ColumnEventsMuted set; DefaultColumnLayout clears it afterwards, so any other
  // caller must clear it too.
  ColumnEventsMuted = true;
  StringGrid1->setRowCount(2);
  StringGrid1->FixedRows = 1;
  StringGrid1->setColCount(5);
  const QStringList captions = {"Filename", "Packed", "Size", "Modified", "Path"};
  const int widths[] = {80, 84, 84, 100, 100};
  for (int c = 0; c < 5; ++c) {
    StringGrid1->setCells(c, 0, captions[c]);
    StringGrid1->setColWidths(c, widths[c]);
  }
  // The definitions are reset to match the five built-in columns just drawn.
  ColumnDefs = DefaultColumnDefs();
}

void TMainform::DefaultColumnLayout() {
  DefaultColumnGrid();
  // The configuration controls are found by caption, for example "ed_Size" for the width,
  // "ch_Size" for the check box and "la_Size" for the order.
  for (const QString& entry : ColumnDefs) {
    const ColumnDef d = *ParseColumnDef(entry);
    if (auto* ed = settingsControl<QLineEdit>(F_Settings, "ed_" + d.caption)) ed->setText(QString::number(d.width));
    if (auto* ch = settingsControl<QCheckBox>(F_Settings, "ch_" + d.caption)) ch->setChecked(d.visible);
    if (auto* la = settingsControl<QLabel>(F_Settings, "la_" + d.caption)) la->setText(QString::number(d.order));
  }
  // Unmuting before the width handler runs lets the grid's widths be copied into the definitions
  // and saved.
  ColumnEventsMuted = false;
  StringGrid1ColumnWidthsChanged();
}

void TMainform::ColumnWidthChanged(const QString& caption, int width) {
  SetColumnDefWidth(ColumnDefs, caption, width);
  if (auto* ed = settingsControl<QLineEdit>(F_Settings, "ed_" + caption)) ed->setText(QString::number(width));
}

void TMainform::StringGrid1ColumnWidthsChanged() {
  // Ignores changes made while the columns are being laid out.
  if (ColumnEventsMuted) return;
  for (int c = 0; c < StringGrid1->ColCount(); ++c) {
    const QString caption = StringGrid1->Cells(c, 0);
    // Only captions that ColumnKindOf recognises are written back.
    if (ColumnKindOf(caption)) ColumnWidthChanged(caption, StringGrid1->ColWidths(c));
  }
  if (F_Settings) SaveSettings(*F_Settings);
}

void TMainform::ShowListTotals() {
  Panel4->setText(
      TotalsText(QStringLiteral("Total "), static_cast<uint64_t>(ListedCount), static_cast<uint64_t>(ListedBytes)));
}

// Returns false and leaves the panel alone when no Size column is shown. Rows with an empty size
// cell are skipped, so " 100", "" and "250" count 2 rows and 350 bytes; a cell that does not parse
// still counts as a row but adds 0.
bool TMainform::ShowSelectionTotals(int top, int bottom) {
  int sizeColumn = -1;
  for (int c = 0; c < StringGrid1->ColCount() && sizeColumn < 0; ++c)
    if (StringGrid1->Cells(c, 0) == QLatin1String("Size")) sizeColumn = c;
  if (sizeColumn < 0) return false;
  SelectedCount = 0;
  SelectedBytes = 0;
  for (int r = top; r <= bottom; ++r) {
    const QString cell = StringGrid1->Cells(sizeColumn, r);
    if (cell.isEmpty()) continue;
    ++SelectedCount;
    SelectedBytes += static_cast<qint64>(cell.trimmed().toULongLong());
  }
  Panel3->setText(TotalsText(QStringLiteral("Selected "), static_cast<uint64_t>(SelectedCount),
                             static_cast<uint64_t>(SelectedBytes)));
  return true;
}

void TMainform::StringGrid1Click() {
  const GridRect r = StringGrid1->Selection();
  ShowSelectionTotals(r.Top, r.Bottom);
}

void TMainform::SelectAll2Click() {
  // Spans every data row, from row 1 to the last.
  const GridRect all{0, 1, StringGrid1->ColCount() - 1, StringGrid1->RowCount() - 1};
  StringGrid1->setSelection(all);
  ShowSelectionTotals(all.Top, all.Bottom);
}

void TMainform::DeselectAll2Click() {
  const GridRect first{0, 1, StringGrid1->ColCount() - 1, 1};
  StringGrid1->setSelection(first);
  ShowSelectionTotals(first.Top, first.Bottom);
}

// The row's tag is its index into the zip engine's directory entries, or -1 for a row without an
// entry.
int TMainform::entryIndexOfRow(int row) const { return StringGrid1->RowTag(row); }

QStringList TMainform::selectedEntryNames() const {
  QStringList names;
  const auto& entries = ZipEngine1->DirEntries();
  const GridRect r = StringGrid1->Selection();
  for (int row = r.Top; row <= r.Bottom; ++row) {
    const int i = entryIndexOfRow(row);
    // Tags outside the directory's range are skipped.
    if (i >= 0 && i < static_cast<int>(entries.size())) names << entries[static_cast<size_t>(i)].Name;
  }
  return names;
}

void TMainform::ApplyGridLooks(const QColor& header, const QColor& cells, bool vertLines, bool horzLines) {
  StringGrid1->setHeaderColor(header);
  StringGrid1->setCellColor(cells);
  StringGrid1->setFixedLines(vertLines, horzLines);
}

int TMainform::ListedRowCount() const {
  int rows = 0;
  for (int row = 1; row < StringGrid1->RowCount(); ++row)
    if (entryIndexOfRow(row) >= 0) ++rows;
  return rows;
}

int TMainform::SelectedRowCount() const {
  const GridRect r = StringGrid1->Selection();
  // Counts the rows spanned, including an empty row that has no entry.
  return r.Bottom - r.Top + 1;
}

// Top and bottom are zero-based data-row numbers: 0 means grid row 1. The totals use the selection
// as the grid holds it after it has been set.
void TMainform::SelectGridRows(int top, int bottom) {
  GridRect r = StringGrid1->Selection();
  r.Left = 0;
  r.Right = StringGrid1->ColCount() - 1;
  r.Top = top + 1;
  r.Bottom = bottom + 1;
  StringGrid1->setSelection(r);
  const GridRect now = StringGrid1->Selection();
  ShowSelectionTotals(now.Top, now.Bottom);
}

void TMainform::SelectMember(const QString& storedName) {
  const auto& entries = ZipEngine1->DirEntries();
  // The first row whose entry has that stored name is selected; when none matches, the selection
  // stays as it is.
  for (int row = 1; row < StringGrid1->RowCount(); ++row) {
    const int i = entryIndexOfRow(row);
    if (i >= 0 && i < static_cast<int>(entries.size()) && entries[static_cast<size_t>(i)].Name == storedName) {
      SelectGridRows(row - 1, row - 1);
      return;
    }
  }
}
