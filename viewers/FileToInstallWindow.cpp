/*
 * Shows the candidate file names in a one-column grid: row 0 is the "Filename" header and
 * candidate i sits in row i+1. Double-click, Enter or Return copies the selected row's name into
 * Chosen and accepts. Escape or Close rejects and leaves Chosen empty. The event filter handles
 * these keys while the grid has focus; keyPressEvent handles them elsewhere in the dialog.
 */
#include "FileToInstallWindow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "SortGrid.h"

TF_FileToInstall::TF_FileToInstall(QWidget* parent, const QStringList& candidates, const QColor& headerColor,
                                   const QColor& windowColor)
    : QDialog(parent) {
  setObjectName("F_FileToInstall");
  setWindowTitle(QStringLiteral(" "));
  setStyleSheet(QStringLiteral("TF_FileToInstall { background: black; }"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(1, 1, 1, 1);
  auto* title = new QLabel(QStringLiteral("Choose installfile"), this);
  title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; padding: 4px;"));
  v->addWidget(title);
  StringGrid1 = new TSortGrid(this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setToolTip(QStringLiteral("Double-Click to select install file"));
  // Without this filter the grid would consume Return and Escape itself, and the dialog would
  // never see them.
  StringGrid1->installEventFilter(this);
  v->addWidget(StringGrid1, 1);
  auto* buttons = new QHBoxLayout;
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setObjectName("bu_Close");
  bu_Close->setToolTip(QStringLiteral("Abort search"));
  bu_Close->setFlat(true);
  // Not auto-default, so Enter does not press Close; keyPressEvent routes Enter to the choice
  // instead.
  bu_Close->setAutoDefault(false);
  bu_Close->setStyleSheet(QStringLiteral("color: white;"));
  buttons->addWidget(bu_Close);
  buttons->addStretch();
  v->addLayout(buttons);
  resize(242, 244);
  connect(bu_Close, &QPushButton::clicked, this, &TF_FileToInstall::BitBtn1Click);
  connect(StringGrid1, &TSortGrid::DblClick, this, &TF_FileToInstall::StringGrid1DblClick);
  FormCreate(candidates, headerColor, windowColor);
}

void TF_FileToInstall::FormCreate(const QStringList& candidates, const QColor& headerColor, const QColor& windowColor) {
  StringGrid1->setColCount(1);
  // One row more than there are candidates, for the header row.
  StringGrid1->setRowCount(static_cast<int>(candidates.size()) + 1);
  StringGrid1->setCells(0, 0, QStringLiteral("Filename"));
  StringGrid1->setColWidths(0, 240);
  for (int i = 0; i < candidates.size(); ++i) StringGrid1->setCells(0, i + 1, candidates[i]);
  if (headerColor.isValid()) StringGrid1->setHeaderColor(headerColor);
  if (windowColor.isValid()) StringGrid1->setCellColor(windowColor);
  StringGrid1->setSelection(GridRect{0, 1, 0, 1});
}

void TF_FileToInstall::StringGrid1DblClick() {
  const int row = StringGrid1->Selection().Top;
  // The header row and out-of-range rows are ignored. With no candidates RowCount is 1, so no row
  // passes and the dialog stays open.
  if (row < 1 || row >= StringGrid1->RowCount()) return;
  Chosen = StringGrid1->Cells(0, row);
  accept();
}

bool TF_FileToInstall::eventFilter(QObject* watched, QEvent* e) {
  if (watched == StringGrid1 && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      StringGrid1DblClick();
      // Returning true keeps the key from reaching the grid after the dialog has acted on it.
      return true;
    }
    if (key == Qt::Key_Escape) {
      BitBtn1Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TF_FileToInstall::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    BitBtn1Click();
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    StringGrid1DblClick();
    return;
  }
  QDialog::keyPressEvent(e);
}
