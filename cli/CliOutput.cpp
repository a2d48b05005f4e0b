#include "CliOutput.h"

#include <cstdio>

namespace cli {

namespace {
constexpr size_t kFlushAt = 1 << 16;
}

Out::Out() { buf_.reserve(kFlushAt + 4096); }

Out::~Out() { flush(); }

Out& Out::operator<<(const QString& s) {
  buf_ += s.toStdString();
  if (buf_.size() >= kFlushAt) flush();
  return *this;
}

Out& Out::operator<<(const char* s) {
  buf_ += s;
  if (buf_.size() >= kFlushAt) flush();
  return *this;
}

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
  std::fflush(stdout);
}

void printError(const QString& text) {
  const std::string s = text.toStdString();
  std::fprintf(stderr, "%s\n", s.c_str());
  std::fflush(stderr);
}

QString tsvField(const QString& s) {
  bool plain = true;
  for (QChar c : s)
    if (c.unicode() < 0x20 || c == u'\\' || c.unicode() == 0x7F) {
      plain = false;
      break;
    }
  if (plain) return s;
  QString out;
  out.reserve(s.size() + 8);
  for (QChar c : s) {
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '\t': out += QLatin1String("\\t"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out;
}

QString hex8(uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')); }

}  // namespace cli
