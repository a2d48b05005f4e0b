/*
 * Builds the favourites dialog in code: a title strip, a four-column TSortGrid, Remove and Close
 * buttons, and a status bar. The rows come from the main window's Favorites list, each row tagged
 * with its favourite's index. A click shows the full path in the status bar. A double click or
 * Enter opens the archive through the main window and accepts the dialog. Remove edits the main
 * window's list, saves and reloads it, then refills the grid. The dialog keeps no favourites of
 * its own, only main_.
 */
#include "FavoritesWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "Prompts.h"
#include "SortGrid.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

TF_Favorites::TF_Favorites(TMainform* main) : QDialog(main), main_(main) {
  setObjectName("F_Favorites");
  setWindowTitle(QStringLiteral(" "));
  setStyleSheet(QStringLiteral("TF_Favorites { background: black; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  Panel1 = new QFrame(this);
  Panel1->setStyleSheet(QStringLiteral("background: #404040;"));
  auto* title = new QLabel(QStringLiteral("Favorites"), Panel1);
  title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; padding: 4px;"));
  auto* titleLayout = new QHBoxLayout(Panel1);
  titleLayout->setContentsMargins(2, 2, 2, 2);
  titleLayout->addWidget(title);
  outer->addWidget(Panel1);

  StringGrid1 = new TSortGrid(this);
  StringGrid1->setFrameShape(QFrame::NoFrame);
  StringGrid1->setToolTip(QStringLiteral("Double-Click to open the selected zipfile"));
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(11);
  StringGrid1->setFont(f);
  // The filter catches Enter in the grid so that it opens the favourite instead of reaching a
  // dialog button.
  StringGrid1->installEventFilter(this);
  outer->addWidget(StringGrid1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(6, 4, 6, 4);
  bu_Delete = new QPushButton(QStringLiteral("Remove"), this);
  bu_Delete->setToolTip(QStringLiteral("Remove selected file(s)"));
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setToolTip(QStringLiteral("Abort search"));
  for (QPushButton* b : {bu_Delete, bu_Close}) {
    b->setFlat(true);
    // With autoDefault off, Enter never presses Remove or Close by accident.
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("color: white;"));
    buttons->addWidget(b);
  }
  buttons->addStretch();
  outer->addLayout(buttons);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setStyleSheet(QStringLiteral("background: palette(window);"));
  outer->addWidget(StatusBar1);
  resize(296, 263);

  connect(bu_Delete, &QPushButton::clicked, this, &TF_Favorites::bu_DeleteClick);
  connect(bu_Close, &QPushButton::clicked, this, &TF_Favorites::BitBtn1Click);
  connect(StringGrid1, &TSortGrid::Click, this, &TF_Favorites::StringGrid1Click);
  connect(StringGrid1, &TSortGrid::DblClick, this, &TF_Favorites::StringGrid1DblClick);
  // FormCreate runs last because it needs the grid that was just built.
  FormCreate();
}

void TF_Favorites::FormCreate() {
  StringGrid1->setColCount(4);
  // Row 0 holds the captions; the fourth column is a blank filler.
  const char* captions[] = {"Zip archive", "Date/Time", "Size", ""};
  const int widths[] = {100, 70, 60, 64};
  for (int c = 0; c < 4; ++c) {
    StringGrid1->setCells(c, 0, QString::fromLatin1(captions[c]));
    StringGrid1->setColWidths(c, widths[c]);
  }
  // Colours are taken only when a settings dialog exists; otherwise the grid keeps its own.
  if (main_->F_Settings) {
    StringGrid1->setHeaderColor(main_->F_Settings->pa_HeaderColor->color());
    StringGrid1->setCellColor(main_->F_Settings->pa_WindowColor->color());
  }
  FillFavoritesGrid();
}

void TF_Favorites::FillFavoritesGrid() {
  const QStringList& favs = main_->Favorites;
  // One header row plus one row per favourite, but at least 2: no favourites gives 2 rows, three
  // favourites give 4.
  StringGrid1->setRowCount(std::max<int>(2, static_cast<int>(favs.size()) + 1));
  if (favs.isEmpty()) {
    for (int c = 0; c < 4; ++c) StringGrid1->setCells(c, 1, QString());
    // The tag -1 makes selectedFavorite return -1 for the blank row.
    StringGrid1->setRowTag(1, -1);
  }
  for (int i = 0; i < favs.size(); ++i) {
    const FavoriteLine fav = ParseFavoriteLine(favs[i]);
    // A path with no slash gives -1, and mid(0) shows the whole path.
    const int slash = fav.path.lastIndexOf('/');
    StringGrid1->setCells(0, i + 1, fav.path.mid(slash + 1));
    StringGrid1->setCells(1, i + 1, fav.date);
    StringGrid1->setCells(2, i + 1, fav.size);
    StringGrid1->setCells(3, i + 1, QString());
    StringGrid1->setRowTag(i + 1, i);
  }
  // This selects the first data row across all four columns, so a click or Enter right away acts
  // on it.
  StringGrid1->setSelection(GridRect{0, 1, 3, 1});
}

int TF_Favorites::selectedFavorite() const {
  if (main_->Favorites.isEmpty()) return -1;
  const int tag = StringGrid1->RowTag(StringGrid1->Selection().Top);
  // The range check also guards against a tag left over from a list that has since shrunk.
  return tag >= 0 && tag < main_->Favorites.size() ? tag : -1;
}

void TF_Favorites::StringGrid1Click() {
  const int i = selectedFavorite();
  if (i >= 0) StatusBar1->showMessage(ParseFavoriteLine(main_->Favorites[i]).path);
}

void TF_Favorites::StringGrid1DblClick() {
  const int i = selectedFavorite();
  if (i < 0) return;
  const QString path = ParseFavoriteLine(main_->Favorites[i]).path;
  // Opening a file that is gone would show an empty list as if it were a
  // new archive; say so instead and offer to drop the favourite.
  if (!QFileInfo::exists(path)) {
    const int answer = tovrik::prompts().message(
        tovrik::PromptKind::Confirmation, QString(),
        QStringLiteral("The archive ") + path + QStringLiteral(" no longer exists.\n\nRemove it from your favorites?"),
        tovrik::BtnYes | tovrik::BtnNo);
    // The selection is still on this row, so the Remove handler drops this very favourite.
    if (answer == tovrik::BtnYes) bu_DeleteClick();
    return;
  }
  main_->OpenFavorite(path);
  accept();
}

void TF_Favorites::bu_DeleteClick() {
  const int i = selectedFavorite();
  if (i < 0) return;
  main_->Favorites.removeAt(i);
  // Saving and then reloading before refilling makes the grid show the list as it was stored.
  main_->SaveFavorites();
  main_->LoadFavorites();
  FillFavoritesGrid();
}

bool TF_Favorites::eventFilter(QObject* watched, QEvent* e) {
  if (watched == StringGrid1 && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      StringGrid1DblClick();
      // Returning true consumes the key, so QDialog does not act on Enter as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TF_Favorites::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape takes the same path as Close, which rejects the dialog.
    BitBtn1Click();
    return;
  }
  QDialog::keyPressEvent(e);
}
