#pragma once
// MS-DOS date-time values as stored in ZIP headers: the date in the high
// 16 bits (year - 1980 in bits 15-9, month 8-5, day 4-0), the time in the
// low 16 bits (hour 15-11, minute 10-5, seconds / 2 in 4-0).
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

struct DosDateTimeParts {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The parts, or nothing when a part is out of range (month 0 or above 12,
// day 0 or beyond the month's end, hour above 23, minute or second above 59).
std::optional<DosDateTimeParts> decodeDosDateTime(uint32_t value);
// As a local date and time; invalid QDateTime when the value is invalid.
QDateTime dosDateTimeToLocal(uint32_t value);
// "YYYY-MM-DD HH:MM:SS", or "Unknown" for an invalid value.
QString dosDateTimeIsoText(uint32_t value);
// The DOS value of a local date and time (years before 1980 become 1980).
uint32_t localToDosDateTime(const QDateTime& dt);
