#pragma once
// The make-SFX dialog: what the self-extractor made from the open archive
// will do (overwrite action, the user's choices at run time, caption, icon,
// default folder, command line afterwards). Ok writes the choices into the
// engine's SFX properties; the caller converts.
#include <QDialog>

#include "RadioGroup.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;
class QToolButton;
class TZipEngine;

class TMakeSFX : public QDialog {
  Q_OBJECT
 public:
  // confirmed is the owner's SFXDialogConfirmed: set by Ok, cleared by Close.
  TMakeSFX(TZipEngine& engine, bool& confirmed, QWidget* parent = nullptr);

  QTabWidget* PageControl1;
  RadioGroup* DfltOverWriteGrp;
  QCheckBox* FileListCB;
  QCheckBox* HideOverwriteCB;
  QCheckBox* CmdLineCB;
  QLineEdit* CaptionEdit;
  QLineEdit* ed_IconName;
  QToolButton* bu_ChooseIcon;
  QLineEdit* DirectoryEdit;
  QLineEdit* CommandEdit;
  QToolButton* bu_Ok;
  QToolButton* bu_Close;

  void FormCreate();
  void ExecButClick();
  void CancelButClick();
  void bu_ChooseIconClick();

 private:
  TZipEngine& engine_;
  bool& confirmed_;
};
