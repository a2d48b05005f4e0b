/*
 * Packs a time_t into MS-DOS date and time fields in local time, and unpacks them again through
 * mktime.
 */
#include "DosTime.h"

namespace englib {

uint32_t toDosDateTime(time_t t) {
  struct tm lt {};
  // A failed conversion or a year before 1980 gives month 1, day 1 of 1980 at midnight.
  if (!localtime_r(&t, &lt) || lt.tm_year < 80) return (1u << 21) | (1u << 16);
  // Years are clamped at 2107, the largest the 7-bit field can hold.
  if (lt.tm_year > 207) lt.tm_year = 207;
  uint32_t date = uint32_t(((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
  uint32_t time = uint32_t((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
  return (date << 16) | time;
}

time_t fromDosDateTime(uint32_t dos) {
  uint32_t date = dos >> 16, time = dos & 0xFFFF;
  struct tm lt {};
  lt.tm_year = int((date >> 9) & 0x7F) + 80;
  lt.tm_mon = int((date >> 5) & 0x0F) - 1;
  lt.tm_mday = int(date & 0x1F);
  lt.tm_hour = int((time >> 11) & 0x1F);
  lt.tm_min = int((time >> 5) & 0x3F);
  lt.tm_sec = int(time & 0x1F) * 2;
  if (lt.tm_mon < 0 || lt.tm_mon > 11 || lt.tm_mday == 0 || lt.tm_hour > 23 || lt.tm_min > 59 ||
      lt.tm_sec > 59)
    return time_t(-1);
  // Lets mktime decide whether daylight saving applies.
  lt.tm_isdst = -1;
  return mktime(&lt);
}

} // namespace englib
