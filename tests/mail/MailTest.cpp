// Mail against a real SMTP server (aiosmtpd) started by the test on
// 127.0.0.1: plain, STARTTLS with a certificate the test made and trusts,
// log-in, a rejected recipient, a server that never answers, and Close in
// the middle of a large attachment.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QComboBox>
#include <QRandomGenerator>
#include <QTimer>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AddressBook.h"
#include "MainWindowFixture.h"
#include "SettingsFile.h"
#include "SmtpClient.h"
#include "MailWindow.h"
#include "AddressBookWindow.h"
#include "AttachmentsWindow.h"
#include "TestFiles.h"

// These overloads let gtest print QString and QStringList values as readable text in failure
// messages. They sit in Qt's namespace so gtest's lookup finds them beside the Qt types.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

using tovrik::BtnNo;
using tovrik::BtnYes;

namespace {

// Binding port 0 on loopback lets the kernel choose an unused port. getsockname reads the chosen
// port back, and the socket is closed so the server can bind that port.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// The server runs while the object lives; it stops when its stdin closes.
class SmtpServer {
 public:
  // The port is picked before the script starts and is passed to it along with the output folder
  // and the test's options. ready is true only if the script's first line, read within 15 s, is
  // READY, and every test asserts it before sending.
  SmtpServer(const QString& out, const QStringList& options) : port(freePort()) {
    // The server's stderr goes straight to the test's output, so only stdout is read for READY.
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start("/usr/bin/python3",
               QStringList{SMTP_SERVER_SCRIPT, "--port", QString::number(port), "--out", out} + options);
    ready = proc.waitForReadyRead(15000) && proc.readLine().trimmed() == "READY";
  }
  // Closing stdin is the stop signal. After 5 s without exit the process is killed and waited for
  // again.
  ~SmtpServer() {
    proc.closeWriteChannel();
    if (!proc.waitForFinished(5000)) proc.kill();
    proc.waitForFinished(2000);
  }
  int port;
  bool ready = false;
  QProcess proc;
};

// Each byte is drawn from 0 to 255, so attachments carry arbitrary binary data, not only text.
QByteArray randomBytes(int n) {
  QByteArray b(n, '\0');
  auto* g = QRandomGenerator::global();
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(g->bounded(256));
  return b;
}

}  // namespace

class MailTest : public MainWindowFixture {
 protected:
  static void SetUpTestSuite() {
    certDir = new QTemporaryDir;
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                              certDir->filePath("key.pem"), "-out", certDir->filePath("cert.pem")});
    openssl.waitForFinished(60000);
  }
  static void TearDownTestSuite() {
    delete certDir;
    certDir = nullptr;
  }
  static QString cert() { return certDir->filePath("cert.pem"); }
  static QString key() { return certDir->filePath("key.pem"); }

  // Each test gets its own received folder and a new mail window whose caption changes are
  // recorded.
  void SetUp() override {
    MainWindowFixture::SetUp();
    out = dir.filePath("received");
    QDir().mkpath(out);
    mail = form->CreateMailForm();
    connect(mail.get());
  }
  void TearDown() override {
    // The mail window came from the main window, so it is destroyed before the fixture's own
    // teardown.
    mail.reset();
    MainWindowFixture::TearDown();
  }

  // Each caption change is appended, giving the sequence of send events that tests check in order.
  void connect(TF_MailForm* m) {
    QObject::connect(m, &QWidget::windowTitleChanged, [this](const QString& t) { captions << t; });
  }

  // Server, sender and recipient; Save applies them as the dialog's OK does.
  void configure(int port, const QString& security = "auto", const QString& user = QString()) {
    settings->ed_Server->setText("127.0.0.1");
    settings->ed_Port->setText(QString::number(port));
    // A non-ASCII sender name makes the From header and the body need encoding.
    settings->ed_Name->setText(QString::fromUtf8("Åsa Öberg"));
    settings->ed_EMail->setText("asa@example.org");
    settings->ed_SmtpUser->setText(user);
    settings->co_SmtpSecurity->setCurrentText(security);
    ASSERT_TRUE(SaveSettings(*settings));
    mail->ed_Name->setText("Bo");
    mail->ed_Email->setText("bo@example.net");
    mail->ed_Subject->setText("Weekly archive");
  }

  QString writeFile(const QString& rel, const QByteArray& data) {
    const QString p = dir.filePath(rel);
    testfiles::writeFile(p, data);
    return p;
  }

  // Message n is read from msg-n.json, numbered from 1. A missing file yields an empty object, so
  // the field checks fail instead of crashing.
  QJsonObject received(int n = 1) {
    QFile f(out + QStringLiteral("/msg-%1.json").arg(n));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }
  // One .eml file per message the server accepted.
  int receivedCount() { return QDir(out).entryList({"*.eml"}).size(); }

  static inline QTemporaryDir* certDir = nullptr;
  QString out;
  QStringList captions;
  std::unique_ptr<TF_MailForm> mail;
};

