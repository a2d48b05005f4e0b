// Compressing one file read whole into memory: the work a worker thread
// does for every file up to kWholeFileLimit.
#pragma once

#include "MemberEntry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace englib {

// A byte buffer that is not cleared when made: only the bytes written are
// ever touched, so a buffer sized for the worst case costs what is used.
struct ByteBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  size_t capacity = 0;
  void reserve(size_t n) {
    if (n > capacity) bytes.reset(new uint8_t[n]), capacity = n;
  }
  uint8_t* data() { return bytes.get(); }
  const uint8_t* data() const { return bytes.get(); }
};

struct PreparedMember {
  int error = 0;        // ENGINE_ERR_* when the file could not be used
  std::string message;  // the reason, or a warning when error is 0
  NewEntry entry;
  ByteBuffer data;  // encryption header and (compressed) data
};

PreparedMember prepareWholeFile(const SourceFile& f, const CompressSettings& s);

// Compresses in into out (libdeflate); 0 when it does not fit in capacity.
size_t deflateInto(int level, const uint8_t* in, size_t len, uint8_t* out, size_t capacity);

}  // namespace englib
