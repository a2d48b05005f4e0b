// The main window's sending routine and its SMTP client's events: every
// caption goes to the mail window, every message to a box.
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QLineEdit>
#include <QProgressBar>
#include <QComboBox>

#include "Prompts.h"
#include "SmtpClient.h"
#include "MailWindow.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

using tovrik::BtnYes;
using tovrik::prompts;

TSmtp* TMainform::smtp() {
  // Created on the first call and kept by the window, so every send and every mail window uses the
  // same client.
  if (!smtp_) smtp_ = std::make_shared<TSmtp>();
  return smtp_.get();
}

namespace {

const QString kConnectionFailedCaption = QStringLiteral("Connection Failed");
const QString kFailureCaption = QStringLiteral("Failure");

// The body: who sent it, and when.
QString mailBody(const QString& senderName) {
  // Lines end in CRLF; the date uses the system locale's short format and the time its long
  // format.
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale l = QLocale::system();
  return QStringLiteral("Archive sent by: ") + senderName + QStringLiteral(" using Tovrold\r\n") +
         l.toString(now.date(), QLocale::ShortFormat) + ' ' + l.toString(now.time(), QLocale::LongFormat) +
         QStringLiteral("\r\n");
}

// Called on every send, it replaces the handlers of the previous send so that captions and
// progress reach the mail window now open.
void bindEvents(TSmtp* s, TF_MailForm* form) {
  auto caption = [form](const QString& text) { form->setWindowTitle(text); };
  s->OnConnect = [caption](TSmtp* c) { caption(QStringLiteral("Connected to: ") + c->Host); };
  s->OnConnectionFailed = [caption](TSmtp*) {
    caption(kConnectionFailedCaption);
    prompts().error(QStringLiteral("Connection Failed, Disconnecting"));
  };
  s->OnDisconnect = [caption](TSmtp*) { caption(QStringLiteral("Disconnected")); };
  s->OnEncodeStart = [caption](TSmtp*, const QString& f) { caption(QStringLiteral("Encoding: ") + f); };
  s->OnEncodeEnd = [caption](TSmtp*, const QString& f) { caption(QStringLiteral("Finished encoding: ") + f); };
  s->OnFailure = [caption](TSmtp*) { caption(QStringLiteral("Failure")); };
  s->OnHostResolved = [caption](TSmtp*) { caption(QStringLiteral("Host resolved")); };
  // handled is set only when the user gives a non-blank host, which is stored trimmed.
  s->OnInvalidHost = [](TSmtp* c, bool& handled) {
    QString host = c->Host;
    if (prompts().inputBox(QStringLiteral("Invalid Host!"), QStringLiteral("Specify a new host:"), host) &&
        !host.trimmed().isEmpty()) {
      c->Host = host.trimmed();
      handled = true;
    }
  };
  s->OnPacketSent = [form](TSmtp* c) {
    // Large totals are shown in KiB so that they fit the bar's range.
    const int shift = c->BytesTotal > (int64_t(1) << 30) ? 10 : 0;
    form->pb_Amazon->setMaximum(static_cast<int>(c->BytesTotal >> shift));
    form->pb_Amazon->setValue(static_cast<int>(c->BytesSent >> shift));
  };
  s->OnRecipientNotFound = [](TSmtp*, const QString& who) {
    prompts().error(QStringLiteral("Recipient \"") + who + QStringLiteral("\" not found!, Disconnecting"));
  };
  s->OnSuccess = [](TSmtp*) { prompts().information(QStringLiteral("Mail sent successfully!")); };
  s->OnStatus = [caption](TSmtp*, const QString& text) { caption(text); };
  s->OnSendStart = [caption](TSmtp*) { caption(QStringLiteral("Sending message")); };
  s->OnPassword = [](TSmtp* c, const QString& user, QString& password) {
    password = prompts().password(QStringLiteral("Mail server log-in"),
                                  QStringLiteral("Password of ") + user + QStringLiteral(" at ") + c->Host + ':');
    // An empty password is reported as false.
    return !password.isEmpty();
  };
  s->OnConfirmPlain = [](TSmtp* c) {
    return prompts().confirm(QStringLiteral("The mail server ") + c->Host +
                             QStringLiteral(" offers no encryption. Send the mail unencrypted?")) == BtnYes;
  };
}

}  // namespace

void TMainform::SendMailFrom(TF_MailForm* form) {
  if (prompts().confirm(QStringLiteral("Are you connected to Internet?")) != BtnYes) return;
  form->pb_Amazon->setValue(0);
  form->pb_Amazon->show();
  form->setWindowTitle(QStringLiteral("Starting to send mail"));

  TSmtp* s = smtp();
  bool ok = false;
  // Base 10 after trimming; a value outside 1 to 65535 is refused, and the message shows the text
  // as it was entered.
  const int port = SmtpPort.trimmed().toInt(&ok, 10);
  if (!ok || port <= 0 || port > 65535) {
    prompts().error(QStringLiteral("'") + SmtpPort + QStringLiteral("' is not a valid integer value"));
    form->setWindowTitle(kFailureCaption);
    form->pb_Amazon->hide();
    return;
  }
  s->Host = SmtpServer.trimmed();
  s->Port = port;
  // Without the configuration dialog, no user id is given and the security setting is parsed from
  // an empty string.
  s->UserId = F_Settings ? F_Settings->ed_SmtpUser->text().trimmed() : QString();
  s->Security = ParseMailSecurity(F_Settings ? F_Settings->co_SmtpSecurity->currentText() : QString());
  bindEvents(s, form);
  // Lets the new caption and the reset bar paint before SendMail runs.
  QCoreApplication::processEvents();

  MailMessage m;
  m.senderAddress = SenderAddress.trimmed();
  m.senderName = SenderName;
  m.subject = form->ed_Subject->text();
  m.recipient = form->ed_Email->text().trimmed();
  m.body = mailBody(SenderName);
  // The attachments are those collected for the mail window.
  m.attachments = MailAttachments;
  form->setWindowTitle(QStringLiteral("Sending mail"));
  s->SendMail(m);
  // Boxes for failures only; success is announced by the OnSuccess handler, and the other results
  // show nothing here.
  switch (s->LastResult) {
    case TSmtp::Result::Failed:
    case TSmtp::Result::InvalidHost: prompts().error(QStringLiteral("ERROR: Couldn't send mail")); break;
    case TSmtp::Result::NoTls:
      prompts().error(QStringLiteral("The mail server ") + s->Host +
                      QStringLiteral(" offers no encryption (security setting \"") + MailSecurityText(s->Security) +
                      QStringLiteral("\"): the mail was not sent."));
      break;
    case TSmtp::Result::LoginFailed:
      // Names the configured user id, or the sender address when no user id is set.
      prompts().error(QStringLiteral("The mail server refused the log-in of ") +
                      (s->UserId.isEmpty() ? m.senderAddress : s->UserId) + QStringLiteral(": the mail was not sent."));
      break;
    default: break;
  }
  // The caption ends on what became of the mail, not on the last step
  // (a failure after the greeting is followed by "Disconnected").
  switch (s->LastResult) {
    case TSmtp::Result::Sent:
    case TSmtp::Result::Aborted:
    case TSmtp::Result::Cancelled: break;
    // Restores the caption that the OnDisconnect handler may have overwritten.
    case TSmtp::Result::ConnectionFailed: form->setWindowTitle(kConnectionFailedCaption); break;
    default: form->setWindowTitle(kFailureCaption); break;
  }
  form->pb_Amazon->hide();
}
