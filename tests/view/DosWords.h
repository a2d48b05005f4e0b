#pragma once
// MS-DOS date-time words for test members.
#include <cstdint>

#include "DosDateTime.h"

constexpr uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  return zipformat::encodeDosDateTime({year, month, day, hour, minute, second});
}
