// Compressing one file read whole into memory: the work a worker thread
// does for every file up to kWholeFileLimit.
#pragma once

#include "MemberEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace englib {

struct PreparedMember {
  int error = 0;         // ENGINE_ERR_* when the file could not be used
  std::string message;   // the reason, or a warning when error is 0
  NewEntry entry;
  std::vector<uint8_t> data; // encryption header and (compressed) data
};

PreparedMember prepareWholeFile(const SourceFile &f, const CompressSettings &s);

// Compresses in into out (libdeflate); 0 when it does not fit in capacity.
size_t deflateInto(int level, const uint8_t *in, size_t len, uint8_t *out, size_t capacity);

} // namespace englib
