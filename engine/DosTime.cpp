/*
 * Converts 32-bit DOS date-time values. The high 16 bits hold the year since 1980 (7 bits), the
 * month (4) and the day (5). The low 16 bits hold the hour (5), the minute (6) and the seconds in
 * two-second units (5). Decoding refuses impossible fields, which become an invalid QDateTime or
 * the text "Unknown".
 */
#include "DosTime.h"

#include <QDate>
#include <QTime>
#include <cstdio>

std::optional<DosDateTimeParts> decodeDosDateTime(uint32_t value) {
  const uint32_t date = value >> 16;
  const uint32_t time = value & 0xFFFF;
  DosDateTimeParts p;
  p.year = int(date >> 9) + 1980;
  p.month = int((date >> 5) & 0x0F);
  p.day = int(date & 0x1F);
  p.hour = int(time >> 11);
  p.minute = int((time >> 5) & 0x3F);
  p.second = int(time & 0x1F) * 2;
  if (p.month < 1 || p.month > 12 || p.day < 1) return std::nullopt;
  // The day is checked against the month's length, so 1981-02-29 is refused; the year, from 1980
  // to 2107, is always valid.
  if (p.day > QDate(p.year, p.month, 1).daysInMonth()) return std::nullopt;
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return p;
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
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p->year, p->month, p->day, p->hour,
                p->minute, p->second);
  return QString::fromLatin1(buf);
}

uint32_t localToDosDateTime(const QDateTime& dt) {
  const QDate d = dt.date();
  const QTime t = dt.time();
  if (d.year() < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  const uint32_t date = uint32_t(((d.year() - 1980) & 0x7F) << 9 | d.month() << 5 | d.day());
  // Odd seconds round down, so 12:34:57 is stored with 28 two-second units.
  const uint32_t time = uint32_t(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
  return date << 16 | time;
}
