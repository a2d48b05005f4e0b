/*
 * Builds the "Mail archive" dialog, in which the user picks attachments, a recipient and a
 * subject, and hands a checked mail to whoever set OnSend. The attachment list is either the
 * caller's list, held by reference so that every change reaches it, or a private one. FormShow
 * adds the open archive when the dialog is built, and the attachments dialog can replace the whole
 * list. "&Send" checks the sender settings and the recipient, records the recipient in the address
 * book and only then raises OnSend. Closing the dialog in any way aborts a running transfer of the
 * shared TSmtp client.
 */
#include "MailWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AddressBook.h"
#include "Prompts.h"
#include "SmtpClient.h"
#include "AddressBookWindow.h"
#include "Utils.h"
#include "AttachmentsWindow.h"

using tovrik::prompts;

TF_MailForm::TF_MailForm(QWidget* parent, MailFormInputs inputs)
    : QDialog(parent), in_(std::move(inputs)), attachments_(in_.attachments ? *in_.attachments : ownAttachments_) {
  setObjectName("F_MailForm");
  setWindowTitle(QStringLiteral(" "));
  auto* title = new QLabel(QStringLiteral("Mail archive"), this);
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));

  co_AttachedFiles = new QComboBox(this);
  co_AttachedFiles->setObjectName("co_AttachedFiles");
  co_AttachedFiles->setMinimumWidth(260);
  bu_Attach = new QToolButton(this);
  bu_Attach->setObjectName("bu_Attach");
  bu_Attach->setText(QStringLiteral("A"));
  bu_Attach->setToolTip(QStringLiteral("Choose the files to attach"));
  ed_Name = new QLineEdit(this);
  ed_Name->setObjectName("ed_Name");
  bu_Adress = new QToolButton(this);
  bu_Adress->setObjectName("bu_Adress");
  bu_Adress->setText(QStringLiteral("?"));
  bu_Adress->setToolTip(QStringLiteral("Address book"));
  ed_Email = new QLineEdit(this);
  ed_Email->setObjectName("ed_Email");
  ed_Subject = new QLineEdit(this);
  ed_Subject->setObjectName("ed_Subject");
  pb_Amazon = new QProgressBar(this);
  pb_Amazon->setObjectName("pb_Amazon");
  pb_Amazon->setOrientation(Qt::Vertical);
  pb_Amazon->setTextVisible(false);
  pb_Amazon->setFixedWidth(14);
  pb_Amazon->hide();
  bu_Send = new QPushButton(QStringLiteral("&Send"), this);
  bu_Send->setObjectName("bu_Send");
  bu_Close = new QPushButton(QStringLiteral("&Close"), this);
  bu_Close->setObjectName("bu_Close");
  // With autoDefault off no button becomes the default, so Return is left to keyPressEvent.
  for (QPushButton* b : {bu_Send, bu_Close}) b->setAutoDefault(false);

  auto* attachRow = new QHBoxLayout;
  attachRow->addWidget(co_AttachedFiles, 1);
  attachRow->addWidget(bu_Attach);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(ed_Name, 1);
  nameRow->addWidget(bu_Adress);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Attached Archive(s)"), attachRow);
  form->addRow(QStringLiteral("Name"), nameRow);
  form->addRow(QStringLiteral("Email"), ed_Email);
  form->addRow(QStringLiteral("Subject"), ed_Subject);
  auto* middle = new QHBoxLayout;
  middle->addLayout(form, 1);
  middle->addWidget(pb_Amazon);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bu_Send);
  buttons->addWidget(bu_Close);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(title);
  outer->addLayout(middle);
  outer->addLayout(buttons);

  connect(bu_Send, &QPushButton::clicked, this, &TF_MailForm::bu_SendClick);
  connect(bu_Close, &QPushButton::clicked, this, &TF_MailForm::bu_CloseClick);
  connect(bu_Attach, &QToolButton::clicked, this, &TF_MailForm::bu_AttachClick);
  connect(bu_Adress, &QToolButton::clicked, this, &TF_MailForm::bu_AdressClick);
  // FormShow runs last because it fills co_AttachedFiles, which must exist by then.
  FormShow();
}

void TF_MailForm::FormShow() {
  // In RAR mode the open RAR archive is the one meant.
  const QString& open = in_.openArchive;
  // The open archive is joined only once, even when the caller's list already holds it.
  if (!open.isEmpty() && !attachments_.contains(open)) attachments_ << open;
  // At first the full paths are shown; after the attachments dialog only the file names are shown.
  ShowAttachments(false);
}

