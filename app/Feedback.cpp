// Operation feedback in the status bar: the running operation's name, the
// file being processed with a progress bar, and the cancel button.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "Prompts.h"
#include "mainunit.h"

// One step per 32 KiB, never below 1, capped to int: 100000 bytes gives 3 steps, 20000 bytes gives
// 1.
static int ProgressStepsFor(int64_t fileSize) {
  const int64_t q = fileSize / 32768;
  return q > 1 ? static_cast<int>(std::min<int64_t>(q, INT32_MAX)) : 1;
}

void TMainform::ResetProgressBar() {
  // A range of 1 to 10 at value 1 shows an empty bar; ProgFileBegin then sets the real maximum.
  ProgressBar1->setRange(1, 10);
  ProgressBar1->setValue(1);
}

void TMainform::ZipEngine1Progress(TZipEngine*, ProgressType ProgrType, const QString& Filename, int64_t FileSize) {
  switch (ProgrType) {
    case ProgFileBegin: {
      // The text after the last '/' or '\' is shown; with neither, -1 keeps the whole name.
      const int slash = std::max(Filename.lastIndexOf('/'), Filename.lastIndexOf('\\'));
      Panel4->setText(Filename.mid(slash + 1));
      ResetProgressBar();
      ProgressBar1->setMaximum(ProgressStepsFor(FileSize));
      break;
    }
    case ProgBytes:
      // Each ProgBytes event moves one step, not one byte count, and stops at the maximum.
      if (ProgressBar1->value() < ProgressBar1->maximum()) ProgressBar1->setValue(ProgressBar1->value() + 1);
      break;
    case ProgBatchEnd:
      ResetProgressBar();
      break;
    default:
      break;  // file count and byte total are not shown
  }
  // Events are processed here so that clicks on the cancel button arrive during the operation.
  QCoreApplication::processEvents();
}

void TMainform::ZipEngine1Message(TZipEngine*, int ErrCode, const QString& Message) {
  if (ErrCode > 0)
    tovrik::prompts().message(tovrik::PromptKind::Warning, QString(), QStringLiteral("Error message from DLL: ") + Message,
                              tovrik::BtnOk);
}

void TMainform::CancelButClick() {
  // A nonzero CancelButTag only clears the tag; nothing is stopped.
  if (CancelButTag != 0) {
    CancelButTag = 0;
  } else if (RarMode) {
    rar->Stop = true;
  } else if (ZipEngine1->ZipBusy() || ZipEngine1->UnzipBusy()) {
    ZipEngine1->Cancel = true;
  }
}

void TMainform::BeginOperation(const QString& name, bool showProgress) {
  Panel3->setText(name);
  if (showProgress) {
    ProgressBar1->show();
    CancelBut->show();
  }
  // Each BeginOperation pushes a wait cursor, which only EndOperation pops, so the two must come
  // in pairs.
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMainform::HideProgress() {
  ProgressBar1->hide();
  CancelBut->hide();
}

void TMainform::EndOperation() {
  HideProgress();
  QApplication::restoreOverrideCursor();
  Panel3->clear();
}
