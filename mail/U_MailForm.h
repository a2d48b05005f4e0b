#pragma once
// TF_MailForm "Mail archive": the attachments, the recipient and the subject
// of one mail; its caption is the status line while the mail is sent.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TMainform;

class TF_MailForm : public QDialog {
  Q_OBJECT
 public:
  explicit TF_MailForm(TMainform* main);

  QComboBox* co_AttachedFiles = nullptr;
  QToolButton* bu_Attach = nullptr;
  QLineEdit* ed_Name = nullptr;
  QToolButton* bu_Adress = nullptr;
  QLineEdit* ed_Email = nullptr;
  QLineEdit* ed_Subject = nullptr;
  QProgressBar* pb_Amazon = nullptr;
  QPushButton* bu_Send = nullptr;
  QPushButton* bu_Close = nullptr;

  // Joins the open archive to the attachments and lists them.
  void FormShow();
  // Lists the main window's attachments, by full path or by file name.
  void ShowAttachments(bool namesOnly);
  void bu_SendClick();
  void bu_CloseClick();
  void bu_AttachClick();
  void bu_AdressClick();
  TMainform* Mainform() const { return main_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void done(int r) override;

 private:
  TMainform* main_;
};
