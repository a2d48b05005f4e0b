/*
 * Builds the result dialog over a TF_Search and reads everything from it: its Results, the walk's
 * Skipped list, its settings and its mode. The constructor shows Open only in archive searches and
 * Add only in file searches, then fills the grid at once through FormShow. Each grid row carries
 * the index of its entry in Results as a tag, and ResultOfRow turns a row back into that index. A
 * button that succeeds sets CloseAfterResult on the search window before accepting, so that window
 * closes too once this one returns.
 */
#include "SearchResultWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "SortGrid.h"
#include "SearchWindow.h"

TF_Result::TF_Result(TF_Search* search) : QDialog(search), search_(search) {
  setObjectName("F_Result");
  setWindowTitle(QStringLiteral(" "));
  auto* heading = new QLabel(QStringLiteral("Search result"), this);
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
  la_Result = new QLabel(this);
  la_Result->setObjectName("la_Result");
  StringGrid1 = new TSortGrid(this);
  StringGrid1->setObjectName("StringGrid1");
  la_Skipped = new QLabel(QStringLiteral("Folders that could not be searched:"), this);
  la_Skipped->setObjectName("la_Skipped");
  lb_Skipped = new QListWidget(this);
  lb_Skipped->setObjectName("lb_Skipped");
  lb_Skipped->setMaximumHeight(90);
  bu_Open = new QPushButton(QStringLiteral("&Open zipfile"), this);
  bu_Open->setObjectName("bu_Open");
  bu_Files = new QPushButton(QStringLiteral("Add file(s) to archive"), this);
  bu_Files->setObjectName("bu_Files");
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setObjectName("bu_Close");
  const bool archives = search->SearchMode() == TF_Search::ArchiveSearch;
  bu_Open->setVisible(archives);
  bu_Files->setVisible(!archives);
  // No button becomes the default one on focus, so Enter presses none of them.
  for (QPushButton* b : {bu_Open, bu_Files, bu_Close}) b->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(bu_Open);
  buttons->addWidget(bu_Files);
  buttons->addStretch(1);
  buttons->addWidget(bu_Close);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(heading);
  outer->addWidget(la_Result);
  outer->addWidget(StringGrid1, 1);
  outer->addWidget(la_Skipped);
  outer->addWidget(lb_Skipped);
  outer->addLayout(buttons);
  resize(460, 320);

  connect(bu_Open, &QPushButton::clicked, this, &TF_Result::bu_OpenClick);
  connect(bu_Files, &QPushButton::clicked, this, &TF_Result::bu_FilesClick);
  connect(bu_Close, &QPushButton::clicked, this, &QDialog::reject);
  connect(StringGrid1, &TSortGrid::DblClick, this, &TF_Result::StringGrid1DblClick);
  FormShow();
}

void TF_Result::FormShow() {
  const auto& results = search_->Results;
  la_Result->setText(QString::number(results.size()) + QStringLiteral(" files matching ") + search_->ed_file->text() +
                     QStringLiteral(" found"));
  StringGrid1->setColCount(3);
  const char* captions[] = {"File Name", "Date/Time", "Size"};
  const int widths[] = {250, 84, 84};
  // Row 0 holds the captions, and at least one data row stays even with no result: 0 results give
  // 2 rows, 5 results give 6.
  StringGrid1->setRowCount(std::max<int>(2, static_cast<int>(results.size()) + 1));
  for (int c = 0; c < 3; ++c) {
    StringGrid1->setCells(c, 0, QString::fromLatin1(captions[c]));
    StringGrid1->setColWidths(c, widths[c]);
  }
  const QLocale locale = QLocale::system();
  for (int i = 0; i < static_cast<int>(results.size()); ++i) {
    StringGrid1->setCells(0, i + 1, results[i].path);
    StringGrid1->setCells(1, i + 1, locale.toString(results[i].modified.date(), QLocale::ShortFormat));
    StringGrid1->setCells(2, i + 1, QString::number(results[i].size));
    // The tag lets ResultOfRow find the result from the row's tag instead of from its row number.
    StringGrid1->setRowTag(i + 1, i);
  }
  lb_Skipped->clear();
  for (const SkippedFolder& f : search_->DirNav.Skipped) lb_Skipped->addItem(f.path + QStringLiteral(": ") + f.reason);
  // The skipped list and its label appear only when the walk skipped a folder.
  la_Skipped->setVisible(lb_Skipped->count() > 0);
  lb_Skipped->setVisible(lb_Skipped->count() > 0);
  const SearchSettings& s = search_->Settings();
  if (s.headerColor.isValid()) StringGrid1->setHeaderColor(s.headerColor);
  if (s.windowColor.isValid()) StringGrid1->setCellColor(s.windowColor);
}

int TF_Result::ResultOfRow(int row) const {
  const int tag = StringGrid1->RowTag(row);
  // A tag outside 0 to Results.size()-1 means the row shows no result, and gives -1.
  return tag >= 0 && tag < static_cast<int>(search_->Results.size()) ? tag : -1;
}

void TF_Result::bu_OpenClick() {
  const int found = ResultOfRow(StringGrid1->Selection().Top);
  // There is nothing to open when row 1 shows no result or when the selected row shows none.
  if (ResultOfRow(1) < 0 || found < 0) return;
  // When the handler is unset or returns false, both windows stay open.
  if (!search_->OnOpenArchive || !search_->OnOpenArchive(search_->Results[found].path)) return;
  search_->CloseAfterResult = true;
  accept();
}

void TF_Result::StringGrid1DblClick() {
  // In file searches a double click does nothing here.
  if (search_->SearchMode() == TF_Search::ArchiveSearch) bu_OpenClick();
}

void TF_Result::bu_FilesClick() {
  if (ResultOfRow(1) < 0) return;
  const GridRect sel = StringGrid1->Selection();
  QStringList paths;
  // Walks the selection's rows from Top to Bottom and skips any row that shows no result.
  for (int row = sel.Top; row <= sel.Bottom; ++row)
    if (const int found = ResultOfRow(row); found >= 0) paths << search_->Results[found].path;
  if (paths.isEmpty()) return;
  // Both dialogs are accepted before OnAddFiles is raised, so the handler runs after both have
  // closed.
  search_->CloseAfterResult = true;
  accept();
  search_->accept();
  if (search_->OnAddFiles) search_->OnAddFiles(paths);
}
