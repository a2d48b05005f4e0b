// Implode (method 6): LZ77 with a 4 KiB or 8 KiB window (flag bit 1) and
// Shannon-Fano codes for the lengths and the high bits of the distances,
// and for the literals too when flag bit 2 says a third tree is there
// (otherwise literals are 8 plain bits).  The data ends at the stated size.
//
// Each tree comes first as a byte count less one, then bytes whose low
// nibble is a code length less one and high nibble a repeat count less one.
// The codes are those of a canonical code from these lengths, stored with
// every bit inverted.  A 1 bit starts a literal; a 0 bit a copy: the low 6
// (4 KiB) or 7 (8 KiB) distance bits plain, the high ones coded, then the
// length coded (a 63 takes 8 more plain bits), plus 3 with a literal tree
// and 2 without.  A copy reaching before the start yields zeros.
#include "BitInput.h"

#include <algorithm>

namespace englib::methods {

namespace {

constexpr unsigned kWindow = 1u << 13;

class ImplodeDecoder : public Decoder {
 public:
  ImplodeDecoder(const Member& m, Source& src)
      : in_(src), left_(m.size), bigWindow_(m.flags & 2), literalTree_(m.flags & 4), window_(kWindow, 0) {}

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    if (left_ == 0) return Result::End;
    if (!started_) {
      if ((literalTree_ && !readTree(literals_, 256)) || !readTree(lengths_, 64) || !readTree(distances_, 64))
        return Result::Failed;
      started_ = true;
    }
    while (produced < cap && left_ > 0) {
      if (copyLeft_) {
        size_t n = std::min<uint64_t>({copyLeft_, cap - produced, left_});
        for (size_t i = 0; i < n; ++i) emit(out, produced, window_[(pos_ - distance_) & (kWindow - 1)]);
        copyLeft_ -= unsigned(n);
        continue;
      }
      if (in_.get(1)) {
        int c = literalTree_ ? literals_.decodeInverted(in_) : int(in_.get(8));
        if (c < 0) return fail("invalid literal code");
        if (in_.overrun()) return fail("compressed data is truncated");
        emit(out, produced, uint8_t(c));
        continue;
      }
      unsigned lowBits = bigWindow_ ? 7 : 6;
      unsigned low = in_.get(lowBits);
      int high = distances_.decodeInverted(in_);
      if (high < 0) return fail("invalid distance code");
      int len = lengths_.decodeInverted(in_);
      if (len < 0) return fail("invalid length code");
      unsigned length = unsigned(len) + (len == 63 ? in_.get(8) : 0) + (literalTree_ ? 3 : 2);
      if (in_.overrun()) return fail("compressed data is truncated");
      distance_ = ((unsigned(high) << lowBits) | low) + 1;
      copyLeft_ = length;
    }
    return left_ == 0 ? Result::End : Result::More;
  }

 private:
  void emit(uint8_t* out, size_t& produced, uint8_t b) {
    out[produced++] = b;
    window_[pos_++ & (kWindow - 1)] = b;
    --left_;
  }

  bool readTree(HuffmanTable& table, unsigned count) {
    uint8_t lengths[256] = {0};
    unsigned bytes = in_.get(8) + 1, n = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      unsigned b = in_.get(8), len = (b & 0xF) + 1, repeat = (b >> 4) + 1;
      if (n + repeat > count) return failed("invalid code tree");
      while (repeat--) lengths[n++] = uint8_t(len);
    }
    if (in_.overrun()) return failed("compressed data is truncated");
    if (n != count || !table.build(lengths, count)) return failed("invalid code tree");
    return true;
  }

  bool failed(const char* why) {
    fail(why);
    return false;
  }

  BitInput in_;
  uint64_t left_;
  bool bigWindow_, literalTree_;
  HuffmanTable literals_, lengths_, distances_;
  std::vector<uint8_t> window_;
  uint64_t pos_ = 0;
  unsigned distance_ = 0, copyLeft_ = 0;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<Decoder> makeImplodeDecoder(const Member& m, Source& src) {
  return std::make_unique<ImplodeDecoder>(m, src);
}

}  // namespace englib::methods
