#include "TextEncoding.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <uchardet/uchardet.h>

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QString kUtf8 = QStringLiteral("UTF-8");
const QString kUtf16Le = QStringLiteral("UTF-16LE");
const QString kUtf16Be = QStringLiteral("UTF-16BE");

// One strict conversion through iconv: nothing is substituted or skipped.
// On failure, *badOffset (if given) is where in the input it stopped.
std::optional<QByteArray> convertStrict(const QByteArray& in, const QByteArray& to, const QByteArray& from,
                                        qsizetype* badOffset = nullptr) {
  iconv_t cd = iconv_open(to.constData(), from.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  QByteArray out;
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.constData());
  size_t srcLeft = size_t(in.size());
  char* dst = out.data();
  size_t dstLeft = size_t(out.size());
  bool ok = true;
  // The last call (null input) writes what a stateful encoding still owes.
  for (bool flushed = false; ok && !flushed;) {
    const bool flushing = srcLeft == 0;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r == size_t(-1) && errno == E2BIG) {
      const qsizetype used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = size_t(out.size() - used);
      continue;
    }
    if (r == size_t(-1)) {
      ok = false;
    } else if (r > 0 && !flushing) {
      // glibc counts characters it converted "irreversibly" (approximated):
      // that is a change, so it counts as a failure.
      ok = false;
    }
    flushed = flushing;
  }
  if (badOffset) *badOffset = src - in.constData();
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(dst - out.data());
  return out;
}

bool iconvKnows(const QString& name) {
  iconv_t cd = iconv_open("UTF-8", name.toLatin1().constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// Text that holds a NUL or more than one control character in a hundred
// (other than tab, line feed, carriage return, form feed and escape) is not
// what a text file holds.
bool looksBinary(const QString& text) {
  qsizetype controls = 0;
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == 0) return true;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) ++controls;
  }
  return controls > 0 && controls * 100 > text.size();
}

// The encoding when the bytes decode with it and encode back to themselves.
std::optional<TextEncoding> ifExact(const QByteArray& bytes, const QString& name) {
  if (name.isEmpty() || !iconvKnows(name)) return std::nullopt;
  TextEncoding enc{name, {}};
  const std::optional<QString> text = DecodeText(bytes, enc);
  if (!text) return std::nullopt;
  const EncodedText back = EncodeText(*text, enc);
  if (!back.ok || back.bytes != bytes) return std::nullopt;
  if (looksBinary(*text)) return std::nullopt;
  return enc;
}

QString uchardetGuess(const QByteArray& bytes) {
  uchardet_t detector = uchardet_new();
  if (!detector) return {};
  uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size()));
  uchardet_data_end(detector);
  const QString found = QString::fromLatin1(uchardet_get_charset(detector)).toUpper();
  uchardet_delete(detector);
  // The bytes are not UTF-8 (that was tried first), so these say nothing.
  if (found == QLatin1String("ASCII") || found == kUtf8) return {};
  return found;
}

}  // namespace

QString FallbackCodePage() {
  const QString codeset = QString::fromLatin1(nl_langinfo(CODESET)).toUpper();
  // A UTF-8 or a plain ASCII ("C") locale has no 8-bit code page: Western
  // text is the commonest kind of 8-bit text.
  if (codeset.isEmpty() || codeset == kUtf8 || codeset == QLatin1String("UTF8") ||
      codeset == QLatin1String("ANSI_X3.4-1968") || codeset == QLatin1String("ASCII"))
    return QStringLiteral("WINDOWS-1252");
  return codeset;
}

std::optional<QString> DecodeText(const QByteArray& bytes, const TextEncoding& encoding) {
  QByteArray body = bytes;
  if (!encoding.bom.isEmpty() && body.startsWith(encoding.bom)) body.remove(0, encoding.bom.size());
  if (encoding.name == kUtf8) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(body);
    if (dec.hasError()) return std::nullopt;
    return s;
  }
  const std::optional<QByteArray> utf8 = convertStrict(body, "UTF-8", encoding.name.toLatin1());
  if (!utf8) return std::nullopt;
  return QString::fromUtf8(*utf8);
}

