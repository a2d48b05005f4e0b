/*
 * Packs a date and time into an MS-DOS word, with years counted from 1980 and seconds halved.
 */
#pragma once
// MS-DOS date-time words for test members.
#include <cstdint>

constexpr uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) | (uint32_t(hour) << 11) |
         (uint32_t(minute) << 5) | uint32_t(second / 2);
}
