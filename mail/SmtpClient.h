#pragma once
// TSmtp: the SMTP client of the main window, over libcurl. It has no
// windows: it reports through events (std::function members; an unassigned
// event is not raised) that are always raised on the thread that called
// SendMail, while the transfer itself runs on a worker thread. SendMail
// returns when the transfer has ended; meanwhile the caller's event loop
// keeps running, so windows repaint and a Close can call Abort.
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// How the connection is protected.
//   Auto: implicit TLS on port 465, else STARTTLS when the server offers it;
//         a server without TLS gets the mail only when OnConfirmPlain agrees.
//   StartTls: STARTTLS, or no mail.   Tls: implicit TLS.   None: plain text.
enum class MailSecurity { Auto, StartTls, Tls, None };
MailSecurity ParseMailSecurity(const QString& text);  // unknown text: Auto
QString MailSecurityText(MailSecurity s);

struct MailMessage {
  QString senderAddress;
  QString senderName;
  QString recipient;  // one address
  QString subject;
  QString body;  // plain text, lines separated by "\r\n"
  QStringList attachments;
};

// Empty when the message can be sent; otherwise the message for the user
// (a header field with CR, LF or NUL, an address that is not one).
QString CheckMailMessage(const MailMessage& m);

// The header fields and the encodings, exposed for tests. A field longer
// than a line is folded ("\r\n" and a blank), so that no line of the mail
// passes 78 characters (only an address or a message id could: neither can
// be broken); an encoded word holds at most 75 characters.
// RFC 2047; firstRoom: what is left of the first line, with the blank
QList<QByteArray> EncodedWords(const QString& text, int firstRoom = 76);
QByteArray EncodeHeaderWord(const QString& text);  // RFC 2047 when not ASCII
QByteArray FoldHeader(const QByteArray& name, const QByteArray& value);
QByteArray EncodeMailbox(const QString& name, const QString& address);
// RFC 2231 when not ASCII, in numbered pieces when long.
QByteArray AttachmentDisposition(const QString& fileName);
QList<QByteArray> MessageHeaders(const MailMessage& m);

class TSmtp : public QObject {
  Q_OBJECT
 public:
  explicit TSmtp(QObject* parent = nullptr);
  ~TSmtp() override;

  QString Host;
  int Port = 25;
  MailSecurity Security = MailSecurity::Auto;
  QString UserId;            // log-in name; empty: the sender's address
  QString CaFile;            // certificates to trust instead of the system's store
  int ResponseTimeout = 60;  // seconds a server may take to answer

  // Result of the last SendMail.
  enum class Result {
    Sent,
    ConnectionFailed,
    InvalidHost,
    RecipientNotFound,
    LoginFailed,
    NoTls,
    Cancelled,
    Aborted,
    Failed
  };
  Result LastResult = Result::Sent;
  QString ErrorText;  // libcurl's description of the last failure
  int64_t BytesTotal = 0, BytesSent = 0;

  std::function<void(TSmtp*)> OnConnect, OnConnectionFailed, OnDisconnect, OnFailure, OnHostResolved, OnSendStart,
      OnSuccess;
  std::function<void(TSmtp*, const QString&)> OnEncodeStart, OnEncodeEnd, OnStatus, OnRecipientNotFound;
  // The host name did not resolve: a handler may change Host and set handled
  // to try again.
  std::function<void(TSmtp*, bool& handled)> OnInvalidHost;
  std::function<void(TSmtp*)> OnPacketSent;  // BytesSent of BytesTotal
  // The server wants a log-in: true with the password to try it.
  std::function<bool(TSmtp*, const QString& user, QString& password)> OnPassword;
  // The server offers no TLS: true sends in the clear (Auto only).
  std::function<bool(TSmtp*)> OnConfirmPlain;

  void SendMail(const MailMessage& m);
  // Stops a running transfer at once (from an event handler or a window).
  void Abort();
  bool Busy() const { return busy_; }

  struct Attempt;  // one connection, in SmtpClient.cpp
  // For the worker: queues f to run on this object's thread.
  void post(std::function<void()> f);
  bool abortRequested() const { return abort_; }

 private:
  Result RunAttempt(const MailMessage& m, bool useTls, bool implicitTls, const QString& password, bool* authWanted,
                    bool* noTls);
  std::atomic<bool> abort_{false};
  bool busy_ = false;
  bool connected_ = false;
};
