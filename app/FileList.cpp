// The file list: one row per file member of the current archive.
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include "mainunit.h"

namespace {
const QStringList kColumns = {"Filename", "Size", "Packed", "Modified", "Path"};

QString modifiedText(uint32_t dos) {
  const int sec = (dos & 0x1F) * 2, min = (dos >> 5) & 0x3F, hour = (dos >> 11) & 0x1F;
  const int day = (dos >> 16) & 0x1F, month = (dos >> 21) & 0x0F, year = 1980 + ((dos >> 25) & 0x7F);
  const QDateTime t(QDate(year, month, day), QTime(hour, min, sec));
  return t.isValid() ? t.toString(QStringLiteral("yyyy/MM/dd hh:mm")) : QStringLiteral("Unknown");
}
}  // namespace

void TMainform::ClearGrid() {
  StringGrid1->clearContents();
  StringGrid1->setRowCount(0);
  ListedCount = ListedBytes = SelectedCount = SelectedBytes = 0;
}

void TMainform::ApplyColumnLayout() {
  StringGrid1->setColumnCount(kColumns.size());
  StringGrid1->setHorizontalHeaderLabels(kColumns);
}

void TMainform::FillArchiveGrid() {
  ClearGrid();
  ApplyColumnLayout();
  const auto& entries = ZipEngine1->DirEntries();
  int row = 0;
  StringGrid1->setRowCount(static_cast<int>(ZipEngine1->EntryCount()));
  for (int i = 0; i < ZipEngine1->EntryCount(); ++i) {
    const ZipDirEntry& e = entries[i];
    if (e.Name.endsWith('/')) continue;  // folders are not listed
    const int slash = e.Name.lastIndexOf('/');
    const QString cells[] = {e.Name.mid(slash + 1), QString::number(e.UnpackedSize), QString::number(e.PackedSize),
                             modifiedText(e.DosDateTime), slash < 0 ? QString() : e.Name.left(slash)};
    for (int c = 0; c < 5; ++c) StringGrid1->setItem(row, c, new QTableWidgetItem(cells[c]));
    ++row;
    ++ListedCount;
    ListedBytes += e.UnpackedSize;
  }
  StringGrid1->setRowCount(row);
  ShowListTotals();
}

void TMainform::ShowListTotals() {
  Panel3->setText(QStringLiteral("Total %1 file(s) %2 byte(s)").arg(ListedCount).arg(ListedBytes));
}

void TMainform::DefaultColumnLayout() { ApplyColumnLayout(); }

void TMainform::ApplyGridLooks(const QColor& header, const QColor& cells, bool vertLines, bool horzLines) {
  Q_UNUSED(header);
  Q_UNUSED(cells);
  StringGrid1->setShowGrid(vertLines || horzLines);
}
