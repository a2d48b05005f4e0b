/*
 * Connects file bytes and the viewer's text. DecodePlainText classifies the bytes and decodes
 * them, and EncodePlainText puts the line ends back and encodes. DocumentPlainText reads a
 * document back so it can be compared with what was loaded.
 */
#include "TextFile.h"

#include <QTextDocument>

bool IsRichText(const QByteArray& bytes) { return bytes.startsWith("{\\rtf"); }

DecodedText DecodePlainText(const QByteArray& bytes) {
  DecodedText d;
  const std::optional<TextEncoding> encoding = DetectTextEncoding(bytes);
  const std::optional<QString> text = encoding ? DecodeText(bytes, *encoding) : std::nullopt;
  if (!text) {
    d.format.kind = TextFormat::Binary;
    QString shown = QString::fromLatin1(bytes);
    // Latin-1 maps each byte to one character, so the shown text has one character per byte; CR
    // also becomes '.'.
    for (QChar& c : shown)
      if (c.unicode() < 0x20 && c != '\t' && c != '\n') c = '.';
    d.text = shown;
    return d;
  }
  d.format.encoding = *encoding;
  d.text = SplitLineEnds(*text, &d.format.lineEnds);
  const QStringList& ends = d.format.lineEnds.ends;
  // For example, "a\r\nb" has the ends ["\r\n", ""] and counts as CR LF. A single line has no end
  // and never counts.
  d.format.crlf = ends.size() > 1;
  for (qsizetype i = 0; i + 1 < ends.size(); ++i)
    if (ends[i] != QLatin1String("\r\n")) d.format.crlf = false;
  return d;
}

QByteArray EncodePlainText(const QString& text, const TextFormat& format, bool* ok, char32_t* unencodable) {
  const EncodedText e = EncodeText(JoinLineEnds(text, format.lineEnds), format.encoding);
  if (ok) *ok = e.ok;
  if (unencodable) *unencodable = e.unencodable;
  return e.ok ? e.bytes : QByteArray();
}

QString DocumentPlainText(const QTextDocument* doc) {
  QString s = doc->toRawText();
  s.replace(QChar::ParagraphSeparator, '\n');
  return s;
}
