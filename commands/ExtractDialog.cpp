/*
 * Builds the extract dialog and records its answers in one process-wide ExtractDialogValues that
 * commands read after the dialog closes. The left column is a drive combo over a folder tree, and
 * the right column holds three two-choice radio groups, an update check box and OK/Cancel. OK
 * copies every choice into the shared values and accepts; Cancel clears only the target folder and
 * rejects. Each show or window activation marks the shared values cancelled unless the dialog has
 * already been accepted, so a command checks ClosedByOk after exec.
 */
#include "ExtractDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include "Drives.h"
#include "Prompts.h"
#include "Utils.h"

// Created on first call and kept for the whole run; its defaults, including DialogCancelled true,
// hold until OK first writes to it.
ExtractDialogValues& ExtractValues() {
  static ExtractDialogValues values;
  return values;
}

TExtract::TExtract(QWidget* parent) : QDialog(parent) {
  setObjectName("Extract");
  setWindowTitle(QStringLiteral("Select Extract directory"));
  resize(424, 340);

  auto* Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  auto* Panel3 = new QWidget(Panel1);
  Panel3->setObjectName("Panel3");
  auto* lookIn = new QLabel(QStringLiteral("Look &in:"), Panel3);
  DriveComboBox1 = new QComboBox(Panel3);
  DriveComboBox1->setObjectName("DriveComboBox1");
  // Lists the mount points the drives service reports; choosing one moves the tree to that mount
  // point.
  DriveComboBox1->addItems(tovrik::drives().mountPoints());
  lookIn->setBuddy(DriveComboBox1);
  bu_NewDir = new QToolButton(Panel3);
  bu_NewDir->setObjectName("bu_NewDir");
  bu_NewDir->setAutoRaise(true);
  bu_NewDir->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  bu_NewDir->setToolTip(QStringLiteral("Create new directory"));
  auto* top = new QHBoxLayout(Panel3);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(lookIn);
  top->addWidget(DriveComboBox1, 1);
  top->addWidget(bu_NewDir);

  Dirt1 = new FolderTree(Panel1);
  Dirt1->setObjectName("Dirt1");
  auto* left = new QVBoxLayout(Panel1);
  left->setContentsMargins(0, 0, 0, 0);
  left->addWidget(Panel3);
  left->addWidget(Dirt1, 1);

  auto* Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  // The right column is as wide as its captions need, the tree takes the rest.
  Panel2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  RadioGroup1 = new RadioGroup(QStringLiteral("Expand ZIP Dirs"), {"No", "Yes"}, Panel2);
  RadioGroup1->setObjectName("RadioGroup1");
  // Item 1 is "Yes", so folders are recreated and existing files overwritten by default, while the
  // third group starts on "All Files".
  RadioGroup1->setItemIndex(1);
  RadioGroup1->setToolTip(QStringLiteral(
      "Extracts and recreates the relative pathname that may have been stored with each file. Empty dirs "
      "stored in the archive (if any) will also be recreated."));
  RadioGroup2 = new RadioGroup(QStringLiteral("OverWrite Existing"), {"No", "Yes"}, Panel2);
  RadioGroup2->setObjectName("RadioGroup2");
  RadioGroup2->setItemIndex(1);
  RadioGroup2->setToolTip(QStringLiteral("Overwrite any pre-existing files during extraction."));
  RadioGroup3 = new RadioGroup(QStringLiteral("Files to Extract"), {"All Files", "Selected Files"}, Panel2);
  RadioGroup3->setObjectName("RadioGroup3");
  RadioGroup3->setItemIndex(0);
  RadioGroup3->setToolTip(QStringLiteral("Files to extract"));
  Ch_ExtUpdate = new QCheckBox(QStringLiteral("Only Update file(s)"), Panel2);
  Ch_ExtUpdate->setObjectName("Ch_ExtUpdate");
  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&OK"), Panel2);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn1->setToolTip(QStringLiteral("Start extracting file(s)"));
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("&Cancel"), Panel2);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setToolTip(QStringLiteral("Cancel operation"));
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(4, 0, 0, 0);
  for (QWidget* w : {static_cast<QWidget*>(RadioGroup1), static_cast<QWidget*>(RadioGroup2),
                     static_cast<QWidget*>(RadioGroup3), static_cast<QWidget*>(Ch_ExtUpdate)})
    right->addWidget(w);
  right->addStretch(1);
  right->addWidget(BitBtn1);
  right->addWidget(BitBtn2);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Panel1, 1);
  layout->addWidget(Panel2);

  connect(BitBtn1, &QPushButton::clicked, this, &TExtract::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TExtract::BitBtn2Click);
  connect(bu_NewDir, &QToolButton::clicked, this, &TExtract::bu_NewDirClick);
  // activated fires only on a user choice, not on the setCurrentIndex in SelectFolder, so keeping
  // the combo in step with the tree does not call SwitchDrive again.
  connect(DriveComboBox1, &QComboBox::activated, this, &TExtract::DriveComboBox1Change);
  // Centres the dialog on the primary screen; when there is no screen it stays where Qt puts it.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

