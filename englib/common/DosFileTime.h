// MS-DOS date and time (local time, two-second steps) as stored in ZIP records.
#pragma once

#include <cstdint>
#include <ctime>

namespace englib {

// Packed as (date << 16) | time.  Times before 1980 become 1980-01-01 00:00.
uint32_t toDosDateTime(time_t t);
// -1 when the value is not a valid date.
time_t fromDosDateTime(uint32_t dos);

}  // namespace englib