TEST_F(MailTest, PlainServerGetsTheMessageWithEveryAttachmentByteForByte) {
  SmtpServer server(out, {});
  ASSERT_TRUE(server.ready);
  configure(server.port, "none");
  // 300000 random bytes encode to 400000 base64 characters; the progress maximum must exceed that,
  // so it counts encoded output rather than the raw bytes.
  const QByteArray a = randomBytes(300000), b = randomBytes(777), c = "same name, other folder\n";
  // Two attachments share the name data.bin from different folders, so each must arrive with its
  // own content.
  const QString pa = writeFile("one/data.bin", a), pb = writeFile("two/data.bin", b);
  // A semicolon and an umlaut in the file name need quoting and encoding in the attachment header.
  const QString pc = writeFile(QString::fromUtf8("three/Übersicht; 2024.txt"), c);
  form->MailAttachments = {pa, pb, pc};
  mail->ed_Subject->setText(QString::fromUtf8("Grüße: the weekly archive"));

  mail->bu_SendClick();

  EXPECT_EQ(prompts.messages(), (QStringList{"Are you connected to Internet?", "Mail sent successfully!"}));
  ASSERT_EQ(receivedCount(), 1);
  const QJsonObject m = received();
  EXPECT_EQ(m["mail_from"].toString(), "asa@example.org");
  EXPECT_EQ(m["rcpt_tos"].toArray().first().toString(), "bo@example.net");
  EXPECT_EQ(m["subject"].toString(), QString::fromUtf8("Grüße: the weekly archive"));
  // The raw header holds a base64 encoded word, and the decoded subject must equal the original.
  EXPECT_TRUE(m["raw_subject"].toString().startsWith("=?UTF-8?B?"));
  EXPECT_TRUE(m["from"].toString().contains(QString::fromUtf8("Åsa Öberg"))) << m["from"].toString().toStdString();
  EXPECT_FALSE(m["date"].toString().isEmpty());
  EXPECT_FALSE(m["message_id"].toString().isEmpty());
  EXPECT_TRUE(m["body"].toString().startsWith(QString::fromUtf8("Archive sent by: Åsa Öberg using Tovrold")));
  const QJsonArray atts = m["attachments"].toArray();
  ASSERT_EQ(atts.size(), 3);
  const QByteArray expected[] = {a, b, c};
  const QString names[] = {"data.bin", "data.bin", QString::fromUtf8("Übersicht; 2024.txt")};
  for (int i = 0; i < 3; ++i) {
    const QJsonObject att = atts[i].toObject();
    EXPECT_EQ(att["filename"].toString(), names[i]);
    EXPECT_EQ(att["encoding"].toString(), "base64");
    QFile f(att["file"].toString());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == expected[i]) << "attachment " << i;
  }
  // The events, as the window's caption showed them.
  const QStringList wanted = {"Starting to send mail",       "Sending mail",    "Host resolved",
                              "Connected to: 127.0.0.1",     "Sending message", "Encoding: data.bin",
                              "Finished encoding: data.bin", "Disconnected"};
  // Each wanted caption is searched for at or after the previous match, so order is checked while
  // other captions may come in between. A missing caption leaves at unchanged, so one miss does
  // not hide the rest.
  int at = 0;
  for (const QString& w : wanted) {
    const int found = captions.indexOf(w, at);
    EXPECT_GE(found, 0) << "caption " << w.toStdString() << " in " << captions.join(" | ").toStdString();
    if (found >= 0) at = found;
  }
  EXPECT_EQ(mail->pb_Amazon->maximum(), mail->pb_Amazon->value());
  EXPECT_GT(mail->pb_Amazon->maximum(), 400000);  // the base64 of 300 kB
  EXPECT_TRUE(mail->pb_Amazon->isHidden());
  EXPECT_EQ(ReadAddressBook(), QStringList{"<Bo>bo@example.net"});
}

