/*
 * A dialog that formats a removable volume on a background thread and reports the outcome. Start
 * runs the Work callable on a std::thread. A 50 ms timer then checks done_ on the window's thread,
 * joins the worker and updates the progress bar, status text and buttons. Run shows the dialog and
 * returns result_. When confirmErase is false, formatting begins as soon as the dialog shows and
 * the dialog accepts itself when it ends.
 */
#include "FormatDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "Drives.h"
#include "QtPrompts.h"

TF_Format::TF_Format(QWidget* parent, const QString& root, const QString& label, bool confirmErase)
    : QDialog(parent), root_(root), label_(label), confirmErase_(confirmErase), autoStart_(!confirmErase) {
  setObjectName(QStringLiteral("F_Format"));
  setWindowTitle(QStringLiteral("Format ") + root);
  auto* grid = new QGridLayout(this);
  auto* la = new QLabel(QStringLiteral("Removable disk at %1\nEverything on it will be erased.").arg(root), this);
  grid->addWidget(la, 0, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("File system:"), this), 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("FAT (vfat)"), this), 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Volume label:"), this), 2, 0);
  // FAT volume labels hold at most 11 characters.
  ed_Label = new QLineEdit(label.left(11), this);
  ed_Label->setObjectName(QStringLiteral("ed_Label"));
  ed_Label->setEnabled(false);
  grid->addWidget(ed_Label, 2, 1);
  cb_Quick = new QCheckBox(QStringLiteral("Quick format"), this);
  cb_Quick->setObjectName(QStringLiteral("cb_Quick"));
  cb_Quick->setChecked(true);
  cb_Quick->setEnabled(false);
  grid->addWidget(cb_Quick, 3, 0, 1, 2);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  // The range 0 to 1 at value 0 shows an empty bar, and Poll sets 1 on success.
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  grid->addWidget(ProgressBar1, 4, 0, 1, 2);
  la_Status = new QLabel(this);
  la_Status->setObjectName(QStringLiteral("la_Status"));
  grid->addWidget(la_Status, 5, 0, 1, 2);
  bu_Start = new QPushButton(QStringLiteral("&Start"), this);
  bu_Start->setObjectName(QStringLiteral("bu_Start"));
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setObjectName(QStringLiteral("bu_Close"));
  grid->addWidget(bu_Start, 6, 0);
  grid->addWidget(bu_Close, 6, 1);
  connect(bu_Start, &QPushButton::clicked, this, &TF_Format::bu_StartClick);
  connect(bu_Close, &QPushButton::clicked, this, &TF_Format::reject);
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &TF_Format::Poll);
  // Work can be replaced before Start, which copies it into the thread.
  Work = [](const QString& r, const QString& l, QString* error) { return tovrik::drives().formatVolume(r, l, error); };
}

TF_Format::~TF_Format() {
  // Joining here keeps the thread, which captures this, from outliving the dialog.
  if (worker_.joinable()) worker_.join();
}

int TF_Format::Run() {
  tovrik::runDialog(*this);
  return result_;
}

void TF_Format::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (autoStart_) {
    autoStart_ = false;
    // A zero-delay shot starts the format from the event loop after showing has finished.
    QTimer::singleShot(0, this, &TF_Format::bu_StartClick);
  }
}

void TF_Format::bu_StartClick() {
  // A click while a worker exists does nothing.
  if (worker_.joinable()) return;
  bu_Start->setEnabled(false);
  bu_Close->setEnabled(false);
  ProgressBar1->setRange(0, 0);  // busy
  la_Status->setText(QStringLiteral("Formatting..."));
  done_ = false;
  // The thread works on copies, and it sets done_ only after ok_ and error_.
  auto work = Work;
  const QString root = root_, label = label_;
  worker_ = std::thread([this, work, root, label] {
    QString error;
    ok_ = work(root, label, &error);
    error_ = error;
    done_ = true;
  });
  timer_->start();
}

// The worker's end is picked up on the window's thread.
void TF_Format::Poll() {
  if (!done_) return;
  timer_->stop();
  // The worker has already set done_, so this join waits only for the thread to exit.
  worker_.join();
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(ok_ ? 1 : 0);
  result_ = ok_ ? Formatted : Failed;
  la_Status->setText(ok_ ? QStringLiteral("Format complete.") : QStringLiteral("Format failed: ") + error_);
  bu_Close->setEnabled(true);
  // Start is re-enabled only after a failure, which allows a retry.
  bu_Start->setEnabled(!ok_);
  // result_ is already set, so Run returns it whichever way the dialog closes.
  if (!confirmErase_) accept();
}

void TF_Format::reject() {
  // While the worker exists, the Close button, Escape and the window's close box are all ignored.
  if (worker_.joinable()) return;  // a format cannot be stopped half-way
  QDialog::reject();
}
