#pragma once
// TF_Install: extracts the whole archive into a fresh private folder below
// the folder the user names, runs the chosen setup program there and, when
// asked, removes that folder again.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TZipEngine;

class TF_Install : public QDialog {
  Q_OBJECT
 public:
  // tempFolder is the temporary-folder setting, the folder offered first.
  TF_Install(QWidget* parent, TZipEngine* engine, const QString& tempFolder, const QString& program);

  QLabel* la_File = nullptr;
  QLineEdit* ed_Dir = nullptr;
  QCheckBox* ch_Remove = nullptr;
  QPushButton* bu_Ok = nullptr;
  QPushButton* bu_Close = nullptr;

  void FormActivate();
  void bu_OkClick();
  void bu_CloseClick() { reject(); }

  // The private folder the last install extracted into (it stays unless the
  // user had it removed).
  QString LastInstallFolder;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TZipEngine* engine_;
  QString tempFolder_;
  QString program_;
};
