/*
 * Runs a file search from a dialog. Start checks the pattern, walks the start folder with DirNav
 * on the calling thread, and then shows the result window modally. The walk reports each folder
 * through OnRecurse to DirnavRecurse, which pumps events, so Abort, Esc or the close box can run
 * inside Walk and stop it through DirNav.Abort and StopFlag. Running marks a walk in progress: it
 * makes Start ignore repeat clicks and makes the Close button abort instead.
 */
#include "SearchWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Prompts.h"
#include "SearchResultWindow.h"
#include "Utils.h"

using tovrik::prompts;

TF_Search::TF_Search(QWidget* parent, Mode mode, const SearchSettings& settings, std::function<int(QDialog*)> runModal)
    : QDialog(parent), mode_(mode), settings_(settings), runModal_(std::move(runModal)) {
  setObjectName("F_Search");
  setWindowTitle(mode == ArchiveSearch ? QStringLiteral("Search for archive(s)")
                                       : QStringLiteral("Search for file(s)"));
  auto* heading = new QLabel(QStringLiteral("Search"), this);
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
  ed_Startin = new QLineEdit(AddBackslash(QDir::homePath()), this);
  ed_Startin->setObjectName("ed_Startin");
  ed_Startin->setMinimumWidth(280);
  ed_file = new QLineEdit(this);
  ed_file->setObjectName("ed_file");
  ch_Recursive = new QCheckBox(QStringLiteral("Recursive"), this);
  ch_Recursive->setObjectName("ch_Recursive");
  ch_Recursive->setChecked(true);
  bu_Start = new QPushButton(QStringLiteral("&Start"), this);
  bu_Start->setObjectName("bu_Start");
  bu_Abort = new QPushButton(QStringLiteral("&Close"), this);
  bu_Abort->setObjectName("bu_Abort");
  bu_Abort->setCursor(Qt::ArrowCursor);
  for (QPushButton* b : {bu_Start, bu_Abort}) b->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Start search in:"), ed_Startin);
  form->addRow(QStringLiteral("Search for:"), ed_file);
  form->addRow(QString(), ch_Recursive);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bu_Start);
  buttons->addWidget(bu_Abort);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(heading);
  outer->addLayout(form);
  outer->addLayout(buttons);

  // During the walk, these per-folder callbacks are where the window handles events.
  DirNav.OnRecurse = [this](TDirNavigator*, const QString& folder) { DirnavRecurse(folder); };
  connect(bu_Start, &QPushButton::clicked, this, &TF_Search::bu_StartClick);
  connect(bu_Abort, &QPushButton::clicked, this, &TF_Search::bu_AbortClick);
}

void TF_Search::DirnavRecurse(const QString& folder) {
  // Once per folder: the window repaints and an Abort or Esc takes effect.
  QCoreApplication::processEvents();
  setWindowTitle(folder);
}

void TF_Search::bu_StartClick() {
  if (Running) return;
  const QString pattern = ed_file->text();
  if (pattern.isEmpty()) {
    prompts().error(QStringLiteral("You must enter a Search pattern first!"));
    return;
  }
  if (const QString bad = CheckSearchPattern(pattern); !bad.isEmpty()) {
    prompts().error(bad);
    return;
  }
  Running = true;
  // Clears the abort flag left by an earlier walk; Walk appends to Results, so they are emptied
  // first.
  DirNav.Reset();
  Results.clear();
  // "&Abort" before the first yield, so an early click finds it there.
  bu_Abort->setText(QStringLiteral("&Abort"));
  setCursor(Qt::WaitCursor);
  QCoreApplication::processEvents();
  repaint();
  // The pattern goes as UTF-8, the bytes MatchWildcard works on.
  const bool ok = DirNav.Walk(ed_Startin->text(), ch_Recursive->isChecked(), pattern.toUtf8(), Results);
  // An abort during the walk has already reset the cursor, title and button, so the partial
  // results are dropped without a result window.
  if (StopFlag) {
    StopFlag = false;
    return;
  }
  Running = false;
  unsetCursor();
  setWindowTitle(QString());
  bu_Abort->setText(QStringLiteral("&Close"));
  if (!ok) {
    prompts().error(DirNav.Error);
    return;
  }
  TF_Result result(this);
  if (runModal_) runModal_(&result);
  else result.exec();
  // The result window sets this after it opened an archive or added files; otherwise this window
  // stays open for another search.
  if (CloseAfterResult) accept();
}

void TF_Search::bu_AbortClick() {
  if (!Running) {
    reject();
    return;
  }
  // StopFlag tells the Start handler, still inside Walk below this call, to return without showing
  // results.
  StopFlag = true;
  unsetCursor();
  setWindowTitle(QString());
  DirNav.Abort();
  Running = false;
  bu_Abort->setText(QStringLiteral("&Close"));
}

void TF_Search::reject() {
  // Esc or the close box during a walk stops it as well.
  if (Running) bu_AbortClick();
  QDialog::reject();
}