TEST_F(MailTest, StartTlsWithTheTrustedCertificateSendsAndAnUntrustedOneDoesNot) {
  SmtpServer server(out, {"--tls", cert(), key()});
  ASSERT_TRUE(server.ready);
  configure(server.port, "starttls");
  form->MailAttachments = {writeFile("a.zip", "PK\x05\x06" + QByteArray(18, '\0'))};

  mail->bu_SendClick();  // the system's store does not know the test's certificate
  EXPECT_EQ(prompts.messages().last(), "ERROR: Couldn't send mail");
  EXPECT_EQ(receivedCount(), 0);

  prompts.records.clear();
  // The same window retries against the same server, now trusting the test's certificate.
  form->smtp()->CaFile = cert();
  mail->bu_SendClick();
  EXPECT_EQ(prompts.messages().last(), "Mail sent successfully!");
  EXPECT_TRUE(captions.contains("Securing the connection"));
  EXPECT_EQ(receivedCount(), 1);
}

TEST_F(MailTest, ServerWithoutTlsGetsTheMailOnlyWhenTheUserAgreesOrSecurityIsNone) {
  SmtpServer server(out, {});
  ASSERT_TRUE(server.ready);
  form->MailAttachments = {writeFile("a.zip", "zip")};
  struct Case {
    const char* security;
    // Trace: starttls refuses without asking; auto asks and sends only on Yes; none sends without
    // asking.
    int answer;  // to the question about sending in the clear; 0: no question
    bool sent;
    const char* last;
  } cases[] = {
      {"starttls", 0, false, "offers no encryption"},
      {"auto", BtnNo, false, "Send the mail unencrypted?"},
      {"auto", BtnYes, true, "Mail sent successfully!"},
      {"none", 0, true, "Mail sent successfully!"},
  };
  // A running total, because the received folder keeps the messages of earlier cases.
  int sent = 0;
  for (const Case& c : cases) {
    configure(server.port, c.security);
    prompts.records.clear();
    prompts.answers.clear();
    // The first Yes answers the connection question on every case; a second answer is queued only
    // when auto security asks about sending in the clear.
    prompts.answerButton(BtnYes);  // connected to the Internet
    if (c.answer) prompts.answerButton(c.answer);
    mail->bu_SendClick();
    if (c.sent) ++sent;
    EXPECT_EQ(receivedCount(), sent) << c.security;
    EXPECT_TRUE(prompts.messages().last().contains(c.last))
        << c.security << ": " << prompts.messages().join(" | ").toStdString();
  }
}

TEST_F(MailTest, LoginUsesTheSenderAddressOrTheUserSettingWithAPasswordAskedAtSendTime) {
  SmtpServer server(out, {"--tls", cert(), key(), "--auth", "alice:s3cret"});
  ASSERT_TRUE(server.ready);
  form->MailAttachments = {writeFile("a.zip", "zip")};

  configure(server.port, "auto", "alice");
  form->smtp()->CaFile = cert();
  // Yes answers the connection question, and the text answers the password prompt.
  prompts.answerButton(BtnYes).answerText("wrong");
  mail->bu_SendClick();
  EXPECT_TRUE(prompts.messages().last().startsWith("The mail server refused the log-in of alice"));
  EXPECT_EQ(receivedCount(), 0);

  prompts.records.clear();
  prompts.answerButton(BtnYes).answerText("s3cret");
  mail->bu_SendClick();
  EXPECT_EQ(prompts.messages().last(), "Mail sent successfully!");
  EXPECT_EQ(receivedCount(), 1);
  bool asked = false;
  // The password prompt is recorded as its own call kind, and its text must name the user.
  for (const auto& r : prompts.records)
    if (r.call == tovrik::ScriptedPrompts::Call::Password) {
      asked = true;
      EXPECT_TRUE(r.text.contains("alice"));
    }
  EXPECT_TRUE(asked);
  // The password is nowhere in the settings file.
  QFile ini(SettingsFilePath());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_FALSE(ini.readAll().contains("s3cret"));

  // Without a user name the sender's address logs in: wrong for this server.
  configure(server.port, "auto", "");
  prompts.records.clear();
  prompts.answerButton(BtnYes).answerText("s3cret");
  mail->bu_SendClick();
  // The refusal names the sender's address, which served as the log-in name.
  EXPECT_TRUE(prompts.messages().last().contains("asa@example.org")) << prompts.messages().last().toStdString();

  // Cancelling the password sends nothing and says nothing more.
  prompts.records.clear();
  prompts.answerButton(BtnYes).answerCancel();
  mail->bu_SendClick();
  EXPECT_EQ(prompts.messages(), QStringList{"Are you connected to Internet?"});
  // The count is still the one message sent earlier.
  EXPECT_EQ(receivedCount(), 1);
}

