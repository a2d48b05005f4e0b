// Small encoders for Shrink, Reduce and Implode, for the tests only: no
// tool here writes these methods.  They aim at exercising the decoders
// (table growth and partial clears, follower sets and long copies, both
// Implode windows and tree counts), not at compressing well.
#pragma once

#include <cstdint>
#include <string>

namespace methodtest {

// Method 1; a partial clear is sent each time the table fills, as PKZIP
// does (Info-ZIP refuses a stream that runs on with a full table).
std::string shrink(const std::string& data);
// Methods 2 to 5 (factor 1 to 4).
std::string reduce(const std::string& data, int factor);
// Method 6; flags bit 1: 8 KiB window, bit 2: a literal tree.
std::string implode(const std::string& data, uint16_t flags);

}  // namespace methodtest
