/*
 * Converts MS-DOS date-time values to parts, local QDateTime and ISO text and back; both decoding
 * paths go through decodeDosDateTime, so an out-of-range value yields an invalid QDateTime or
 * "Unknown".
 */
#include "ZipDateTime.h"

#include "DosDateTime.h"

#include <QDate>
#include <QTime>
#include <cstdio>

// The zipformat decoder does the bit parsing and range checks; this only copies its fields into
// DosDateTimeParts.
std::optional<DosDateTimeParts> decodeDosDateTime(uint32_t value) {
  const auto d = zipformat::decodeDosDateTime(value);
  if (!d) return std::nullopt;
  return DosDateTimeParts{d->year, d->month, d->day, d->hour, d->minute, d->second};
}

QDateTime dosDateTimeToLocal(uint32_t value) {
  const auto p = decodeDosDateTime(value);
  if (!p) return {};
  return QDateTime(QDate(p->year, p->month, p->day), QTime(p->hour, p->minute, p->second));
}

QString dosDateTimeIsoText(uint32_t value) {
  const auto p = decodeDosDateTime(value);
  if (!p) return QStringLiteral("Unknown");
  char buf[32];
  // The 19-character text plus terminator fits the 32-byte buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p->year, p->month, p->day, p->hour, p->minute,
                p->second);
  return QString::fromLatin1(buf);
}

uint32_t localToDosDateTime(const QDateTime& dt) {
  const QDate d = dt.date();
  const QTime t = dt.time();
  // Range handling, such as years before 1980, is left to zipformat::encodeDosDateTime.
  return zipformat::encodeDosDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}
