// Operation feedback in the status bar: the running operation's name, the
// file being processed with a progress bar, and the cancel button; and the
// lock that keeps other commands out while the engine works.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include "Prompts.h"
#include "SortGrid.h"
#include "MainWindow.h"

namespace {
constexpr int64_t kProgressStep = 32768;  // bytes per step of the bar
// The totals panel must hold the progress bar and the cancel button.
constexpr int kOperationPanelWidth = 280;

int ProgressStepsFor(int64_t fileSize) {
  const int64_t q = fileSize / kProgressStep;
  return q > 1 ? static_cast<int>(std::min<int64_t>(q, INT32_MAX)) : 1;
}
}  // namespace

void TMainform::ResetProgressBar() {
  ProgressBar1->setRange(1, 10);
  ProgressBar1->setValue(1);
  progressBytes_ = 0;
}

void TMainform::ZipEngine1Progress(TZipEngine*, ProgressType ProgrType, const QString& Filename, int64_t FileSize) {
  switch (ProgrType) {
    case ProgFileBegin: {
      const int slash = std::max(Filename.lastIndexOf('/'), Filename.lastIndexOf('\\'));
      Panel4->setText(Filename.mid(slash + 1));
      ResetProgressBar();
      ProgressBar1->setMaximum(ProgressStepsFor(FileSize));
      break;
    }
    case ProgBytes: {
      // One step per 32768 bytes done, whatever size the blocks come in.
      progressBytes_ += std::max<int64_t>(FileSize, 0);
      const int64_t position = ProgressBar1->minimum() + progressBytes_ / kProgressStep;
      ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(position, ProgressBar1->maximum())));
      break;
    }
    case ProgBatchEnd: ResetProgressBar(); break;
    default: break;  // file count and byte total are not shown
  }
  QCoreApplication::processEvents();
}

void TMainform::ZipEngine1Message(TZipEngine*, int ErrCode, const QString& Message) {
  // After the user chose to quit, the report of the cancel is not news.
  if (ErrCode > 0 && !quitPending_)
    tovrik::prompts().message(tovrik::PromptKind::Warning, QString(),
                              QStringLiteral("Error message from DLL: ") + Message, tovrik::BtnOk);
}

void TMainform::CancelButClick() {
  if (CancelButTag != 0) {
    CancelButTag = 0;
  } else if (RarMode) {
    rar->Stop = true;
  } else if (ZipEngine1->ZipBusy() || ZipEngine1->UnzipBusy()) {
    ZipEngine1->Cancel = true;
  }
}

void TMainform::BeginOperation(const QString& name, bool showProgress) {
  if (!operationRunning_) {
    operationRunning_ = true;
    LockCommands();
  }
  Panel3->setText(name);
  if (showProgress) {
    Panel4->setMinimumWidth(kOperationPanelWidth);
    ProgressBar1->show();
    CancelBut->show();
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

// The engine is done once the progress is hidden: the commands come back and
// the totals panel shows the archive again, also under a message box that
// reports the result.
void TMainform::HideProgress() {
  ProgressBar1->hide();
  CancelBut->hide();
  if (!operationRunning_) return;
  operationRunning_ = false;
  UnlockCommands();
  Panel4->setMinimumWidth(1);
  ShowListTotals();
  if (quitPending_) QTimer::singleShot(0, this, &TMainform::CloseWhenIdle);
}

void TMainform::EndOperation() {
  HideProgress();
  QApplication::restoreOverrideCursor();
  Panel3->clear();
  ShowPanelTotals();
}

void TMainform::CloseWhenIdle() {
  // A message box the command shows after its operation comes first.
  if (OperationRunning() || QApplication::activeModalWidget()) {
    QTimer::singleShot(50, this, &TMainform::CloseWhenIdle);
    return;
  }
  close();
}

void TMainform::LockCommands() {
  lockedCommands_.clear();
  auto lock = [this](QObject* command, bool enabled) { lockedCommands_.append({QPointer<QObject>(command), enabled}); };
  // Every menu command but Quit and the Help menu, the pop-up menu's too.
  for (QMenu* menu : {File1, Actions1, Misc1, PopupMenu1})
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a != Exit1) {
        lock(a, a->isEnabled());
        a->setEnabled(false);
      }
  for (QToolButton* b : {bu_Open, bu_New, bu_run, bu_View, bu_Add, bu_Extract, bu_Delete}) {
    lock(b, b->isEnabled());
    b->setEnabled(false);
  }
}

void TMainform::UnlockCommands() {
  const auto locked = std::move(lockedCommands_);
  lockedCommands_.clear();
  for (const auto& [command, enabled] : locked) {
    if (auto* a = qobject_cast<QAction*>(command.data())) a->setEnabled(enabled);
    else if (auto* w = qobject_cast<QWidget*>(command.data())) w->setEnabled(enabled);
  }
}

void TMainform::SetCommandEnabled(QObject* command, bool on) {
  for (auto& [locked, enabled] : lockedCommands_)
    if (locked == command) {
      enabled = on;
      return;
    }
  if (auto* a = qobject_cast<QAction*>(command)) a->setEnabled(on);
  else if (auto* w = qobject_cast<QWidget*>(command)) w->setEnabled(on);
}

void TMainform::ShowPanelTotals() {
  ShowListTotals();
  // A list down to its header row has no selection: the header is no member.
  const GridRect r = StringGrid1->Selection();
  if (StringGrid1->RowCount() < 2 || r.Top < 1 || !ShowSelectionTotals(r.Top, r.Bottom)) Panel3->clear();
}