TEST_F(MailTest, RejectedRecipientSilentServerAndUnknownHost) {
  SmtpServer server(out, {"--reject", "bo@example.net"});
  ASSERT_TRUE(server.ready);
  form->MailAttachments = {writeFile("a.zip", "zip")};
  configure(server.port);
  mail->bu_SendClick();
  EXPECT_EQ(prompts.messages().last(), "Recipient \"bo@example.net\" not found!, Disconnecting");
  EXPECT_EQ(receivedCount(), 0);

  SmtpServer silent(out, {"--silent"});
  ASSERT_TRUE(silent.ready);
  configure(silent.port);
  // A short response timeout makes the send give up on the server that never answers.
  form->smtp()->ResponseTimeout = 2;
  prompts.records.clear();
  mail->bu_SendClick();
  EXPECT_EQ(prompts.messages().last(), "Connection Failed, Disconnecting");

  // A name that does not resolve asks for another host, and that one works.
  SmtpServer good(out, {});
  ASSERT_TRUE(good.ready);
  configure(good.port);
  // Names under .invalid never resolve, so the host prompt is forced.
  settings->ed_Server->setText("no-such-host.invalid");
  ASSERT_TRUE(SaveSettings(*settings));
  prompts.records.clear();
  prompts.answerButton(BtnYes).answerText("127.0.0.1");
  mail->bu_SendClick();
  // Record 0 is the connection question and record 1 the prompt for a new host.
  ASSERT_GE(prompts.records.size(), 2u);
  EXPECT_EQ(prompts.records[1].caption, "Invalid Host!");
  EXPECT_EQ(prompts.records[1].text, "Specify a new host:");
  EXPECT_EQ(prompts.messages().last(), "Mail sent successfully!");
  EXPECT_EQ(receivedCount(), 1);
}

