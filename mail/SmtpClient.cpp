/*
 * Sends one mail over SMTP with libcurl. It builds the headers, a text part and base64 attachments
 * read straight from files, runs the transfer on a worker thread, and turns the outcome into a
 * Result and a callback. SendMail drives a loop of RunAttempt calls, each on a fresh easy handle.
 * It retries after the invalid-host hook handles the failure, after the user agrees to go without
 * TLS, or after a password prompt. During a transfer the libcurl callbacks on the worker read the
 * SMTP dialogue through the debug hook and queue status and progress events with post.
 * RunAttempt's event loop then delivers those events in order on the object's thread. The header
 * helpers fold long fields at kFoldAt and encode non-ASCII text as UTF-8 base64 encoded words.
 */
#include "SmtpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QMetaObject>
#include <QUuid>
#include <chrono>
#include <vector>

namespace {

// Constructed through a function-local static in the TSmtp constructor, so curl_global_init runs
// once, when the first client is made.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// An empty string counts as printable, and a tab does not.
bool isPrintableAscii(const QString& s) {
  for (QChar c : s)
    if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
  return true;
}

bool hasBreak(const QString& s) { return s.contains(QChar('\r')) || s.contains(QChar('\n')) || s.contains(QChar(0)); }

// Example: "a@b" passes, while "@b", "a@" and "a b@c" fail. Only the last "@" is checked for
// position, so "x@y@z" passes.
bool plausibleAddress(const QString& a) {
  // 254: the longest address a path of SMTP can carry (and one that still
  // fits a header line).
  if (!isPrintableAscii(a) || a.isEmpty() || a.size() > 254) return false;
  const int at = a.lastIndexOf('@');
  if (at <= 0 || at == a.size() - 1) return false;
  for (QChar c : a)
    if (c == ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')' || c == '\\')
      return false;
  return true;
}

int64_t nowMs() {
  using namespace std::chrono;
  // A steady clock is used so that the progress throttling is not disturbed by changes to the wall
  // clock.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

MailSecurity ParseMailSecurity(const QString& text) {
  // Case and surrounding blanks are ignored: "  STARTTLS " gives StartTls. Any other text, empty
  // included, gives Auto.
  const QString t = text.trimmed().toLower();
  if (t == QLatin1String("starttls")) return MailSecurity::StartTls;
  if (t == QLatin1String("tls")) return MailSecurity::Tls;
  if (t == QLatin1String("none")) return MailSecurity::None;
  return MailSecurity::Auto;
}

QString MailSecurityText(MailSecurity s) {
  switch (s) {
    case MailSecurity::StartTls: return QStringLiteral("starttls");
    case MailSecurity::Tls: return QStringLiteral("tls");
    case MailSecurity::None: return QStringLiteral("none");
    case MailSecurity::Auto: break;
  }
  return QStringLiteral("auto");
}

QString CheckMailMessage(const MailMessage& m) {
  const std::pair<QString, const QString*> fields[] = {
      {QStringLiteral("sender's name"), &m.senderName},
      {QStringLiteral("sender's address"), &m.senderAddress},
      {QStringLiteral("recipient's address"), &m.recipient},
      {QStringLiteral("subject"), &m.subject},
  };
  // Line breaks are checked in every field before any address, and the first offending field in
  // array order is named. An empty result means the message passed.
  for (const auto& [what, value] : fields)
    if (hasBreak(*value)) return QStringLiteral("The %1 must not contain a line break or a NUL character.").arg(what);
  if (!plausibleAddress(m.senderAddress))
    return QStringLiteral("The sender's address \"%1\" is not a valid email address.").arg(m.senderAddress);
  if (!plausibleAddress(m.recipient))
    return QStringLiteral("The recipient's address \"%1\" is not a valid email address.").arg(m.recipient);
  return QString();
}

namespace {

// Whether printable ASCII text can stand as it is in a header folded to
// lines of kFoldAt: every word must fit a continuation line.
constexpr int kFoldAt = 78;
// Each word needs room for itself plus the blank before it. The first word is measured against
// firstRoom and every later word against kFoldAt. Example: with a firstRoom of 69, a 69-character
// first word needs 70 and fails.
bool foldsAsItIs(const QString& text, int firstRoom) {
  if (!isPrintableAscii(text)) return false;
  const QStringList words = text.split(' ');
  for (int i = 0; i < words.size(); ++i)
    if (words[i].size() + 1 > (i == 0 ? firstRoom : kFoldAt)) return false;
  return true;
}

// A phrase or unstructured text as encoded words, or as it is when folding
// at its blanks keeps every line short.
QByteArray headerText(const QString& text, int firstRoom) {
  // Latin-1 conversion is exact here, because foldsAsItIs has already required printable ASCII.
  if (foldsAsItIs(text, firstRoom)) return text.toLatin1();
  QByteArray out;
  // The words are joined by blanks so that FoldHeader can break between them.
  for (const QByteArray& w : EncodedWords(text, firstRoom)) {
    if (!out.isEmpty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

QList<QByteArray> EncodedWords(const QString& text, int firstRoom) {
  // Encoded words of at most 45 bytes of UTF-8 each (60 in base64, 72 with
  // the frame: under the limit of 75), never splitting a character; the
  // first one fits the room left on the field's line (with its blank).
  QList<QByteArray> out;
  const QByteArray utf8 = text.toUtf8();
  // The 1 is the blank before the word. A full encoded word of n bytes takes 12 + 4*(n/3)
  // characters. Example: a firstRoom of 69 gives (69-13)/4*3 = 42 bytes, which make 56 base64
  // characters, so 68 characters plus the blank fit the room.
  const int firstBytes = std::clamp((firstRoom - 1 - 12) / 4 * 3, 3, 45);
  int start = 0;
  while (start < utf8.size()) {
    int end = std::min<int>(start + (out.isEmpty() ? firstBytes : 45), utf8.size());
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    out << "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
    start = end;
  }
  return out;
}

QByteArray EncodeHeaderWord(const QString& text) {
  // No folding is done here: ASCII text stays as one word however long, and other text becomes
  // encoded words joined by blanks.
  if (isPrintableAscii(text)) return text.toLatin1();
  return EncodedWords(text).join(' ');
}

QByteArray FoldHeader(const QByteArray& name, const QByteArray& value) {
  // Folding puts a line break before a blank; unfolding takes the break
  // out again, so the value is unchanged. A blank followed by another blank
  // is no place to fold: the line would hold only white space.
  // The first piece stays on the field's own line: a break right after the
  // colon leaves a blank at the start of the value for many readers.
  QByteArray out = name + ':';
  int lineLength = out.size();
  bool first = true;
  // Example: "Subject:" is 8 characters. Two 40-character pieces give a first chunk of 41, making
  // 49. The second chunk would make 90, which is over 78, so a CRLF goes before it and that line
  // starts at 41. Empty pieces, from double blanks, never cause a fold.
  for (const QByteArray& piece : value.split(' ')) {
    const QByteArray chunk = ' ' + piece;
    const bool fold = !first && !piece.isEmpty() && lineLength + chunk.size() > kFoldAt;
    first = false;
    if (fold) {
      out += "\r\n";
      lineLength = 0;
    }
    out += chunk;
    lineLength += chunk.size();
  }
  return out;
}

QByteArray EncodeMailbox(const QString& name, const QString& address) {
  // The address has already passed plausibleAddress in CheckMailMessage, so Latin-1 conversion
  // keeps it as it is.
  const QByteArray addr = '<' + address.toLatin1() + '>';
  if (name.isEmpty()) return addr;
  // Room after "From: " and the opening quote.
  if (!foldsAsItIs(name, kFoldAt - 7)) return headerText(name, kFoldAt - 5) + ' ' + addr;
  QByteArray quoted = name.toLatin1();
  // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are not
  // doubled again.
  quoted.replace('\\', "\\\\").replace('"', "\\\"");
  return '"' + quoted + "\" " + addr;
}

QByteArray AttachmentDisposition(const QString& fileName) {
  // sizeof counts the terminating NUL, so field is the 21 characters of "Content-Disposition: ".
  const int field = int(sizeof "Content-Disposition: ") - 1;
  // A plain quoted name is used only for printable ASCII without quotes or backslashes whose whole
  // line fits within kFoldAt. Anything else goes to the encoded form below.
  if (isPrintableAscii(fileName) && !fileName.contains('"') && !fileName.contains('\\')) {
    const QByteArray plain = "attachment; filename=\"" + fileName.toLatin1() + '"';
    if (field + plain.size() <= kFoldAt) return plain;
  }
  QByteArray encoded;
  static const QByteArray keep = "!#$&+-.^_`|~";
  // Every UTF-8 byte outside letters, digits and the keep set becomes "%" plus two uppercase hex
  // digits. Example: "a b.zip" becomes "a%20b.zip".
  for (unsigned char c : fileName.toUtf8()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || keep.contains(char(c)))
      encoded += char(c);
    else encoded += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
  }
  const QByteArray single = "attachment; filename*=UTF-8''" + encoded;
  if (field + single.size() <= kFoldAt) return single;
  // A long name in numbered pieces, one per line, never splitting a "%XX".
  QByteArray out = "attachment;";
  int at = 0;
  for (int n = 0; at < encoded.size(); ++n) {
    const QByteArray key = " filename*" + QByteArray::number(n) + "*=" + (n == 0 ? "UTF-8''" : "");
    // The 1 leaves room for the ";" that follows each piece. Example: for n = 1 the key "
    // filename*1*=" is 13 characters, so a piece carries at most 64.
    int end = std::min<int>(at + kFoldAt - key.size() - 1, encoded.size());
    // If a "%" sits in either of the last two places, the piece is cut before it, so its two hex
    // digits stay together in the next piece.
    for (int k = end - 1; k >= std::max(at, end - 2); --k)
      if (encoded[k] == '%') end = k;
    out += "\r\n" + key + encoded.mid(at, end - at);
    at = end;
    // A ";" separates the pieces but never follows the last one.
    if (at < encoded.size()) out += ';';
  }
  return out;
}

QList<QByteArray> MessageHeaders(const MailMessage& m) {
  // A random UUID gives each message its own id; the sender's domain follows the "@".
  const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
  QString domain = m.senderAddress.mid(m.senderAddress.lastIndexOf('@') + 1);
  // A message id cannot be folded: a domain too long for one line is left out.
  if (domain.isEmpty() || !isPrintableAscii(domain) || 16 + id.size() + domain.size() > kFoldAt)
    domain = QStringLiteral("tovrik.invalid");
  // Date uses local time in RFC 2822 form. To carries the address alone, with no name.
  return {
      "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1(),
      "Message-ID: <" + id + '@' + domain.toLatin1() + '>',
      FoldHeader("From", EncodeMailbox(m.senderName, m.senderAddress)),
      FoldHeader("To", '<' + m.recipient.toLatin1() + '>'),
      FoldHeader("Subject", headerText(m.subject, kFoldAt - 9)),
      "X-Mailer: Tovrik",
  };
}

// ---------------------------------------------------------------------------
// One connection: the easy handle, the message and what the server said.

namespace {
// One attachment read straight from its descriptor. done tracks the read position, and started and
// ended make the start and end events fire only once per attachment.
struct FileSource {
  TSmtp::Attempt* attempt = nullptr;
  QString name;
  int fd = -1;
  int64_t size = 0, done = 0;
  bool started = false, ended = false;
};
}  // namespace

// The state of one RunAttempt. It lives on RunAttempt's stack and reaches the worker's callbacks
// as their data pointer. Its destructor frees the easy handle, the MIME tree, the lists and the
// open descriptors.
struct TSmtp::Attempt {
  TSmtp* owner = nullptr;
  CURL* easy = nullptr;
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* rcpts = nullptr;
  std::vector<std::unique_ptr<FileSource>> files;
  std::vector<QByteArray> keep;  // strings libcurl points into
  char errbuf[CURL_ERROR_SIZE] = {};
  // Written by the worker, read after it ended.
  QByteArray lastCommand;
  bool greeted = false, resolved = false;
  bool rcptRejected = false, authRequired = false, loginDenied = false;
  // lastPostedBytes and lastPostedAt throttle the progress events posted by progressCb.
  int64_t lastPostedBytes = -1, lastPostedAt = 0;
  int64_t estimatedTotal = 0;  // libcurl does not know the size of a mail

  ~Attempt() {
    for (auto& f : files)
      if (f->fd >= 0) ::close(f->fd);
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpts);
  }

  void onHeaderIn(const QByteArray& text) {
    // Each line starts with a three-digit reply code. The first server line of any kind counts as
    // the greeting and posts OnConnect once.
    for (const QByteArray& line : text.split('\n')) {
      if (line.size() < 3) continue;
      const int code = line.left(3).toInt();
      if (!greeted) {
        greeted = true;
        owner->post([o = owner] {
          if (o->OnConnect) o->OnConnect(o);
        });
      }
      // A reply is charged to the last command seen by onHeaderOut: any refusal of 400 or more to
      // RCPT, 530 to MAIL, and 535 to AUTH.
      if (lastCommand == "RCPT" && code >= 400) rcptRejected = true;
      if (lastCommand == "MAIL" && code == 530) authRequired = true;
      if (lastCommand == "AUTH" && code == 535) loginDenied = true;
    }
  }

  void onHeaderOut(const QByteArray& text) {
    // The verb is the text up to the first blank, or up to CR when there is none. Example: "MAIL
    // FROM:<a@b>\r\n" gives "MAIL", and "QUIT\r\n" gives "QUIT".
    const QByteArray word = text.left(text.indexOf(' ') < 0 ? text.indexOf('\r') : text.indexOf(' ')).toUpper();
    static const QList<QByteArray> known = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"};
    if (!known.contains(word)) return;  // an AUTH continuation line
    lastCommand = word;
    QString status;
    if (word == "STARTTLS") status = QStringLiteral("Securing the connection");
    if (word == "AUTH") status = QStringLiteral("Logging in");
    if (!status.isEmpty())
      owner->post([o = owner, status] {
        if (o->OnStatus) o->OnStatus(o, status);
      });
    // Seeing DATA marks the start of the message body, which is posted as OnSendStart.
    if (word == "DATA")
      owner->post([o = owner] {
        if (o->OnSendStart) o->OnSendStart(o);
      });
  }
};

namespace {

// Only the protocol lines sent and received are inspected; data and info text are ignored. The
// function returns 0 as libcurl requires.
int debugCb(CURL*, curl_infotype type, char* data, size_t size, void* arg) {
  auto* a = static_cast<TSmtp::Attempt*>(arg);
  if (type == CURLINFO_HEADER_IN) a->onHeaderIn(QByteArray(data, static_cast<int>(size)));
  if (type == CURLINFO_HEADER_OUT) a->onHeaderOut(QByteArray(data, static_cast<int>(size)));
  return 0;
}

curl_socket_t openSocketCb(void* arg, curlsocktype, curl_sockaddr* addr) {
  auto* a = static_cast<TSmtp::Attempt*>(arg);
  // Opening a socket means the name has been resolved. RunAttempt uses resolved to tell an unknown
  // host from a later timeout.
  if (!a->resolved) {
    a->resolved = true;
    a->owner->post([o = a->owner] {
      if (o->OnHostResolved) o->OnHostResolved(o);
    });
  }
  // SOCK_CLOEXEC keeps the socket from passing into child processes.
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

size_t readFileCb(char* buffer, size_t size, size_t nitems, void* arg) {
  auto* f = static_cast<FileSource*>(arg);
  if (!f->started) {
    f->started = true;
    f->attempt->owner->post([o = f->attempt->owner, n = f->name] {
      if (o->OnEncodeStart) o->OnEncodeStart(o, n);
    });
  }
  // Bytes are read straight into libcurl's buffer, and a read error aborts the transfer.
  const ssize_t got = ::read(f->fd, buffer, size * nitems);
  if (got < 0) return CURL_READFUNC_ABORT;
  f->done += got;
  // libcurl stops reading once it has the size it was told.
  if ((got == 0 || f->done >= f->size) && !f->ended) {
    f->ended = true;
    f->attempt->owner->post([o = f->attempt->owner, n = f->name] {
      if (o->OnEncodeEnd) o->OnEncodeEnd(o, n);
    });
  }
  return static_cast<size_t>(got);
}

// Lets libcurl reposition the file. done follows the new offset, so the end test in readFileCb
// stays correct after a rewind.
int seekFileCb(void* arg, curl_off_t offset, int origin) {
  auto* f = static_cast<FileSource*>(arg);
  const off_t at = ::lseek(f->fd, offset, origin);
  if (at < 0) return CURL_SEEKFUNC_FAIL;
  f->done = at;
  return CURL_SEEKFUNC_OK;
}

// Runs on the worker thread. Returning nonzero stops the transfer, which is how Abort takes effect
// during a send.
int progressCb(void* arg, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* a = static_cast<TSmtp::Attempt*>(arg);
  TSmtp* o = a->owner;
  if (o->abortRequested()) return 1;
  const int64_t now = nowMs();
  const bool final = ultotal > 0 && ulnow == ultotal;
  // A new byte count is posted at most every 30 ms, except for the final count. Example: counts at
  // 0, 20 and 35 ms post at 0 and 35 only.
  if (ulnow != a->lastPostedBytes && (final || now - a->lastPostedAt >= 30)) {
    a->lastPostedBytes = ulnow;
    a->lastPostedAt = now;
    // The byte counts are written on the owner's thread inside the posted call, not on the worker.
    o->post([o, ulnow, ultotal] {
      o->BytesSent = ulnow;
      o->BytesTotal = ultotal;
      if (o->OnPacketSent) o->OnPacketSent(o);
    });
  }
  return 0;
}

}  // namespace

// The static is built once, so curl_global_init runs on the first construction only.
TSmtp::TSmtp(QObject* parent) : QObject(parent) { static CurlGlobal global; }

TSmtp::~TSmtp() { abort_ = true; }

void TSmtp::Abort() { abort_ = true; }

// The call is queued to this object's thread, so calls posted from the worker run later, in the
// order they were posted.
void TSmtp::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

TSmtp::Result TSmtp::RunAttempt(const MailMessage& m, bool useTls, bool implicitTls, const QString& password,
                                bool* authWanted, bool* noTls) {
  // The Attempt is shared with the worker by address. It outlives the worker because worker.join
  // runs before the function returns.
  Attempt a;
  a.owner = this;
  a.easy = curl_easy_init();
  if (!a.easy) return Result::Failed;
  CURL* c = a.easy;
  auto keep = [&a](const QByteArray& s) -> const char* {
    a.keep.push_back(s);
    return a.keep.back().constData();
  };

  QString host = Host.trimmed();
  // A bare IPv6 literal needs brackets inside the URL. Example: "::1" becomes "[::1]"; a host
  // already in brackets is kept.
  if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']';
  char hostname[256] = {};
  ::gethostname(hostname, sizeof hostname - 1);
  QString helo = QString::fromLatin1(hostname);
  if (helo.isEmpty() || !isPrintableAscii(helo)) helo = QStringLiteral("localhost");
  // libcurl sends the path of an SMTP URL as the name in EHLO, so the local host name is
  // percent-encoded there.
  const QByteArray url = (implicitTls ? "smtps://" : "smtp://") + host.toUtf8() + ':' + QByteArray::number(Port) + '/' +
                         QUrl::toPercentEncoding(helo);
  curl_easy_setopt(c, CURLOPT_URL, keep(url));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, a.errbuf);
  // The same number of seconds limits the connection and each wait for a server reply.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(ResponseTimeout));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(ResponseTimeout));
  // Each attempt uses a new connection, so a retry without TLS or with a password starts from a
  // fresh greeting.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  // With implicit TLS the smtps scheme encrypts from the start. Otherwise, when TLS is wanted,
  // CURLUSESSL_ALL makes STARTTLS mandatory, and a server without it ends in CURLE_USE_SSL_FAILED.
  curl_easy_setopt(c, CURLOPT_USE_SSL, useTls && !implicitTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CaFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, keep(QFile::encodeName(CaFile)));
  // The first attempt goes out without credentials. Only after a password has been supplied does a
  // retry log in, with UserId or else the sender's address.
  if (!password.isEmpty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, keep((UserId.isEmpty() ? m.senderAddress : UserId).toUtf8()));
    curl_easy_setopt(c, CURLOPT_PASSWORD, keep(password.toUtf8()));
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, keep('<' + m.senderAddress.toLatin1() + '>'));
  // Exactly one recipient is given to RCPT.
  a.rcpts = curl_slist_append(nullptr, ('<' + m.recipient.toLatin1() + '>').constData());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, a.rcpts);
  for (const QByteArray& h : MessageHeaders(m)) a.headers = curl_slist_append(a.headers, h.constData());
  // For a MIME mail, CURLOPT_HTTPHEADER supplies the top-level message headers.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, a.headers);

  a.mime = curl_mime_init(c);
  curl_mimepart* body = curl_mime_addpart(a.mime);
  const QByteArray text = m.body.toUtf8();
  curl_mime_data(body, text.constData(), static_cast<size_t>(text.size()));
  bool shortLines = true;
  // Line length is counted in UTF-16 units of the CRLF-separated lines.
  for (const QString& line : m.body.split(QStringLiteral("\r\n")))
    if (line.size() > kFoldAt) shortLines = false;
  // CR and LF are removed first so that line ends do not make the body count as non-ASCII.
  const bool ascii = isPrintableAscii(QString(m.body).remove('\r').remove('\n'));
  curl_mime_type(body, ascii ? "text/plain; charset=us-ascii" : "text/plain; charset=utf-8");
  // Quoted-printable keeps every line short (a long sender's name makes a
  // long first line).
  if (!ascii || !shortLines) curl_mime_encoder(body, "quoted-printable");
  for (const QString& path : m.attachments) {
    auto src = std::make_unique<FileSource>();
    src->attempt = &a;
    src->name = QFileInfo(path).fileName();
    src->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A file that cannot be opened or is not a regular file ends the attempt before any connection
    // is made.
    if (src->fd < 0 || ::fstat(src->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ErrorText = QStringLiteral("Cannot read ") + path;
      return Result::Failed;
    }
    curl_mimepart* part = curl_mime_addpart(a.mime);
    // The declared size is st_size, so libcurl stops reading there even if the file grows.
    curl_mime_data_cb(part, st.st_size, readFileCb, seekFileCb, nullptr, src.get());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_encoder(part, "base64");
    curl_slist* ph = curl_slist_append(nullptr,
                                       ("Content-Disposition: " + AttachmentDisposition(src->name)).constData());
    // The last argument 1 hands the list to libcurl, which frees it with the part.
    curl_mime_headers(part, ph, 1);
    src->size = st.st_size;
    const int64_t encoded = (st.st_size + 2) / 3 * 4;
    a.estimatedTotal += encoded + (encoded + 75) / 76 * 2 + 200 + 2 * src->name.toUtf8().size();
    a.files.push_back(std::move(src));
  }
  a.estimatedTotal += text.size() * 3 + 1024;
  curl_easy_setopt(c, CURLOPT_MIMEPOST, a.mime);

  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, debugCb);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &a);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocketCb);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &a);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressCb);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &a);

  // The transfer runs on a worker; its events arrive here through the event
  // loop, in order, and the last one ends the loop.
  CURLcode code = CURLE_OK;
  QEventLoop loop;
  // The worker captures by reference. Its final post quits the loop only after every event it
  // posted earlier has been delivered.
  std::thread worker([&] {
    code = curl_easy_perform(c);
    post([&loop] { loop.quit(); });
  });
  loop.exec();
  worker.join();

  // The error buffer holds libcurl's detailed message when there is one; otherwise the generic
  // text for the code is used.
  ErrorText = QString::fromUtf8(a.errbuf[0] ? a.errbuf : curl_easy_strerror(code));
  // A connection counts as made when any server line arrived, and it decides later whether
  // OnDisconnect fires.
  connected_ = a.greeted;
  if (code == CURLE_OK) return Result::Sent;
  // Abort is checked before the failure cases, so a transfer stopped by the user is reported as
  // Aborted.
  if (abort_) return Result::Aborted;
  // A name that found no address in time is as unusable as an unknown one.
  if (code == CURLE_COULDNT_RESOLVE_HOST || (code == CURLE_OPERATION_TIMEDOUT && !a.resolved))
    return Result::InvalidHost;
  if (a.rcptRejected) return Result::RecipientNotFound;
  // When the server demands login and no password was given, SendMail is asked to prompt for one.
  if (a.authRequired && password.isEmpty()) {
    *authWanted = true;
    return Result::LoginFailed;
  }
  if (a.loginDenied || code == CURLE_LOGIN_DENIED) return Result::LoginFailed;
  // noTls lets SendMail offer a retry without TLS in Auto mode.
  if (code == CURLE_USE_SSL_FAILED) {
    *noTls = true;
    return Result::NoTls;
  }
  // Before a greeting, an empty, broken or unreadable reply counts as a connection failure; after
  // one it falls to Failed.
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT ||
      (!a.greeted && (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_WEIRD_SERVER_REPLY)))
    return Result::ConnectionFailed;
  return Result::Failed;
}

