#pragma once
// TF_MailForm "Mail archive": the attachments, the recipient and the subject
// of one mail; its caption is the status line while the mail is sent.
#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TSmtp;

// The sender's side of a mail as the settings hold it when "&Send" is
// clicked.
struct MailSender {
  // The configuration dialog's fields as they stand; each must be filled in.
  QString server, port, name, email;
  // The sender as the settings were last loaded: what the message carries.
  QString senderName, senderAddress;
};

// What the mail window works with. The list and the client outlive it.
struct MailFormInputs {
  // The attachment list of the whole run: the window joins the open archive
  // to it, the attachments window replaces it, the sending sends it.
  // Unset, the window keeps a list of its own.
  QStringList* attachments = nullptr;
  // The open archive (in RAR mode the RAR archive); empty without one.
  QString openArchive;
  // Read at every "&Send", so that settings applied meanwhile count.
  std::function<MailSender()> sender;
  // The client that sends: "&Send" is ignored while it is busy, and closing
  // the window aborts it.
  TSmtp* smtp = nullptr;
  // Runs the attachments window and the address book; unset, exec().
  std::function<int(QDialog*)> runModal;
};

class TF_MailForm : public QDialog {
  Q_OBJECT
 public:
  TF_MailForm(QWidget* parent, MailFormInputs inputs);

  QComboBox* co_AttachedFiles = nullptr;
  QToolButton* bu_Attach = nullptr;
  QLineEdit* ed_Name = nullptr;
  QToolButton* bu_Adress = nullptr;
  QLineEdit* ed_Email = nullptr;
  QLineEdit* ed_Subject = nullptr;
  QProgressBar* pb_Amazon = nullptr;
  QPushButton* bu_Send = nullptr;
  QPushButton* bu_Close = nullptr;

  // Raised by "&Send" once its checks passed and the recipient is recorded:
  // the mail of this window is to be sent now.
  std::function<void(TF_MailForm*)> OnSend;

  // Joins the open archive to the attachments and lists them.
  void FormShow();
  // Lists the attachments, by full path or by file name.
  void ShowAttachments(bool namesOnly);
  void bu_SendClick();
  void bu_CloseClick();
  void bu_AttachClick();
  void bu_AdressClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void done(int r) override;

 private:
  int runModal(QDialog* dlg);
  void abortSending();
  MailFormInputs in_;
  QStringList ownAttachments_;
  QStringList& attachments_;
};
