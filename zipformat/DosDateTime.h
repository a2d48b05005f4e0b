#pragma once
// MS-DOS date-time words as ZIP and RAR 4 headers store them: the date in the
// high 16 bits (year - 1980 in bits 15-9, month 8-5, day 4-0), the time in
// the low 16 bits (hour 15-11, minute 10-5, seconds / 2 in 4-0), local time.
//
// Every reader of such a word (the list, the CLI, extraction of ZIP and RAR
// members) decodes it here, so that a word naming a day that does not exist
// is refused in the same way everywhere instead of one reader showing
// "Unknown" while another lets mktime roll 31 February into March.
#include <cstdint>
#include <ctime>
#include <optional>

namespace zipformat {

struct DosDateTime {
  int year = 1980;  // 1980..2107
  int month = 1;    // 1..12
  int day = 1;      // 1..days in the month
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..58, even
};

constexpr bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr int daysInMonth(int year, int month) {
  constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The parts of a word, or nothing when one is out of range: month 0 or above
// 12, day 0 or beyond the month's end, hour above 23, minute above 59 or
// seconds field above 29 (58 seconds).
constexpr std::optional<DosDateTime> decodeDosDateTime(uint32_t word) {
  DosDateTime p;
  p.year = 1980 + int((word >> 25) & 0x7F);
  p.month = int((word >> 21) & 0x0F);
  p.day = int((word >> 16) & 0x1F);
  p.hour = int((word >> 11) & 0x1F);
  p.minute = int((word >> 5) & 0x3F);
  p.second = int(word & 0x1F) * 2;
  if (p.day < 1 || p.day > daysInMonth(p.year, p.month)) return std::nullopt;
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return p;
}

// The word for a date and time. A time before 1980 becomes 1980-01-01
// 00:00:00 and a year after 2107 becomes 2107 (the field has seven bits);
// odd seconds round down.
constexpr uint32_t encodeDosDateTime(const DosDateTime& p) {
  if (p.year < 1980) return (1u << 21) | (1u << 16);
  const int year = p.year > 2107 ? 2107 : p.year;
  return (uint32_t(year - 1980) << 25) | (uint32_t(p.month & 0x0F) << 21) | (uint32_t(p.day & 0x1F) << 16) |
         (uint32_t(p.hour & 0x1F) << 11) | (uint32_t(p.minute & 0x3F) << 5) | uint32_t((p.second / 2) & 0x1F);
}

// The word as seconds since the epoch, read as local time; nothing for a
// word that decodeDosDateTime refuses. A local time that a clock change skips
// is moved by mktime as usual.
inline std::optional<time_t> dosDateTimeToUnix(uint32_t word) {
  const auto p = decodeDosDateTime(word);
  if (!p) return std::nullopt;
  struct tm lt {};
  lt.tm_year = p->year - 1900;
  lt.tm_mon = p->month - 1;
  lt.tm_mday = p->day;
  lt.tm_hour = p->hour;
  lt.tm_min = p->minute;
  lt.tm_sec = p->second;
  lt.tm_isdst = -1;
  const time_t t = mktime(&lt);
  if (t == time_t(-1)) return std::nullopt;
  return t;
}

// The word of a time since the epoch, in local time (see encodeDosDateTime
// for the limits); a time localtime cannot convert becomes 1980-01-01.
inline uint32_t unixToDosDateTime(time_t t) {
  struct tm lt {};
  if (!localtime_r(&t, &lt)) return encodeDosDateTime(DosDateTime{});
  return encodeDosDateTime(DosDateTime{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec});
}

}  // namespace zipformat
