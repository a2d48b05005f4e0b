#pragma once
// TF_Info: the properties window of the open archive: its file name, date,
// size and the uncompressed size of its listed members.
#include <QDialog>

class QLabel;
class QPushButton;

class TF_Info : public QDialog {
  Q_OBJECT
 public:
  // archive: the archive file; uncompressed: the text shown as its
  // uncompressed size.
  TF_Info(QWidget* parent, const QString& archive, const QString& uncompressed);

  QLabel* la_Archive = nullptr;
  QLabel* la_Date = nullptr;
  QLabel* la_Size = nullptr;
  QLabel* la_Unc = nullptr;
  QPushButton* bu_Close = nullptr;

  // Fills the value labels from the archive file.
  void FormActivate();
  void bu_CloseClick() { accept(); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QString archive_, uncompressed_;
};
