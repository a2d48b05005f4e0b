// xz (method 95) through liblzma's .xz stream decoder, its memory use capped.
#include "LzmaStream.h"

namespace englib::methods {

namespace {

// Above what 7-Zip's largest dictionary (1.5 GiB) needs.
constexpr uint64_t kMemoryLimit = 1700ull << 20;

class XzDecoder : public LzmaStreamDecoder {
 public:
  explicit XzDecoder(Source& src) : LzmaStreamDecoder(src) {
    lzma_ret rc = lzma_stream_decoder(&s_, kMemoryLimit, 0);
    if (rc != LZMA_OK) throw std::bad_alloc();
  }
  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    return run(out, cap, produced);
  }
};

}  // namespace

std::unique_ptr<Decoder> makeXzDecoder(const Member&, Source& src) { return std::make_unique<XzDecoder>(src); }

}  // namespace englib::methods
