#include "TextFile.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextDocument>
#include <optional>

bool IsRichText(const QByteArray& bytes) { return bytes.startsWith("{\\rtf"); }

namespace {

bool looksBinary(const QByteArray& bytes) {
  if (bytes.contains('\0')) return true;
  // Control characters other than tab, line feed, form feed and carriage
  // return are not found in text files.
  int controls = 0;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) ++controls;
  }
  return controls > 0 && controls * 100 > bytes.size();
}

std::optional<QString> decodeStrict(QStringDecoder&& dec, const QByteArray& bytes) {
  QString s = dec.decode(bytes);
  if (dec.hasError()) return std::nullopt;
  return s;
}

}  // namespace

DecodedText DecodePlainText(const QByteArray& raw) {
  DecodedText d;
  QByteArray bytes = raw;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    d.format.bom = true;
    bytes.remove(0, 3);
  }
  std::optional<QString> text;
  if (!looksBinary(bytes)) {
    text = decodeStrict(QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless), bytes);
    if (!text && !d.format.bom) {
      // Not UTF-8: the locale's encoding, when it is a different one and
      // maps every byte back to the same bytes.
      QStringDecoder sys(QStringDecoder::System, QStringDecoder::Flag::Stateless);
      if (std::optional<QString> t = decodeStrict(std::move(sys), bytes)) {
        QStringEncoder enc(QStringEncoder::System);
        if (QByteArray(enc.encode(*t)) == bytes) {
          text = t;
          d.format.utf8 = false;
        }
      }
    }
  }
  if (!text) {
    d.format = TextFormat{TextFormat::Binary, false, false, false};
    QString shown = QString::fromLatin1(raw);
    for (QChar& c : shown)
      if (c.unicode() < 0x20 && c != '\t' && c != '\n') c = '.';
    d.text = shown;
    return d;
  }
  QString s = *text;
  const qsizetype crlfs = s.count(QStringLiteral("\r\n"));
  if (crlfs > 0 && crlfs == s.count('\n')) {
    d.format.crlf = true;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  d.text = s;
  return d;
}

QByteArray EncodePlainText(const QString& text, const TextFormat& format) {
  QString s = text;
  if (format.crlf) s.replace('\n', QStringLiteral("\r\n"));
  QByteArray out;
  if (format.utf8) {
    if (format.bom) out = "\xEF\xBB\xBF";
    out += s.toUtf8();
  } else {
    QStringEncoder enc(QStringEncoder::System);
    out = enc.encode(s);
  }
  return out;
}

QString DocumentPlainText(const QTextDocument* doc) {
  QString s = doc->toRawText();
  s.replace(QChar::ParagraphSeparator, '\n');
  return s;
}