// Long header texts, ASCII and not, in the subject, the sender's name and an
// attachment's name: the server takes the mail (no line over its limit),
// every line of it is at most 78 characters, and each text arrives whole.
TEST_F(MailTest, LongHeadersAreFoldedAndArriveWhole) {
  QString words;
  for (int i = 0; i < 600; ++i) words += QStringLiteral("word%1 ").arg(i);
  // 15 characters repeated 100 times make 1500, or 1499 after trimming.
  const QString umlauts = QString::fromUtf8("Grüße aus Köln ").repeated(100);
  struct Case {
    const char* what;
    QString subject, sender, attachment;
  } cases[] = {
      {"ASCII subject of 4,000 characters", words.trimmed(), QString::fromUtf8("Åsa Öberg"), "a.zip"},
      {"non-ASCII subject of 1,500 characters", umlauts.trimmed(), "Asa", "a.zip"},
      {"one ASCII word of 300 characters", QString(300, 'x'), "Asa", "a.zip"},
      {"subject with runs of blanks", "a  b" + QString(90, ' ') + "c " + QString(120, 'y'), "Asa", "a.zip"},
      {"long non-ASCII sender", "s", QString::fromUtf8("Ünïcödé Nämé ").repeated(90).trimmed(), "a.zip"},
      {"long ASCII sender", "s", QString("Quite Long Name ").repeated(80).trimmed(), "a.zip"},
      {"long attachment names", "s", "Asa", QString::fromUtf8("Übersicht-").repeated(16) + ".zip"},
      {"long ASCII attachment name", "s", "Asa", QString("report-").repeated(20) + ".zip"},
  };
  SmtpServer server(out, {});
  ASSERT_TRUE(server.ready);
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(server.port, "none");
    settings->ed_Name->setText(c.sender);
    ASSERT_TRUE(SaveSettings(*settings));
    mail->ed_Subject->setText(c.subject);
    // Each case's attachment goes into its own numbered folder, so names from earlier cases don't
    // collide.
    form->MailAttachments = {writeFile(QString::number(sent) + '/' + c.attachment, "zip")};
    prompts.records.clear();
    mail->bu_SendClick();
    EXPECT_EQ(prompts.messages().last(), "Mail sent successfully!") << form->smtp()->ErrorText.toStdString();
    ASSERT_EQ(receivedCount(), ++sent);
    const QJsonObject m = received(sent);
    EXPECT_EQ(m["subject"].toString(), c.subject);
    EXPECT_TRUE(m["body"].toString().startsWith("Archive sent by: " + c.sender + " using Tovrold"));
    EXPECT_TRUE(m["from_decoded"].toString().contains(c.sender)) << m["from_decoded"].toString().toStdString();
    ASSERT_EQ(m["attachments"].toArray().size(), 1);
    EXPECT_EQ(m["attachments"].toArray()[0].toObject()["filename"].toString(), c.attachment);
    QFile eml(out + QStringLiteral("/msg-%1.eml").arg(sent));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    int lineNo = 0;
    for (const QByteArray& line : eml.readAll().split('\n')) {
      ++lineNo;
      // libcurl writes the multipart type with its boundary itself.
      if (line.startsWith("Content-Type: multipart/")) continue;
      // Lines were split on LF, so a trailing CR is not counted against the 78-character limit.
      EXPECT_LE(line.size() - (line.endsWith('\r') ? 1 : 0), 78) << "line " << lineNo << ": " << line.toStdString();
      for (int at = line.indexOf("=?"); at >= 0; at = line.indexOf("=?", at + 2)) {
        // The search for "?=" starts 10 past "=?" to skip the charset and encoding markers. In
        // "=?UTF-8?Q?=C3=BC?=", the '?' after Q and the following '=' form a false "?=" at offset
        // 9. Each encoded word may then span at most 75 characters.
        const int end = line.indexOf("?=", at + 10);
        if (end > at) EXPECT_LE(end + 2 - at, 75) << line.toStdString();
      }
    }
  }
}

// After a failed connection or a refused mail the caption says so, instead
// of a step that never finished.
TEST_F(MailTest, CaptionShowsTheFailureAtTheEnd) {
  SmtpServer reject(out, {"--reject", "bo@example.net"});
  ASSERT_TRUE(reject.ready);
  struct Case {
    const char* what;
    QString port;
    QString caption;
  } cases[] = {
      {"nobody listens", QString::number(freePort()), "Connection Failed"},
      {"recipient refused", QString::number(reject.port), "Failure"},
      {"port not a number", "25x", "Failure"},
  };
  form->MailAttachments = {writeFile("a.zip", "zip")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Port 1 is only a placeholder, replaced by the case's port just below.
    configure(1, "none");
    settings->ed_Port->setText(c.port);
    ASSERT_TRUE(SaveSettings(*settings));
    captions.clear();
    mail->bu_SendClick();
    ASSERT_FALSE(captions.isEmpty());
    EXPECT_EQ(captions.last(), c.caption) << captions.join(" | ").toStdString();
    EXPECT_TRUE(mail->pb_Amazon->isHidden());
  }
  EXPECT_EQ(receivedCount(), 0);
}

TEST_F(MailTest, CloseDuringALargeAttachmentStopsWithinASecond) {
  SmtpServer slow(out, {"--slow"});
  ASSERT_TRUE(slow.ready);
  configure(slow.port, "none");
  // 20 MiB is 20971520 bytes, enough to keep the send going long enough to be interrupted.
  form->MailAttachments = {writeFile("big.bin", randomBytes(20 * 1024 * 1024))};
  QElapsedTimer sinceClose;
  QTimer poll;
  poll.setInterval(10);
  // The poll fires only while the send processes events. The first time progress is above zero, it
  // starts the clock and presses Close. The isValid check keeps it from pressing Close twice.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (mail->pb_Amazon->value() > 0 && !sinceClose.isValid()) {
      sinceClose.start();
      mail->bu_Close->click();
    }
  });
  poll.start();
  QElapsedTimer total;
  total.start();
  mail->bu_SendClick();
  poll.stop();
  ASSERT_TRUE(sinceClose.isValid());
  EXPECT_LT(sinceClose.elapsed(), 1000);
  EXPECT_LT(total.elapsed(), 20000);
  // An abort reports nothing after the connection question and closes the window.
  EXPECT_EQ(form->smtp()->LastResult, TSmtp::Result::Aborted);
  EXPECT_EQ(prompts.messages(), QStringList{"Are you connected to Internet?"});
  EXPECT_FALSE(mail->isVisible());
}

