#pragma once
// The encoding and the line ends of a plain-text file, decided from its bytes,
// and the way back: text decoded with them is encoded to the same bytes, and
// a character the encoding has no code for is found before anything is
// written. No widgets, so every case can be checked as a table.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct TextEncoding {
  QString name = QStringLiteral("UTF-8");  // an iconv name: "UTF-8", "UTF-16LE", "WINDOWS-1252", ...
  QByteArray bom;                          // the byte order mark in front, if the file had one
};

// The encoding of bytes:
//   1. a byte order mark: UTF-8, UTF-16 LE or UTF-16 BE;
//   2. else valid UTF-8 (plain ASCII included);
//   3. else the guess of libuchardet, when iconv knows it and it decodes the
//      bytes and encodes them back unchanged;
//   4. else the locale's 8-bit code page, or Windows-1252 where the locale
//      has none (a UTF-8 locale), and ISO-8859-1 for bytes Windows-1252
//      leaves undefined.
// None when the bytes are not text: a NUL byte not explained by a UTF-16
// byte order mark, a UTF-16 or UTF-8 text (with its mark) that does not
// decode, or more than one control character in a hundred.
std::optional<TextEncoding> DetectTextEncoding(const QByteArray& bytes);

// The 8-bit code page of step 4 (an iconv name).
QString FallbackCodePage();

// Bytes (with the encoding's byte order mark, which is dropped) to text;
// none when they are not valid in the encoding.
std::optional<QString> DecodeText(const QByteArray& bytes, const TextEncoding& encoding);

// Text to bytes in the encoding, byte order mark first. When that fails, ok
// is false, bytes is empty and unencodable names the first character the
// encoding has no code for (0 when no single character is to blame).
struct EncodedText {
  QByteArray bytes;
  bool ok = true;
  char32_t unencodable = 0;
};
EncodedText EncodeText(const QString& text, const TextEncoding& encoding);

// How the lines of a text ended, so that a text edited with "\n" between its
// lines gets its own line ends back: lines kept from the original keep their
// ends, and a line that is new takes the text's most frequent end.
struct LineEnds {
  QString style = QStringLiteral("\n");  // "\r\n", "\n" or "\r"
  QStringList lines;                     // the text as loaded, line by line, without ends
  QStringList ends;                      // each line's end; the last line has none ("")
};

// Splits text at CR LF, LF and CR: the text with "\n" between its lines, and
// the ends it had.
QString SplitLineEnds(const QString& text, LineEnds* ends);
// Puts line ends into text with "\n" between its lines. Unchanged text gets
// exactly the ends it had; for a changed one the lines before and after the
// change keep theirs, and so do changed lines that stand where a line stood.
QString JoinLineEnds(const QString& text, const LineEnds& ends);
