/*
 * Milliseconds of the steady clock, for measuring intervals, never for dates.
 */
#include "Clock.h"

#include <chrono>

namespace tovrik {
uint64_t tickCount() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace tovrik