void TSmtp::SendMail(const MailMessage& m) {
  busy_ = true;
  abort_ = false;
  BytesSent = BytesTotal = 0;
  ErrorText.clear();
  // Auto means implicit TLS on port 465 and mandatory STARTTLS on any other port. Only None sends
  // without TLS.
  const bool implicitTls = Security == MailSecurity::Tls || (Security == MailSecurity::Auto && Port == 465);
  bool useTls = Security != MailSecurity::None;
  QString password;
  Result r = Result::Failed;
  for (;;) {
    bool authWanted = false, noTls = false;
    r = RunAttempt(m, useTls, implicitTls, password, &authWanted, &noTls);
    // The hook sets handled to true to ask for another attempt; otherwise InvalidHost stands.
    if (r == Result::InvalidHost && OnInvalidHost && !abort_) {
      bool handled = false;
      OnInvalidHost(this, handled);
      if (handled) continue;
    }
    // This question is asked only in Auto mode. With an explicit StartTls the result stays NoTls
    // and ends in OnFailure.
    if (noTls && Security == MailSecurity::Auto && !abort_) {
      if (OnConfirmPlain && OnConfirmPlain(this)) {
        useTls = false;
        continue;
      }
      r = Result::Cancelled;
    }
    if (authWanted && !abort_) {
      const QString user = UserId.isEmpty() ? m.senderAddress : UserId;
      QString pw;
      // A refused or empty password counts as Cancelled.
      if (OnPassword && OnPassword(this, user, pw) && !pw.isEmpty()) {
        password = pw;
        continue;
      }
      r = Result::Cancelled;
    }
    break;
  }
  LastResult = r;
  // busy_ is cleared before the callbacks, so code running inside them sees the client idle.
  busy_ = false;
  switch (r) {
    case Result::Sent:
      // The final progress report shows the transfer as complete even when the last throttled
      // update was behind.
      BytesSent = BytesTotal = std::max(BytesSent, BytesTotal);
      if (OnPacketSent) OnPacketSent(this);
      if (OnSuccess) OnSuccess(this);
      break;
    case Result::ConnectionFailed:
      if (OnConnectionFailed) OnConnectionFailed(this);
      break;
    case Result::RecipientNotFound:
      if (OnRecipientNotFound) OnRecipientNotFound(this, m.recipient);
      break;
    case Result::LoginFailed:
    case Result::NoTls:
    case Result::Failed:
    case Result::InvalidHost:
      if (OnFailure) OnFailure(this);
      break;
    case Result::Cancelled:
    // Cancelled and aborted sends raise no result callback.
    case Result::Aborted: break;
  }
  // OnDisconnect follows only when the last attempt received at least one server line.
  if (connected_ && OnDisconnect) OnDisconnect(this);
}