TEST_F(MailTest, SendChecksComeInOrderAndNothingIsRecordedUntilTheyPass) {
  struct Case {
    QLineEdit* field;
    QString value;
    QString message;
  };
  configure(25);
  const Case cases[] = {
      {settings->ed_Server, "", "You must configure your mail settings first! (Smptp mailserver)"},
      {settings->ed_Port, "", "You must configure your mail settings first! (smtp Mailserver port)"},
      {settings->ed_Name, "", "You must configure your mail settings first! (Your name)"},
      {settings->ed_EMail, "", "You must configure your mail settings first. (Your email)!"},
      {mail->ed_Name, "", "You must enter a name first!"},
      {mail->ed_Email, "", "You must enter email first!"},
      {mail->ed_Subject, "Hi\r\nBcc: everyone@example.com", "The subject must not contain a line break"},
      {mail->ed_Email, "bo@example.net\nRCPT TO:<x@y>", "The recipient's address must not contain a line break"},
      {mail->ed_Name, QString("Bo") + QChar(0), "The recipient's name must not contain a line break"},
      {mail->ed_Email, "not an address", "is not a valid email address"},
  };
  for (const Case& c : cases) {
    // Each case starts from a full valid setup and spoils one field, so the single message shows
    // which check fires, in the order listed. Port 25 is never contacted because a check stops the
    // send first.
    configure(25);
    const QString old = c.field->text();
    c.field->setText(c.value);
    prompts.records.clear();
    mail->bu_SendClick();
    ASSERT_EQ(prompts.messages().size(), 1) << c.message.toStdString();
    EXPECT_TRUE(prompts.messages().first().contains(c.message)) << prompts.messages().first().toStdString();
    // No check passed, so the address book file was never created.
    EXPECT_FALSE(QFile::exists(AddressBookPath()));
    c.field->setText(old);
  }
  // All fine but nothing attached: the recipient is recorded first.
  configure(25);
  form->MailAttachments.clear();
  prompts.records.clear();
  mail->bu_SendClick();
  EXPECT_EQ(prompts.messages(), QStringList{"You must attach archive first!"});
  EXPECT_EQ(ReadAddressBook(), QStringList{"<Bo>bo@example.net"});
  // A port that is not a number.
  settings->ed_Port->setText("2x5");
  ASSERT_TRUE(SaveSettings(*settings));
  form->MailAttachments = {writeFile("a.zip", "zip")};
  prompts.records.clear();
  mail->bu_SendClick();
  EXPECT_EQ(prompts.messages().last(), "'2x5' is not a valid integer value");
}

