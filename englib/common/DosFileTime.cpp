/*
 * Forwards DOS date-time conversion to zipformat, turning a failed conversion into time_t -1.
 */
#include "DosFileTime.h"

#include "DosDateTime.h"

namespace englib {

uint32_t toDosDateTime(time_t t) { return zipformat::unixToDosDateTime(t); }

time_t fromDosDateTime(uint32_t dos) {
  const auto t = zipformat::dosDateTimeToUnix(dos);
  return t ? *t : time_t(-1);
}

}  // namespace englib
