/*
 * Builds the modeless Find or Replace dialog. The replace field and buttons exist only when
 * withReplace is set. Buttons report through the OnFind and OnReplace callbacks, which are called
 * only if assigned. Callers read the search text and options through the getters. Cancel only
 * hides the dialog, so its text and options remain for the next Open.
 */
#include "FindReplace.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFindDialog::TFindDialog(QWidget* parent, bool withReplace) : QDialog(parent) {
  setObjectName(withReplace ? "ReplaceDialog1" : "FindDialog1");
  setWindowTitle(withReplace ? QStringLiteral("Replace") : QStringLiteral("Find"));
  setModal(false);
  auto* grid = new QGridLayout(this);
  auto* findLabel = new QLabel(QStringLiteral("Fi&nd what:"), this);
  grid->addWidget(findLabel, 0, 0);
  ed_Find = new QLineEdit(this);
  findLabel->setBuddy(ed_Find);
  ed_Find->setObjectName("ed_Find");
  grid->addWidget(ed_Find, 0, 1);
  // row is the first grid row below the text fields: 1 for Find, 2 for Replace. The two check
  // boxes take row and row+1.
  int row = 1;
  if (withReplace) {
    auto* replaceLabel = new QLabel(QStringLiteral("Re&place with:"), this);
    grid->addWidget(replaceLabel, 1, 0);
    ed_Replace = new QLineEdit(this);
    replaceLabel->setBuddy(ed_Replace);
    ed_Replace->setObjectName("ed_Replace");
    grid->addWidget(ed_Replace, 1, 1);
    row = 2;
  }
  cb_WholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
  cb_MatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
  grid->addWidget(cb_WholeWord, row, 0, 1, 2);
  grid->addWidget(cb_MatchCase, row + 1, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  bu_Find = new QPushButton(QStringLiteral("&Find Next"), this);
  // As the default button, Find Next is pressed by Enter in either text field.
  bu_Find->setDefault(true);
  buttons->addWidget(bu_Find);
  if (withReplace) {
    bu_Replace = new QPushButton(QStringLiteral("&Replace"), this);
    bu_ReplaceAll = new QPushButton(QStringLiteral("Replace &All"), this);
    buttons->addWidget(bu_Replace);
    buttons->addWidget(bu_ReplaceAll);
    connect(bu_Replace, &QPushButton::clicked, this, [this] {
      if (OnReplace) OnReplace(false);
    });
    connect(bu_ReplaceAll, &QPushButton::clicked, this, [this] {
      if (OnReplace) OnReplace(true);
    });
  }
  bu_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(bu_Cancel);
  buttons->addStretch();
  // The button column spans row+2 grid rows: 3 rows for Find, 4 for Replace, level with the fields
  // and both boxes.
  grid->addLayout(buttons, 0, 2, row + 2, 1);
  connect(bu_Find, &QPushButton::clicked, this, [this] {
    if (OnFind) OnFind();
  });
  connect(bu_Cancel, &QPushButton::clicked, this, &QDialog::hide);
}

QString TFindDialog::FindText() const { return ed_Find->text(); }
void TFindDialog::setFindText(const QString& t) { ed_Find->setText(t); }
// The Find dialog has no replace field and returns an empty string.
QString TFindDialog::ReplaceText() const { return ed_Replace ? ed_Replace->text() : QString(); }
bool TFindDialog::MatchCase() const { return cb_MatchCase->isChecked(); }
// isVisibleTo checks visibility relative to the dialog, so a box hidden by ResetOptions reads as
// off even while the dialog itself is hidden.
bool TFindDialog::WholeWord() const { return cb_WholeWord->isVisibleTo(this) && cb_WholeWord->isChecked(); }

void TFindDialog::Open() {
  show();
  raise();
  activateWindow();
  ed_Find->setFocus();
  // Selecting the old text lets the next keystroke replace it.
  ed_Find->selectAll();
}

void TFindDialog::ResetOptions(bool hideWholeWord) {
  cb_MatchCase->setChecked(false);
  cb_WholeWord->setChecked(false);
  cb_WholeWord->setVisible(!hideWholeWord);
}
