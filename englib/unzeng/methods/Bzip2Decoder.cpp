// bzip2 (method 12) through libbz2: small members streamed through one
// decompressor, large ones block by block on several threads
// (Bzip2Blocks.cpp).
#include "Bzip2Blocks.h"
#include "Decoder.h"

#include <algorithm>
#include <bzlib.h>
#include <new>
#include <thread>

namespace englib::methods {

namespace {

class Bzip2Decoder : public Decoder {
 public:
  explicit Bzip2Decoder(Source& src) : in_(src) {
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&s_); }

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    while (produced < cap) {
      const uint8_t* p = nullptr;
      size_t n = in_.peek(p);
      size_t room = cap - produced;
      // The library counts in unsigned int.
      s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(p));
      s_.avail_in = unsigned(n > (1u << 30) ? 1u << 30 : n);
      s_.next_out = reinterpret_cast<char*>(out + produced);
      s_.avail_out = unsigned(room > (1u << 30) ? 1u << 30 : room);
      unsigned inBefore = s_.avail_in, outBefore = s_.avail_out;
      int rc = BZ2_bzDecompress(&s_);
      size_t used = inBefore - s_.avail_in, got = outBefore - s_.avail_out;
      in_.consume(used);
      produced += got;
      if (rc == BZ_STREAM_END) {
        // Another stream may follow (concatenated bzip2 files).
        if (in_.atEnd()) return Result::End;
        BZ2_bzDecompressEnd(&s_);
        s_ = bz_stream{};
        if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw std::bad_alloc();
        continue;
      }
      if (rc == BZ_MEM_ERROR) throw std::bad_alloc();
      if (rc != BZ_OK) return fail("invalid bzip2 data");
      if (used == 0 && got == 0) {
        if (n == 0) return fail("compressed data is truncated");
        return fail("invalid bzip2 data");
      }
    }
    return Result::More;
  }

 private:
  ByteInput in_;
  bz_stream s_{};
};

}  // namespace

namespace bzip2 {
std::unique_ptr<Decoder> makeSequentialDecoder(Source& src) { return std::make_unique<Bzip2Decoder>(src); }
}  // namespace bzip2

std::unique_ptr<Decoder> makeBzip2Decoder(const Member& m, Source& src) {
  // One decoding thread a core, the caller's among them.  Each has a few
  // blocks of up to a few MB in flight: capped.
  unsigned cores = std::min(std::thread::hardware_concurrency(), 16u);
  if (cores > 1 && m.size >= bzip2::kParallelMinSize) return bzip2::makeParallelDecoder(src, cores - 1);
  return bzip2::makeSequentialDecoder(src);
}

}  // namespace englib::methods
