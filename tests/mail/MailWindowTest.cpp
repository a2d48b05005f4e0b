// The mail window on its own, without a main window: the attachment list,
// the open archive and the sender it was given, and when it raises OnSend.
// Built against the mail library alone, so a window that reached back into
// the main window would not link.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "AddressBook.h"
#include "SmtpClient.h"
#include "TestApp.h"
#include "MailWindow.h"
#include "AttachmentsWindow.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

MailSender configured() {
  MailSender s;
  s.server = "mx.example.org";
  s.port = "25";
  s.name = "Asa";
  s.email = "asa@example.org";
  s.senderName = "Asa";
  s.senderAddress = "asa@example.org";
  return s;
}

using MailWindowTest = AppFolderTest;

// The sender is read when "&Send" is clicked and the list is the caller's,
// so both may change after the window was made; OnSend comes only when
// everything is in order.
TEST_F(MailWindowTest, SendReadsTheSenderAndTheListAtTheClickAndRaisesOnSendOnlyWhenAllIsInOrder) {
  struct Case {
    const char* what;
    std::function<void(MailSender&)> change;
    QStringList attachments;
    QString message;  // the one box shown; empty: none, and OnSend raised
  } cases[] = {
      {"no server",
       [](MailSender& s) { s.server.clear(); },
       {"a.zip"},
       "You must configure your mail settings first! (Smptp mailserver)"},
      {"no sender address field",
       [](MailSender& s) { s.email.clear(); },
       {"a.zip"},
       "You must configure your mail settings first. (Your email)!"},
      {"a sender address that is no address",
       [](MailSender& s) { s.senderAddress = "asa@example.org\nRCPT TO:<x@y>"; },
       {"a.zip"},
       "The sender's address must not contain a line break"},
      {"nothing attached", [](MailSender&) {}, {}, "You must attach archive first!"},
      {"all in order", [](MailSender&) {}, {"a.zip"}, ""},
  };
  MailSender sender;  // empty while the window is made
  QStringList list;
  MailFormInputs in;
  in.attachments = &list;
  in.sender = [&] { return sender; };
  TF_MailForm mail(nullptr, in);
  int sends = 0;
  mail.OnSend = [&](TF_MailForm* f) {
    EXPECT_EQ(f, &mail);
    ++sends;
  };
  mail.ed_Name->setText("Bo");
  mail.ed_Email->setText("bo@example.net");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sender = configured();
    c.change(sender);
    list = c.attachments;
    prompts.records.clear();
    sends = 0;
    mail.bu_SendClick();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(" | ").toStdString();
      EXPECT_EQ(sends, 1);
    } else {
      ASSERT_EQ(prompts.messages().size(), 1);
      EXPECT_TRUE(prompts.messages().first().startsWith(c.message)) << prompts.messages().first().toStdString();
      EXPECT_EQ(sends, 0);
    }
  }
  EXPECT_EQ(ReadAddressBook(), QStringList{"<Bo>bo@example.net"});
}

TEST_F(MailWindowTest, OpenArchiveJoinsTheGivenListOnceAndTheAttachmentsWindowReplacesIt) {
  const QString archive = path("week.zip"), notes = path("notes.txt");
  QStringList list{notes};
  MailFormInputs in;
  in.attachments = &list;
  in.openArchive = archive;
  int runs = 0;
  in.runModal = [&](QDialog* d) {
    ++runs;
    auto* attach = qobject_cast<TF_Attach*>(d);
    EXPECT_NE(attach, nullptr);
    if (!attach) return 0;
    EXPECT_EQ(attach->Paths(), (QStringList{notes, archive}));
    attach->lb_Attached->item(0)->setSelected(true);
    attach->bu_RemoveClick();
    attach->accept();
    return attach->result();
  };
  TF_MailForm first(nullptr, in);
  TF_MailForm mail(nullptr, in);
  EXPECT_EQ(list, (QStringList{notes, archive}));
  EXPECT_EQ(mail.co_AttachedFiles->currentText(), notes);
  mail.bu_AttachClick();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(list, QStringList{archive});
  EXPECT_EQ(mail.co_AttachedFiles->count(), 1);
  EXPECT_EQ(mail.co_AttachedFiles->currentText(), "week.zip");

  // Without a list of the caller's the window keeps its own.
  MailFormInputs alone;
  alone.openArchive = archive;
  TF_MailForm own(nullptr, alone);
  EXPECT_EQ(own.co_AttachedFiles->count(), 1);
  EXPECT_EQ(own.co_AttachedFiles->currentText(), archive);
}

TEST_F(MailWindowTest, ClosingTheWindowAbortsTheGivenClient) {
  const std::pair<const char*, std::function<void(TF_MailForm&)>> ways[] = {
      {"Close button", [](TF_MailForm& m) { m.bu_Close->click(); }},
      {"close box", [](TF_MailForm& m) { m.close(); }},
      {"Esc", [](TF_MailForm& m) { m.reject(); }},
  };
  for (const auto& [what, close] : ways) {
    TSmtp smtp;
    MailFormInputs in;
    in.smtp = &smtp;
    TF_MailForm mail(nullptr, in);
    mail.show();
    EXPECT_FALSE(smtp.abortRequested()) << what;
    close(mail);
    EXPECT_TRUE(smtp.abortRequested()) << what;
    EXPECT_FALSE(mail.isVisible()) << what;
  }
}

}  // namespace
