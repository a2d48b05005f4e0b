/*
 * Derives the date and time separators, the date order and the AM/PM texts from the system
 * locale's short formats. It serves those, or formats installed through a pointer.
 */
#include "LocaleFormats.h"

#include <QLocale>

namespace {
const LocaleFormats* installed = nullptr;

QChar firstNonLetter(const QString& format, QChar fallback) {
  for (QChar c : format)
    if (!c.isLetter() && !c.isSpace() && c != '\'') return c;
  return fallback;
}
}  // namespace

LocaleFormats LocaleFormats::fromSystem() {
  const QLocale loc = QLocale::system();
  LocaleFormats f;
  const QString date = loc.dateFormat(QLocale::ShortFormat);
  f.dateSeparator = firstNonLetter(date, '/');
  f.timeSeparator = firstNonLetter(loc.timeFormat(QLocale::ShortFormat), ':');
  const qsizetype d = date.indexOf('d', 0, Qt::CaseInsensitive);
  const qsizetype m = date.indexOf('M');
  const qsizetype y = date.indexOf('y', 0, Qt::CaseInsensitive);
  // e.g. "yyyy-MM-dd" gives YMD, "M/d/yy" gives MDY, and "dd.MM.yyyy" gives DMY.
  if (y >= 0 && (y < d || d < 0) && (y < m || m < 0)) f.dateOrder = DateOrder::YMD;
  else if (m >= 0 && d >= 0 && m < d) f.dateOrder = DateOrder::MDY;
  else f.dateOrder = DateOrder::DMY;
  if (!loc.amText().isEmpty()) f.amText = loc.amText();
  if (!loc.pmText().isEmpty()) f.pmText = loc.pmText();
  return f;
}

const LocaleFormats& localeFormats() {
  if (installed) return *installed;
  // This is computed once on first use, so a later change of the system locale is not seen.
  static const LocaleFormats system = LocaleFormats::fromSystem();
  return system;
}

void installLocaleFormats(const LocaleFormats* formats) { installed = formats; }
