// LZMA (method 14) through liblzma's raw LZMA1 decoder.  The member's data
// starts with a header of its own: the encoder's version (2 bytes), the
// size of the properties (2 bytes, 5 for LZMA1) and the properties (lc/lp/pb
// byte and dictionary size).  The stream ends either at the stated size or
// with an end marker (flag bit 1 says the writer put one); both are accepted.
#include "LzmaStream.h"

#include <cstdlib>

namespace englib::methods {

namespace {

// The dictionary never needs to be larger than the output.
constexpr uint32_t kMinDictionary = 4096;
constexpr uint32_t kMaxDictionary = 1600u << 20;

class LzmaDecoder : public LzmaStreamDecoder {
 public:
  LzmaDecoder(const Member& m, Source& src) : LzmaStreamDecoder(src), size_(m.size) {}

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    if (!started_) {
      if (Result r = start(); r != Result::More) return r;
      started_ = true;
    }
    return run(out, cap, produced);
  }

 private:
  Result start() {
    uint8_t header[9];
    for (auto& b : header) {
      int c = in_.get();
      if (c < 0) return fail("LZMA header is truncated");
      b = uint8_t(c);
    }
    if ((header[2] | header[3] << 8) != 5) return fail("LZMA header has an unknown properties size");
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK)
      return fail("LZMA properties are invalid");
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    if (opt->dict_size > kMaxDictionary) {
      std::free(opt);
      return fail("the data needs a larger dictionary than allowed");
    }
    if (uint64_t(opt->dict_size) > size_) opt->dict_size = uint32_t(size_ < kMinDictionary ? kMinDictionary : size_);
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt->ext_size_low = uint32_t(size_);
    opt->ext_size_high = uint32_t(size_ >> 32);
    lzma_ret rc = lzma_raw_decoder(&s_, filters);
    std::free(opt);
    if (rc == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (rc != LZMA_OK) return fail("LZMA properties are not supported");
    return Result::More;
  }

  uint64_t size_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<Decoder> makeLzmaDecoder(const Member& m, Source& src) { return std::make_unique<LzmaDecoder>(m, src); }

}  // namespace englib::methods
