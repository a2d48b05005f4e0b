// Fills the main window's file list from a directory of 100,000 members and
// sorts it by every column, checking each order as it times it. Prints the
// milliseconds of each step and the peak memory of the whole program.
// Given a ZIP archive instead of a count, it opens that archive in the
// window as the Open command does (read the directory, fill the grid, show
// the totals) and times that as "open".
//
//   QT_QPA_PLATFORM=offscreen build/bin/grid_bench [members | ARCHIVE.zip]
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

#include "RowOrder.h"
#include "ListFormat.h"
#include "LocaleFormats.h"
#include "SortGrid.h"
#include "Utils.h"
#include "MainWindow.h"

namespace {

std::vector<ZipDirEntry> makeDirectory(int count) {
  QRandomGenerator rng(20010305);
  std::vector<ZipDirEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  const QStringList folders = {"", "src/", "src/app/", "docs/", "docs/images/", "lib/x86_64/", "share/locale/de/"};
  for (int i = 0; i < count; ++i) {
    ZipDirEntry e;
    e.Name = folders[i % folders.size()] + QStringLiteral("file_%1_%2.dat").arg(rng.bounded(1000000)).arg(i);
    e.UnpackedSize = rng.bounded(1u << 24);
    e.PackedSize = e.UnpackedSize ? rng.bounded(quint32(e.UnpackedSize)) : 0;
    const uint32_t year = 1990 + rng.bounded(30), month = 1 + rng.bounded(12), day = 1 + rng.bounded(28);
    const uint32_t hour = rng.bounded(24), minute = rng.bounded(60), second = rng.bounded(30);
    e.DosDateTime = ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | second;
    entries.push_back(std::move(e));
  }
  return entries;
}

long peakMemoryMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// True when the column is in order for its kind.
bool inOrder(const TSortGrid& grid, int col, bool ascending, const LocaleFormats& f) {
  std::vector<QString> cells;
  for (int r = 1; r < grid.RowCount(); ++r) cells.push_back(grid.Cells(col, r));
  const std::vector<int> order = SortedOrder(std::vector<QStringView>(cells.begin(), cells.end()), ascending, f);
  for (size_t i = 0; i < order.size(); ++i)
    if (cells[static_cast<size_t>(order[i])] != cells[i]) return false;  // sorting again moves nothing
  return true;
}

const char* kindName(SortKind k) {
  switch (k) {
    case SortKind::Numeric: return "numeric";
    case SortKind::DateTime: return "date-time";
    case SortKind::Time: return "time";
    case SortKind::Text: return "text";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString archive = argc > 1 && QFileInfo(QString::fromLocal8Bit(argv[1])).isFile()
                              ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()
                              : QString();
  int count = argc > 1 && archive.isEmpty() ? std::atoi(argv[1]) : 100000;
  setAppFolder(QDir::tempPath() + QStringLiteral("/"));
  LocaleFormats formats;  // the default Modified cells read back as dates
  formats.dateSeparator = '/';
  formats.dateOrder = LocaleFormats::DateOrder::YMD;
  installLocaleFormats(&formats);

  const std::vector<ZipDirEntry> entries = archive.isEmpty() ? makeDirectory(count) : std::vector<ZipDirEntry>();
  TMainform form;
  form.ColumnDefs = {"1=Filename;True;80",  "2=Packed;True;84", "3=Size;True;84",
                     "4=Modified;True;100", "5=Path;True;100",  "6=Ratio;True;30"};
  form.ApplyColumnLayout();
  form.FormShow();
  form.show();
  QApplication::processEvents();

  QElapsedTimer t;
  t.start();
  if (archive.isEmpty()) {
    form.FillGridFromEntries(entries);
  } else {
    form.ZipEngine1->Unattended = true;
    form.OpenZipArchive(archive);  // reads the directory; its update fills the grid and the totals
  }
  QApplication::processEvents();
  const qint64 fillMs = t.elapsed();
  if (!archive.isEmpty()) count = static_cast<int>(form.ZipEngine1->DirEntries().size());
  bool ok = form.StringGrid1->RowCount() == count + 1;
  std::printf("members %d\n%s %lld ms (%s)\n", count, archive.isEmpty() ? "fill" : "open",
              static_cast<long long>(fillMs), qPrintable(form.Panel4->text()));

  // The timed sorts come first, so that the peak memory is the program's
  // own; every order is then checked by sorting again.
  TSortGrid* grid = form.StringGrid1;
  for (int col = 0; col < grid->ColCount(); ++col) {
    for (bool ascending : {true, false}) {
      t.restart();
      grid->SortByColumn(col, ascending);
      QApplication::processEvents();
      const qint64 ms = t.elapsed();
      std::vector<QString> keep;
      for (int r = 1; r < std::min(grid->RowCount(), 2000); ++r) keep.push_back(grid->Cells(col, r));
      const SortKind kind = ChooseSortKind(std::vector<QStringView>(keep.begin(), keep.end()), formats);
      std::printf("sort %-8s %-10s %-4s %lld ms\n", qPrintable(grid->Cells(col, 0)), kindName(kind),
                  ascending ? "asc" : "desc", static_cast<long long>(ms));
    }
  }
  t.restart();
  form.SelectAll2Click();
  std::printf("select all %lld ms (%s)\n", static_cast<long long>(t.elapsed()), qPrintable(form.Panel3->text()));
  std::printf("peak memory %ld MB\n", peakMemoryMB());
  for (int col = 0; col < grid->ColCount(); ++col) {
    for (bool ascending : {true, false}) {
      grid->SortByColumn(col, ascending);
      if (!inOrder(*grid, col, ascending, formats)) {
        std::printf("%s %s NOT SORTED\n", qPrintable(grid->Cells(col, 0)), ascending ? "asc" : "desc");
        ok = false;
      }
    }
  }
  std::printf("orders checked: %s\n", ok ? "all sorted" : "FAILED");
  return ok ? 0 : 1;
}