bool TExtract::event(QEvent* e) {
  // Both the first show and each later return of focus run FormActivate, so the cancelled mark is
  // set again until OK has been pressed.
  if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) FormActivate();
  return QDialog::event(e);
}

void TExtract::SelectFolder(const QString& path) {
  // When the tree cannot find the path, nothing changes, not even the combo. Otherwise the combo
  // moves to the entry for the path's mount point, and a mount point missing from the list
  // (findText gives -1) leaves the combo as it was.
  if (!Dirt1->SelectFolder(path)) return;
  const int i = DriveComboBox1->findText(tovrik::drives().mountPointOf(path));
  if (i >= 0) DriveComboBox1->setCurrentIndex(i);
}

QString TExtract::SelectedFolder() const { return Dirt1->SelectedFolder(); }

void TExtract::RereadFolders() { Dirt1->RereadFolders(); }

void TExtract::SwitchDrive(const QString& mountPoint) { SelectFolder(mountPoint); }

// An activation that comes after OK (the window getting focus back from the
// new-folder input box, say) must not undo the OK.
void TExtract::FormActivate() {
  if (!ClosedByOk()) ExtractValues().DialogCancelled = true;
}

void TExtract::BitBtn1Click() {
  ExtractDialogValues& v = ExtractValues();
  // Cleared before accept(), which makes ClosedByOk true, so activations that arrive later leave
  // this false.
  v.DialogCancelled = false;
  v.TargetFolder = SelectedFolder();
  // Index 0 is "No" in the first two groups and "All Files" in the third; for example, the third
  // group on "Selected Files" (index 1) gives AllMembers false.
  v.RecreateFolders = RadioGroup1->ItemIndex() != 0;
  v.Overwrite = RadioGroup2->ItemIndex() != 0;
  v.AllMembers = RadioGroup3->ItemIndex() == 0;
  v.UpdateOnly = Ch_ExtUpdate->isChecked();
  accept();
}

void TExtract::BitBtn2Click() {
  // Only the target folder is cleared; the other fields keep their earlier answers and
  // DialogCancelled keeps whatever activation set.
  ExtractValues().TargetFolder.clear();
  reject();
}

void TExtract::DriveComboBox1Change() { SwitchDrive(DriveComboBox1->currentText()); }

void TExtract::bu_NewDirClick() {
  // AskNewFolder returns a path even when creating the folder failed, so the reread and select
  // below still run; SelectFolder then does nothing if the folder is not there.
  const QString created = AskNewFolder(SelectedFolder());
  if (created.isEmpty()) return;
  // Reread before selecting, so that the tree's model knows about the new folder when it is
  // selected.
  RereadFolders();
  SelectFolder(created);
}
