#pragma once
// How the viewer reads a file and writes it back: rich text stays rich text,
// plain text stays plain text in the encoding, byte order mark and line ends
// it came with, and a binary file is recognised so that it is never saved.
#include <QByteArray>
#include <QString>

#include "TextEncoding.h"

class QTextDocument;

struct TextFormat {
  enum Kind { Plain, Rich, Binary };
  Kind kind = Plain;
  TextEncoding encoding;  // plain text only
  LineEnds lineEnds;      // plain text only: how its lines ended when loaded
  bool crlf = false;      // every line ended with CR LF
};

// Whether the bytes are an RTF document ("{\rtf" at the start).
bool IsRichText(const QByteArray& bytes);

// Classifies bytes and decodes plain text (line ends as "\n"). Binary data
// decodes as Latin-1 with control characters shown as "."; only for looking.
struct DecodedText {
  TextFormat format;
  QString text;
};
DecodedText DecodePlainText(const QByteArray& bytes);

// Encodes text ("\n" line ends) the way format says. When it cannot be
// encoded: empty, *ok false and the character the encoding has no code for
// in *unencodable (see EncodeText).
QByteArray EncodePlainText(const QString& text, const TextFormat& format, bool* ok = nullptr,
                           char32_t* unencodable = nullptr);

// The plain text a document holds, with "\n" between paragraphs and every
// other character as it is (no space for a non-breaking space).
QString DocumentPlainText(const QTextDocument* doc);
