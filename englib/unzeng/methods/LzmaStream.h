// The liblzma stream loop shared by the LZMA and xz decoders.
#pragma once

#include "Decoder.h"

#include <lzma.h>
#include <new>

namespace englib::methods {

// Base for decoders that set up s_ themselves (a raw or stream decoder) and then call run() for
// each pull.
class LzmaStreamDecoder : public Decoder {
 public:
  explicit LzmaStreamDecoder(Source& src) : in_(src) {}
  ~LzmaStreamDecoder() override { lzma_end(&s_); }

 protected:
  Result run(uint8_t* out, size_t cap, size_t& produced) {
    while (produced < cap) {
      const uint8_t* p = nullptr;
      size_t n = in_.peek(p);
      s_.next_in = p;
      s_.avail_in = n;
      s_.next_out = out + produced;
      s_.avail_out = cap - produced;
      // LZMA_FINISH is passed once the input is exhausted, so liblzma reports a stream that stops
      // early as LZMA_BUF_ERROR instead of waiting for more.
      lzma_ret rc = lzma_code(&s_, n == 0 ? LZMA_FINISH : LZMA_RUN);
      size_t used = n - s_.avail_in, got = (cap - produced) - s_.avail_out;
      in_.consume(used);
      produced += got;
      switch (rc) {
        case LZMA_STREAM_END: return Result::End;
        case LZMA_OK: break;
        case LZMA_BUF_ERROR: return fail("compressed data is truncated");
        case LZMA_MEM_ERROR: throw std::bad_alloc();
        case LZMA_MEMLIMIT_ERROR: return fail("the data needs a larger dictionary than allowed");
        case LZMA_OPTIONS_ERROR: return fail("compression options are not supported");
        default: return fail("invalid compressed data");
      }
      // A call that neither consumed input nor produced output fails here, which keeps the Decoder
      // promise that a More result always made progress.
      if (used == 0 && got == 0) {
        if (n == 0) return fail("compressed data is truncated");
        return fail("invalid compressed data");
      }
    }
    return Result::More;
  }

  ByteInput in_;
  lzma_stream s_ = LZMA_STREAM_INIT;
};

}  // namespace englib::methods
