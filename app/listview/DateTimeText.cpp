/*
 * Turns MS-DOS date-time words into dates and times and renders them through the date-time pattern
 * language of the format settings. FormatDateTimePattern scans the pattern left to right, copying
 * quoted text and the system separators, and turns each run of one specifier letter into a field.
 * ModifiedText joins the date and time patterns with one blank and formats the decoded word,
 * giving "Unknown" when decoding fails.
 */
#include "DateTimeText.h"

#include <QLocale>

#include "DosDateTime.h"

std::optional<DateTimeParts> DecodeDosDateTime(uint32_t dos) {
  const auto d = zipformat::decodeDosDateTime(dos);
  if (!d) return std::nullopt;
  return DateTimeParts{QDate(d->year, d->month, d->day), QTime(d->hour, d->minute, d->second)};
}

namespace {

QString number(int value, int digits) {
  QString text = QString::number(value);
  // Pads with zeros but never cuts: number(7, 2) gives "07", number(2024, 2) stays "2024".
  if (text.size() < digits) text.prepend(QString(digits - text.size(), QLatin1Char('0')));
  return text;
}

// Length of the run of letter c (any case) starting at i.
int runLength(const QString& p, qsizetype i, QChar c) {
  int n = 0;
  while (i + n < p.size() && p[i + n].toLower() == c) ++n;
  return n;
}

bool startsWithAt(const QString& p, qsizetype i, const char* text) {
  return p.mid(i).startsWith(QLatin1String(text), Qt::CaseInsensitive);
}

bool usesTwelveHourClock(const QString& p) {
  return p.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
         p.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
}

}  // namespace

QString FormatDateTimePattern(const QString& p, const QDate& date, const QTime& time, const LocaleFormats& formats) {
  // Decided for the whole pattern before scanning, so "hh" before "am/pm" already gives the
  // 12-hour value.
  const bool twelveHour = usesTwelveHourClock(p);
  QString out;
  // Only specifier cases set this; quotes, separators and am/pm leave it alone, so in "hh:mm" the
  // ":" keeps "h" as the last one and "mm" becomes minutes.
  QChar last;  // the last letter specifier written
  qsizetype i = 0;
  while (i < p.size()) {
    const QChar c = p[i];
    const QChar lc = c.toLower();
    if (c == '"' || c == '\'') {
      // An unclosed quote takes the rest of the pattern as text.
      const qsizetype end = p.indexOf(c, i + 1);
      const qsizetype stop = end < 0 ? p.size() : end;
      out += p.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    if (c == '/') {
      out += formats.dateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += formats.timeSeparator;
      ++i;
      continue;
    }
    if (lc == 'a') {
      if (startsWithAt(p, i, "am/pm")) {
        out += time.hour() < 12 ? formats.amText : formats.pmText;
        i += 5;
      } else if (startsWithAt(p, i, "a/p")) {
        // The letter written follows the case of the pattern's "a": "A/P" at 14:00 gives "P".
        const bool upper = p[i].isUpper();
        const QString t = time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
        out += upper ? t.toUpper() : t;
        i += 3;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    const int n = runLength(p, i, lc);
    switch (lc.unicode()) {
      // "yy" for 2024 gives "24"; any run of three or more gives all four digits.
      case 'y': out += n <= 2 ? number(date.year() % 100, 2) : number(date.year(), 4); break;
      case 'm':
        if (last == 'h' && n <= 2) {
          out += number(time.minute(), n);
        } else if (n <= 2) {
          out += number(date.month(), n);
        } else {
          out += QLocale::system().monthName(date.month(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        }
        break;
      case 'd':
        if (n <= 2) out += number(date.day(), n);
        else out += QLocale::system().dayName(date.dayOfWeek(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        break;
      case 'h': {
        int hour = time.hour();
        // Hour 0 shows as 12 and hour 13 as 1.
        if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        out += number(hour, std::min(n, 2));
        break;
      }
      case 'n': out += number(time.minute(), std::min(n, 2)); break;
      case 's': out += number(time.second(), std::min(n, 2)); break;
      // Shorter runs give the milliseconds unpadded.
      case 'z': out += number(time.msec(), n >= 3 ? 3 : 1); break;
      default:
        out += p.mid(i, n > 0 ? n : 1);
        i += n > 0 ? n : 1;
        continue;
    }
    last = lc;
    i += n;
  }
  return out;
}

QString ModifiedText(uint32_t dos, const QString& dateFormat, const QString& timeFormat, const LocaleFormats& formats) {
  const auto parts = DecodeDosDateTime(dos);
  if (!parts) return QStringLiteral("Unknown");
  return FormatDateTimePattern(dateFormat + QLatin1Char(' ') + timeFormat, parts->date, parts->time, formats);
}
