#pragma once
#include <cstdint>

namespace tovrik {
// Milliseconds from a monotonic clock, as a tick count.
uint64_t tickCount();
}  // namespace tovrik
