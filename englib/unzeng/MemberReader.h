// Decoding one member's data: stored or deflated, optionally decrypted,
// checked against its stated size and CRC.  Never produces more bytes than
// the stated size, so a lying size or a deflate bomb costs nothing.
#pragma once

#include "MemberCipher.h"
#include "ZipFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace englib {

// Members up to this size (both sizes) are decoded whole by a worker.
constexpr uint64_t kWholeMemberLimit = 16u << 20;

// Decoded bytes; the buffer is not cleared before the decoder fills it.
class DecodedBytes {
 public:
  void allocate(size_t n) {
    bytes_.reset(new uint8_t[n ? n : 1]);
    size_ = n;
  }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

struct Decoded {
  enum Status { Ok, CrcError, Damaged, Cancelled, SinkError } status = Ok;
  uint32_t crc = 0;     // the CRC found
  std::string message;  // for Damaged
  DecodedBytes data;    // decodeWhole only
};

bool methodSupported(uint16_t method);
std::string methodName(uint16_t method);

Decoded decodeWhole(int fd, uint64_t dataStart, const CentralEntry& e, std::optional<MemberCipher> cipher);

// Streams the data in blocks to sink (false from sink stops with SinkError;
// the sink reports a cancel by returning false and setting cancelled).
Decoded decodeStream(int fd, uint64_t dataStart, const CentralEntry& e, std::optional<MemberCipher> cipher,
                     const std::function<bool(const uint8_t*, size_t)>& sink, const bool& cancelled);

}  // namespace englib
