/*
 * Converts archive names between an OEM code page and text through iconv, guesses a name encoding
 * with libuchardet, and lists the menu's encodings. The OEM code page is one process-wide string
 * guarded by a mutex. oemToText without a code page and textToOem each read it once per call.
 */
#include "CodePage.h"

#include <uchardet/uchardet.h>

#include <QMutex>

#include "Charset.h"

namespace tovrik {

namespace {
QMutex mutex;
// Created on first use, so no caller depends on the order in which globals are built.
QString& currentOem() {
  static QString cp = QStringLiteral("CP437");
  return cp;
}

// One conversion through iconv, empty when iconv does not know a code page.
QByteArray convert(const QByteArray& in, const char* to, const char* from) {
  const auto out = zipformat::convertCharset(std::string_view(in.constData(), size_t(in.size())), to, from);
  // An empty result stands for failure, whether iconv lacks the code page or meets bytes it cannot
  // convert.
  return out ? QByteArray(out->data(), qsizetype(out->size())) : QByteArray();
}
}  // namespace

QString oemCodePage() {
  QMutexLocker lock(&mutex);
  return currentOem();
}

void setOemCodePage(const QString& iconvName) {
  QMutexLocker lock(&mutex);
  currentOem() = iconvName.isEmpty() ? QStringLiteral("CP437") : iconvName;
}

QString oemToText(const QByteArray& bytes, const QString& codePage) {
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 128) {
      ascii = false;
      break;
    }
  // Bytes below 128 decode the same under Latin-1, so all-ASCII names skip iconv.
  if (ascii) return QString::fromLatin1(bytes);
  const QByteArray utf8 = convert(bytes, "UTF-8", codePage.toLatin1().constData());
  // When the conversion fails, each byte is shown as its Latin-1 character, so the name still
  // appears.
  if (utf8.isEmpty() && !bytes.isEmpty()) return QString::fromLatin1(bytes);
  return QString::fromUtf8(utf8);
}

QString oemToText(const QByteArray& bytes) { return oemToText(bytes, oemCodePage()); }

QByteArray textToOem(const QString& text) {
  // The //TRANSLIT suffix asks iconv to approximate the characters that the code page lacks
  // instead of stopping at them.
  const QByteArray cp = oemCodePage().toLatin1() + "//TRANSLIT";
  return convert(text.toUtf8(), cp.constData(), "UTF-8");
}

QString detectNameEncoding(const QByteArray& sample) {
  uchardet_t detector = uchardet_new();
  if (!detector) return {};
  uchardet_handle_data(detector, sample.constData(), size_t(sample.size()));
  uchardet_data_end(detector);
  // Upper-cased so that guesses such as "windows-1252" match the list below. No guess yields an
  // empty string, which the list also holds.
  const QString found = QString::fromLatin1(uchardet_get_charset(detector)).toUpper();
  // Freed before any return that follows its creation.
  uchardet_delete(detector);
  // Western guesses are what IBM437 names usually look like to the detector:
  // the IBM437 rule reads them better.
  static const QStringList noBetter = {QString(),
                                       QStringLiteral("ASCII"),
                                       QStringLiteral("UTF-8"),
                                       QStringLiteral("ISO-8859-1"),
                                       QStringLiteral("ISO-8859-15"),
                                       QStringLiteral("WINDOWS-1252")};
  if (noBetter.contains(found)) return {};
  // Names written by Windows in a Chinese locale are GBK, which GB18030 covers.
  if (found == QLatin1String("GB2312")) return QStringLiteral("GB18030");
  return found;
}

const QList<NameEncodingChoice>& nameEncodingChoices() {
  // Built once. The order here is the menu order, with "auto" first.
  static const QList<NameEncodingChoice> choices = {
      {QStringLiteral("auto"), QStringLiteral("Automatic (detect)")},
      {QStringLiteral("CP437"), QStringLiteral("DOS Latin US (CP437)")},
      {QStringLiteral("CP850"), QStringLiteral("DOS Western European (CP850)")},
      {QStringLiteral("CP852"), QStringLiteral("DOS Central European (CP852)")},
      {QStringLiteral("WINDOWS-1250"), QStringLiteral("Windows Central European (1250)")},
      {QStringLiteral("CP866"), QStringLiteral("DOS Cyrillic (CP866)")},
      {QStringLiteral("WINDOWS-1251"), QStringLiteral("Windows Cyrillic (1251)")},
      {QStringLiteral("CP737"), QStringLiteral("DOS Greek (CP737)")},
      {QStringLiteral("WINDOWS-1253"), QStringLiteral("Windows Greek (1253)")},
      {QStringLiteral("WINDOWS-1256"), QStringLiteral("Windows Arabic (1256)")},
      {QStringLiteral("CP862"), QStringLiteral("DOS Hebrew (CP862)")},
      {QStringLiteral("WINDOWS-1255"), QStringLiteral("Windows Hebrew (1255)")},
      {QStringLiteral("SHIFT_JIS"), QStringLiteral("Japanese (Shift-JIS)")},
      {QStringLiteral("GB18030"), QStringLiteral("Chinese Simplified (GBK)")},
      {QStringLiteral("BIG5"), QStringLiteral("Chinese Traditional (Big5)")},
      {QStringLiteral("EUC-KR"), QStringLiteral("Korean (EUC-KR)")},
      {QStringLiteral("UTF-8"), QStringLiteral("Unicode (UTF-8)")},
  };
  return choices;
}

// Uses the locale's codec.
QString localToText(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

}  // namespace tovrik
