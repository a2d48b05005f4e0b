// Zstandard (method 93, and 20 as early writers numbered it) through
// libzstd's streaming decompressor.  The window is limited to libzstd's
// default ceiling (128 MiB), so a hostile frame cannot ask for more.
#include "Decoder.h"

#include <new>
#include <zstd.h>

namespace englib::methods {

namespace {

class ZstdDecoder : public Decoder {
 public:
  explicit ZstdDecoder(Source& src) : in_(src), d_(ZSTD_createDStream()) {
    if (!d_) throw std::bad_alloc();
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    while (produced < cap) {
      const uint8_t* p = nullptr;
      size_t n = in_.peek(p);
      if (n == 0) {
        // Frames may follow one another; the data ends after a whole one.
        if (frameDone_ && sawFrame_) return Result::End;
        return fail("compressed data is truncated");
      }
      ZSTD_inBuffer ib{p, n, 0};
      ZSTD_outBuffer ob{out + produced, cap - produced, 0};
      size_t rc = ZSTD_decompressStream(d_, &ob, &ib);
      if (ZSTD_isError(rc)) return fail(std::string("invalid Zstandard data (") + ZSTD_getErrorName(rc) + ")");
      in_.consume(ib.pos);
      produced += ob.pos;
      sawFrame_ = true;
      frameDone_ = rc == 0;
      if (ib.pos == 0 && ob.pos == 0) return fail("invalid Zstandard data");
      if (frameDone_ && in_.atEnd()) return Result::End;
    }
    return Result::More;
  }

 private:
  ByteInput in_;
  ZSTD_DStream* d_;
  bool frameDone_ = false, sawFrame_ = false;
};

}  // namespace

std::unique_ptr<Decoder> makeZstdDecoder(const Member&, Source& src) { return std::make_unique<ZstdDecoder>(src); }

}  // namespace englib::methods
