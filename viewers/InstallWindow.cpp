/*
 * Collects a base folder, creates or confirms it, and extracts the whole archive through the
 * engine into a fresh PrivateFolder below it. It then runs the chosen program from there and
 * optionally deletes that folder. FormActivate refills the folder field each time the program
 * shows the dialog. bu_OkClick does the whole install synchronously and leaves the dialog open
 * afterwards.
 */
#include "InstallWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "DelTree.h"
#include "MemberLaunch.h"
#include "PrivateFolder.h"
#include "Prompts.h"
#include "ZipEngine.h"

using tovrik::prompts;

TF_Install::TF_Install(QWidget* parent, TZipEngine* engine, const QString& tempFolder, const QString& program)
    : QDialog(parent), engine_(engine), tempFolder_(tempFolder), program_(program) {
  setObjectName("F_Install");
  setWindowTitle(QStringLiteral(" "));
  // Only the dialog and its own texts: message boxes opened over it keep
  // their usual colours.
  setStyleSheet(QStringLiteral("TF_Install { background: black; }"));
  const QString white = QStringLiteral("color: white;");
  auto* v = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Install"), this);
  title->setStyleSheet(white + QStringLiteral("font-weight: bold; font-size: 14pt;"));
  v->addWidget(title);
  auto* text1 = new QLabel(QStringLiteral("Tovrik will create a temporary directory and extract all files into it."),
                           this);
  auto* text2 = new QLabel(QStringLiteral("When the files are extracted Tovrik will run the"), this);
  auto* text3 = new QLabel(QStringLiteral("Temporary directory:"), this);
  for (QLabel* l : {text1, text2, text3}) l->setStyleSheet(white);
  v->addWidget(text1);
  auto* runLine = new QHBoxLayout;
  runLine->addWidget(text2);
  la_File = new QLabel(program, this);
  la_File->setObjectName("la_File");
  la_File->setFixedWidth(124);
  la_File->setStyleSheet(white + QStringLiteral("font-weight: bold;"));
  runLine->addWidget(la_File);
  runLine->addStretch();
  v->addLayout(runLine);
  v->addWidget(text3);
  // This text is only a placeholder; FormActivate replaces it with tempFolder_ before the dialog
  // appears.
  ed_Dir = new QLineEdit(QStringLiteral("C:\\TMP"), this);
  ed_Dir->setObjectName("ed_Dir");
  v->addWidget(ed_Dir);
  ch_Remove = new QCheckBox(QStringLiteral("Remove directory after installed"), this);
  ch_Remove->setObjectName("ch_Remove");
  ch_Remove->setStyleSheet(white);
  v->addWidget(ch_Remove);
  auto* buttons = new QHBoxLayout;
  bu_Ok = new QPushButton(QStringLiteral("&OK"), this);
  bu_Ok->setObjectName("bu_Ok");
  bu_Ok->setToolTip(QStringLiteral("Start install"));
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setObjectName("bu_Close");
  bu_Close->setToolTip(QStringLiteral("Cancel operation"));
  for (QPushButton* b : {bu_Ok, bu_Close}) {
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("color: white;"));
    buttons->addWidget(b);
  }
  buttons->addStretch();
  v->addLayout(buttons);
  resize(387, 176);
  connect(bu_Ok, &QPushButton::clicked, this, &TF_Install::bu_OkClick);
  connect(bu_Close, &QPushButton::clicked, this, &TF_Install::bu_CloseClick);
}

void TF_Install::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only shows the program requests refill the field, so restoring the window from the window
  // system keeps the user's edits.
  if (!e->spontaneous()) FormActivate();
}

void TF_Install::FormActivate() { ed_Dir->setText(tempFolder_); }

void TF_Install::bu_OkClick() {
  const QString folder = ed_Dir->text();  // later edits do not affect this install
  if (!QFileInfo(folder).isDir()) {
    // mkdir creates only the last path component, so a path whose parent is missing fails here
    // with a warning.
    if (folder.isEmpty() || !QDir().mkdir(folder)) {
      prompts().warning(QStringLiteral("Couldn't create Directory"));
      return;
    }
  } else if (prompts().confirm(QStringLiteral("Directory already exists!, use it anyway?")) != tovrik::BtnYes) {
    return;
  }
  // The archive goes into a folder of its own below the chosen one: only
  // that folder is ever removed, and nothing already there is run.
  PrivateFolder target(folder, QStringLiteral("install-"));
  if (!target.ok()) {
    prompts().warning(QStringLiteral("Couldn't create Directory"));
    return;
  }
  const QString savedCwd = QDir::currentPath();
  bool extracted = false;
  // Engine settings are reset on every install because the engine object is shared with the caller
  // and keeps what earlier operations set.
  engine_->FSpecArgs.clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  engine_->ExtrBaseDir = target.path();
  engine_->Verbose = true;
  engine_->Trace = false;
  engine_->ExtrOptions = ExtrOpts();
  try {
    engine_->Extract();
    extracted = engine_->SuccessCount() > 0;
  } catch (...) {
    QApplication::restoreOverrideCursor();
    // Override cursors stack. The wait cursor is popped, an arrow is pushed for the message, and
    // the restore below pops the arrow, which leaves the stack as it was before the install.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    prompts().warning(QStringLiteral("Error in Extract; Fatal DLL Exception"));
  }
  QApplication::restoreOverrideCursor();
  // The working directory is put back whatever the extraction did to it.
  QDir::setCurrent(savedCwd);
  LastInstallFolder = target.path();
  const QString program = target.filePath(program_);
  // On this early return target is not released, so its destructor deletes the private folder and
  // everything extracted into it.
  if (!extracted || !QFileInfo(program).isFile()) return;  // the extraction's failure was reported

  // LaunchMember runs ".sh" scripts too and waits for a started program before the removal
  // question is asked.
  const LaunchResult r = LaunchMember(program, true);
  if (r == LaunchResult::NotStarted) prompts().error(NotStartedText(program));
  if (ch_Remove->isChecked() && prompts().confirm(QStringLiteral("Delete temp directory?")) == tovrik::BtnYes) {
    const QString failed = DeleteTree(target.path(), true);
    if (!failed.isEmpty()) prompts().error(QStringLiteral("Couldn't delete ") + failed);
    // DeleteTree has already tried the removal; release keeps the destructor from trying a second
    // time.
    target.release();
    return;
  }
  // Kept: the user wants the installed files, or did not ask to remove them.
  target.release();
}
