#pragma once
// OEM <-> ANSI conversion of archive names. OEM is IBM437 unless the user
// chose another code page; ANSI is the locale's character set (UTF-8 here).
#include <QByteArray>
#include <QList>
#include <QString>

namespace tovrik {

// The OEM code page used for names that are not UTF-8 (an iconv name such as
// "CP437", "CP866", "CP850"). Process-wide; the engine's setting changes it.
QString oemCodePage();
void setOemCodePage(const QString& iconvName);

// Converts bytes of the OEM code page to text. Bytes below 128 stay as they are.
QString oemToText(const QByteArray& bytes);
QString oemToText(const QByteArray& bytes, const QString& codePage);
// Converts text to the OEM code page; characters that have no OEM form become "_".
QByteArray textToOem(const QString& text);
// The likely code page of archive names that are neither ASCII nor marked as
// UTF-8, guessed from their bytes (libuchardet) and given as an iconv name;
// empty when the guess is no better than the IBM437 rule (plain UTF-8,
// ASCII, a Western code page, or nothing recognised).
QString detectNameEncoding(const QByteArray& sample);

// The choices of the "Name encoding" menu: "auto" (detect), then the code
// pages by their iconv names, each with its menu text.
struct NameEncodingChoice {
  QString iconvName;
  QString label;
};
const QList<NameEncodingChoice>& nameEncodingChoices();

// Bytes in the locale's character set (UTF-8) to text, bad sequences replaced.
QString localToText(const QByteArray& bytes);

}  // namespace tovrik