TEST_F(MailTest, AddressBookKeepsTheNewest100AndNeverDuplicates) {
  QStringList lines;
  // 100 entries, n0 to n99, with CRLF line ends, fill the book to its limit.
  for (int i = 0; i < 100; ++i) lines << QStringLiteral("<n%1>n%1@example.org").arg(i);
  QFile f(AddressBookPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(lines.join("\r\n").toUtf8() + "\r\n");
  f.close();

  // The new entry goes first and the oldest, n99, drops off, keeping 100 entries.
  ASSERT_TRUE(RecordAddress("<New>new@example.org", nullptr));
  QStringList now = ReadAddressBook();
  ASSERT_EQ(now.size(), 100);
  EXPECT_EQ(now.first(), "<New>new@example.org");
  EXPECT_EQ(now[1], "<n0>n0@example.org");
  EXPECT_EQ(now.last(), "<n98>n98@example.org");

  // Known (ignoring case): stays where it is.
  ASSERT_TRUE(RecordAddress("<N5>N5@EXAMPLE.org", nullptr));
  EXPECT_EQ(ReadAddressBook(), now);
  // Written through a new file: no temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("tovrik").size(), 0);
}

TEST_F(MailTest, AddressBookWindowFillsNameAndAddress) {
  // An entry without a "<name>" part fills both fields with the address. The newest entry is row
  // 0, so Carl comes first.
  ASSERT_TRUE(RecordAddress("just-an-address@example.org", nullptr));
  ASSERT_TRUE(RecordAddress("<Carl Berg>carl@example.org", nullptr));
  TF_SearchHist book(mail.get());
  ASSERT_EQ(book.lb_History->count(), 2);
  book.lb_HistoryClick(0);
  EXPECT_EQ(mail->ed_Name->text(), "Carl Berg");
  EXPECT_EQ(mail->ed_Email->text(), "carl@example.org");
  book.lb_HistoryClick(1);
  EXPECT_EQ(mail->ed_Name->text(), "just-an-address@example.org");
  EXPECT_EQ(mail->ed_Email->text(), "just-an-address@example.org");
}

TEST_F(MailTest, MailWindowStartsWithTheOpenArchiveOnceAndInRarModeWithTheRarArchive) {
  // No zip archive is open and RAR mode is on, so the mail window starts with the RAR archive.
  // Opening two windows must still list it only once.
  form->ZipEngine1->setZipFileName(QString());
  form->RarMode = true;
  form->rar->ArchiveName = dir.filePath("music.rar");
  const auto first = form->CreateMailForm();
  const auto second = form->CreateMailForm();
  EXPECT_EQ(form->MailAttachments, QStringList{dir.filePath("music.rar")});
  EXPECT_EQ(second->co_AttachedFiles->count(), 1);
  EXPECT_EQ(second->co_AttachedFiles->currentText(), dir.filePath("music.rar"));
}

TEST_F(MailTest, AttachmentsWindowAddsEachPathOnceAndOkReplacesTheList) {
  const QString a = writeFile("one/data.bin", "1"), b = writeFile("two/data.bin", "2");
  form->MailAttachments = {a};
  modal.on<QDialog>([&](QDialog* d) {
    auto* attach = qobject_cast<TF_Attach*>(d);
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(attach->Paths(), QStringList{a});
    EXPECT_FALSE(attach->AddPath(a));  // already there
    EXPECT_TRUE(attach->AddPath(b));   // same name, other folder
    EXPECT_EQ(attach->lb_Attached->item(1)->text(), "data.bin");
    attach->accept();
  });
  // The attachments window opens modally and is handled by the hook above.
  mail->bu_AttachClick();
  EXPECT_EQ(form->MailAttachments, (QStringList{a, b}));
  // The list now shows file names, the first one selected.
  EXPECT_EQ(mail->co_AttachedFiles->count(), 2);
  EXPECT_EQ(mail->co_AttachedFiles->currentText(), "data.bin");

  modal.on<QDialog>([&](QDialog* d) {
    auto* attach = qobject_cast<TF_Attach*>(d);
    attach->lb_Attached->item(0)->setSelected(true);
    attach->bu_RemoveClick();
    attach->reject();  // Cancel keeps the list as it was
  });
  mail->bu_AttachClick();
  EXPECT_EQ(form->MailAttachments, (QStringList{a, b}));
}

TEST_F(MailTest, SecurityAndLoginNameSettingsLoadAndSave) {
  struct Case {
    const char* written;
    const char* shown;
  } cases[] = {{"starttls", "starttls"}, {"TLS", "tls"}, {"none", "none"}, {"bogus", "auto"}, {"", "auto"}};
  for (const Case& c : cases) {
    QFile ini(SettingsFilePath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray("[SMTP]\nSERVER=mx\nPORT=25\nUSER=alice\nSECURITY=") + c.written + "\n");
    ini.close();
    LoadSettings(*settings);
    EXPECT_EQ(settings->co_SmtpSecurity->currentText(), c.shown) << c.written;
    EXPECT_EQ(settings->ed_SmtpUser->text(), "alice");
  }
  settings->co_SmtpSecurity->setCurrentText("tls");
  ASSERT_TRUE(SaveSettings(*settings));
  QFile ini(SettingsFilePath());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  // Saving writes USER and then SECURITY, with LF line ends.
  EXPECT_TRUE(ini.readAll().contains("USER=alice\nSECURITY=tls\n"));
}
