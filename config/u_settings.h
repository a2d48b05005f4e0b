#pragma once
// The configuration dialog. It lives for the whole run and its controls hold
// the live settings that every other window reads.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

class TMainform;

class TF_Settings : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Settings(TMainform* mainform, QWidget* parent = nullptr);

  TMainform* Mainform;

  // DRAG&DROP
  QCheckBox* cb_Outside;
  QCheckBox* cb_AskzipName;
  QLineEdit* ed_Zipname;
  // MISC
  QCheckBox* cb_OpenStart;
  // SPANNING
  QCheckBox* FormatCB;
  QCheckBox* CheckBox1;
  // FOLDERS
  QLineEdit* ed_StartUp;
  QRadioButton* rb_WinDef;
  QRadioButton* rb_OtherWin;
};
