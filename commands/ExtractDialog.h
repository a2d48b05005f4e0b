#pragma once
// The extract dialog: target folder, folder names, overwriting, and all or
// the selected members.
#include <QDialog>

#include "FolderTree.h"
#include "RadioGroup.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;

// Answers of the extract dialog, kept for the whole run. DialogCancelled is
// shared with the add dialog.
struct ExtractDialogValues {
  QString TargetFolder;
  bool RecreateFolders = true;
  bool Overwrite = true;
  bool AllMembers = true;
  bool UpdateOnly = false;  // "Only Update file(s)": replace older files, create missing ones
  bool DialogCancelled = true;
};
ExtractDialogValues& ExtractValues();

class TExtract : public QDialog {
  Q_OBJECT
 public:
  explicit TExtract(QWidget* parent = nullptr);

  QComboBox* DriveComboBox1;
  QToolButton* bu_NewDir;
  FolderTree* Dirt1;
  RadioGroup* RadioGroup1;
  RadioGroup* RadioGroup2;
  RadioGroup* RadioGroup3;
  QCheckBox* Ch_ExtUpdate;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  // The folder tree's operations.
  void SelectFolder(const QString& path);
  QString SelectedFolder() const;  // full path ending in "/", empty when none
  void RereadFolders();
  void SwitchDrive(const QString& mountPoint);

  // The dialog was closed by OK. Activation events can still arrive after
  // the click (a message box or input box closed just before), so a command
  // reads this, not the shared cancelled value.
  bool ClosedByOk() const { return result() == QDialog::Accepted; }

  void FormActivate();
  void BitBtn1Click();
  void BitBtn2Click();
  void bu_NewDirClick();
  void DriveComboBox1Change();

 protected:
  bool event(QEvent* e) override;
};