void TF_MailForm::ShowAttachments(bool namesOnly) {
  co_AttachedFiles->clear();
  // Each item's data holds the full path, whatever its text shows.
  for (const QString& p : attachments_) co_AttachedFiles->addItem(namesOnly ? QFileInfo(p).fileName() : p, p);
  if (co_AttachedFiles->count() > 0) co_AttachedFiles->setCurrentIndex(0);
}

void TF_MailForm::bu_SendClick() {
  // A click while the client is still sending does nothing.
  if (in_.smtp && in_.smtp->Busy()) return;
  // Without a sender function every field is empty, so the first check below warns about the
  // server.
  const MailSender s = in_.sender ? in_.sender() : MailSender{};
  const std::pair<QString, const char*> checks[] = {
      {s.server, "You must configure your mail settings first! (Smptp mailserver)"},
      {s.port, "You must configure your mail settings first! (smtp Mailserver port)"},
      {s.name, "You must configure your mail settings first! (Your name)"},
      {s.email, "You must configure your mail settings first. (Your email)!"},
      {ed_Name->text(), "You must enter a name first!"},
      {ed_Email->text(), "You must enter email first!"},
  };
  // The checks run in array order and only the first empty value is reported. Example: with both
  // the server and the name empty, only the server warning appears.
  for (const auto& [value, text] : checks)
    if (value.isEmpty()) {
      prompts().warning(QString::fromLatin1(text));
      return;
    }
  // What goes into the header or the address book is checked before any of
  // it is kept.
  MailMessage m;
  m.senderName = s.senderName;
  m.senderAddress = s.senderAddress.trimmed();
  m.recipient = ed_Email->text().trimmed();
  m.subject = ed_Subject->text();
  QString problem = CheckMailMessage(m);
  // A ">" in the name would break the stored "<name>address" entry. Example: the name "A>B" with
  // the address "c@d" would read back as name "A" and address "B".
  if (problem.isEmpty() && (ed_Name->text().contains('\r') || ed_Name->text().contains('\n') ||
                            ed_Name->text().contains(QChar(0)) || ed_Name->text().contains('>')))
    problem = QStringLiteral("The recipient's name must not contain a line break, a NUL character or \">\".");
  if (!problem.isEmpty()) {
    prompts().warning(problem);
    return;
  }
  QString error;
  // The name is recorded as typed and the address trimmed. If the file cannot be written, an error
  // is shown and nothing is sent.
  if (!RecordAddress(AddressEntry(ed_Name->text(), ed_Email->text().trimmed()), &error)) {
    prompts().error(error);
    return;
  }
  // Attachments are checked only after the recipient has been recorded, so the recipient is kept
  // even when the user is then told to attach an archive.
  if (attachments_.isEmpty()) {
    prompts().information(QStringLiteral("You must attach archive first!"));
    return;
  }
  // When OnSend is not set, a passing click has no further effect.
  if (OnSend) OnSend(this);
}

void TF_MailForm::bu_CloseClick() { reject(); }

void TF_MailForm::abortSending() {
  if (in_.smtp) in_.smtp->Abort();
}

int TF_MailForm::runModal(QDialog* dlg) { return in_.runModal ? in_.runModal(dlg) : dlg->exec(); }

// Every accept() and reject() passes through done(), so any way of closing reaches abortSending.
void TF_MailForm::done(int r) {
  // Closing the window by any means ends a transfer at once.
  abortSending();
  QDialog::done(r);
}

void TF_MailForm::closeEvent(QCloseEvent* e) {
  // The window's close button goes through closeEvent. Abort only sets a flag, so running it here
  // and in done() as well does no harm.
  abortSending();
  QDialog::closeEvent(e);
}

void TF_MailForm::keyPressEvent(QKeyEvent* e) {
  // Return and Enter never reach QDialog::keyPressEvent. Instead they are given to EnterAsTab with
  // the code 13.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    int key = 13;
    EnterAsTab(this, key);
    return;
  }
  QDialog::keyPressEvent(e);
}

void TF_MailForm::bu_AttachClick() {
  TF_Attach dlg(this, attachments_);
  // Cancelling the attachments dialog leaves the list as it was.
  if (runModal(&dlg) != QDialog::Accepted) return;
  // On acceptance the list is replaced with the dialog's paths, in the dialog's order.
  attachments_ = dlg.Paths();
  ShowAttachments(true);
}

void TF_MailForm::bu_AdressClick() {
  TF_SearchHist dlg(this);
  // The result is ignored, because the address book writes the chosen name and address into the
  // fields itself.
  runModal(&dlg);
}