EncodedText EncodeText(const QString& text, const TextEncoding& encoding) {
  EncodedText out;
  // A lone surrogate has no code in any encoding.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      out.ok = false;
      out.unencodable = c.unicode();
      return out;
    }
  }
  const QByteArray utf8 = text.toUtf8();
  if (encoding.name == kUtf8) {
    out.bytes = encoding.bom + utf8;
    return out;
  }
  const QByteArray to = encoding.name.toLatin1();
  qsizetype bad = 0;
  const std::optional<QByteArray> body = convertStrict(utf8, to, "UTF-8", &bad);
  if (!body) {
    out.ok = false;
    // Where iconv stopped, if that character fails on its own; else the
    // first one that does.
    auto fails = [&](char32_t c) { return !convertStrict(QString::fromUcs4(&c, 1).toUtf8(), to, "UTF-8"); };
    const QList<uint> there = QString::fromUtf8(utf8.mid(bad)).toUcs4();
    if (!there.isEmpty() && fails(there.first())) {
      out.unencodable = there.first();
    } else {
      for (uint c : text.toUcs4())
        if (fails(c)) {
          out.unencodable = c;
          break;
        }
    }
    return out;
  }
  out.bytes = encoding.bom + *body;
  return out;
}

std::optional<TextEncoding> DetectTextEncoding(const QByteArray& bytes) {
  // A byte order mark decides; what does not decode after it is not text.
  const struct {
    const char* mark;
    QString name;
  } marks[] = {{"\xEF\xBB\xBF", kUtf8}, {"\xFF\xFE", kUtf16Le}, {"\xFE\xFF", kUtf16Be}};
  for (const auto& m : marks) {
    if (!bytes.startsWith(m.mark)) continue;
    const TextEncoding enc{m.name, QByteArray(m.mark)};
    const std::optional<QString> text = DecodeText(bytes, enc);
    if (!text || looksBinary(*text)) return std::nullopt;
    return enc;
  }
  if (bytes.contains('\0')) return std::nullopt;
  if (const std::optional<QString> text = DecodeText(bytes, TextEncoding{})) {
    if (looksBinary(*text)) return std::nullopt;
    return TextEncoding{};
  }
  for (const QString& name : {uchardetGuess(bytes), FallbackCodePage(), QStringLiteral("ISO-8859-1")})
    if (std::optional<TextEncoding> enc = ifExact(bytes, name)) return enc;
  return std::nullopt;
}

QString SplitLineEnds(const QString& text, LineEnds* ends) {
  LineEnds e;
  QString joined;
  joined.reserve(text.size());
  QString line;
  QHash<QString, int> counts;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != '\n' && c != '\r') {
      line += c;
      continue;
    }
    QString end(c);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      end = QStringLiteral("\r\n");
      ++i;
    }
    e.lines << line;
    e.ends << end;
    ++counts[end];
    joined += line;
    joined += '\n';
    line.clear();
  }
  e.lines << line;
  e.ends << QString();
  joined += line;
  int best = 0;
  // Ties go to LF, then CR LF: the order below.
  for (const QString& s : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")})
    if (counts.value(s) > best) {
      best = counts.value(s);
      e.style = s;
    }
  if (ends) *ends = e;
  return joined;
}

QString JoinLineEnds(const QString& text, const LineEnds& ends) {
  const QStringList lines = text.split('\n');
  const qsizetype n = lines.size();
  const qsizetype o = ends.lines.size();
  qsizetype prefix = 0;
  while (prefix < n && prefix < o && lines[prefix] == ends.lines[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < n - prefix && suffix < o - prefix && lines[n - 1 - suffix] == ends.lines[o - 1 - suffix]) ++suffix;
  QString out;
  out.reserve(text.size() + n);
  for (qsizetype i = 0; i < n; ++i) {
    out += lines[i];
    if (i == n - 1) break;
    // The original line that stands where this one stands: before the
    // change, after it, or in the changed part at the same distance from
    // its start.
    qsizetype j = -1;
    if (i < prefix) j = i;
    else if (i >= n - suffix) j = i - n + o;
    else if (i < o - suffix) j = i;
    const QString end = j >= 0 && j < ends.ends.size() ? ends.ends[j] : QString();
    out += end.isEmpty() ? ends.style : end;
  }
  return out;
}
