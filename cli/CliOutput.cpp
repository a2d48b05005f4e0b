/*
 * Formats and writes the tool's output. Out gathers stdout text in one string and writes it in
 * blocks of about 64 KiB. printError sends each message straight to stderr after terminalText has
 * escaped its control characters. tsvField, hex8 and dosTimeText make single fields that the
 * listing code places into lines.
 */
#include "CliOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ZipDateTime.h"

namespace cli {

namespace {
constexpr size_t kFlushAt = 1 << 16;
}

// The extra 4096 bytes let most appends that cross the threshold fit without growing the buffer.
Out::Out() { buf_.reserve(kFlushAt + 4096); }

// Destruction flushes, so output appears at the latest when the command's Out leaves scope.
Out::~Out() { flush(); }

Out& Out::operator<<(const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  append(utf8.constData(), size_t(utf8.size()));
  return *this;
}

void Out::append(const char* p, size_t n) {
  buf_.append(p, n);
  if (buf_.size() >= kFlushAt) flush();
}

Out& Out::operator<<(const char* s) {
  buf_ += s;
  if (buf_.size() >= kFlushAt) flush();
  return *this;
}

// The char and number forms skip the threshold check; the next string or append call flushes.
Out& Out::operator<<(char c) {
  buf_ += c;
  return *this;
}

Out& Out::operator<<(uint64_t v) {
  buf_ += std::to_string(v);
  return *this;
}

void Out::flush() {
  if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), stdout);
  buf_.clear();
  // stdout is flushed even when the buffer was empty.
  std::fflush(stdout);
}

QString terminalText(const QString& s) {
  auto unsafe = [](QChar c) {
    const char16_t u = c.unicode();
    // Carriage return counts as unsafe, as it could overwrite a line already shown.
    return (u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u <= 0x9F);
  };
  if (std::none_of(s.begin(), s.end(), unsafe)) return s;
  QString out;
  out.reserve(s.size() + 8);
  for (QChar c : s) {
    // Two lower-case hex digits: ESC becomes \x1b, U+009B becomes \x9b.
    if (unsafe(c)) out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out;
}

void printError(const QString& text) {
  const std::string s = terminalText(text).toStdString();
  std::fprintf(stderr, "%s\n", s.c_str());
  std::fflush(stderr);
}

QString tsvField(const QString& s) {
  // C0, DEL and C1: U+009B alone is a control sequence introducer to a
  // terminal that reads C1 codes.
  auto control = [](char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); };
  // Without anything to escape, the input is returned unchanged.
  if (std::none_of(s.begin(), s.end(), [&](QChar c) { return control(c.unicode()) || c == u'\\'; })) return s;
  QString out;
  out.reserve(s.size() + 8);
  for (QChar c : s) {
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '\t': out += QLatin1String("\\t"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      default:
        if (control(c.unicode())) out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else out += c;
    }
  }
  return out;
}

QString hex8(uint32_t v) {
  char buf[9];
  return QString::fromLatin1(buf, qsizetype(hex8(v, buf)));
}

size_t hex8(uint32_t v, char* buf) {
  static const char digits[] = "0123456789abcdef";
  // Filled from the right: 0x1A2B gives "00001a2b".
  for (int i = 7; i >= 0; --i, v >>= 4) buf[i] = digits[v & 0xF];
  buf[8] = '\0';
  return 8;
}

size_t dosTimeText(uint32_t dosDateTime, char* buf) {
  const auto p = decodeDosDateTime(dosDateTime);
  if (!p) {
    // Eight bytes are copied to include the terminator; the length returned leaves it out.
    std::memcpy(buf, "Unknown", 8);
    return 7;
  }
  const int n = std::snprintf(buf, 32, "%04d-%02d-%02d %02d:%02d:%02d", p->year, p->month, p->day, p->hour, p->minute,
                              p->second);
  // A failed snprintf gives length 0.
  return n > 0 ? size_t(n) : 0;
}

}  // namespace cli
