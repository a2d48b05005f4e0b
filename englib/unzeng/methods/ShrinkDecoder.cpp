// Shrink (method 1): LZW with codes of 9 to 13 bits.  Code 256 announces
// a control code: 1 widens the codes by a bit, 2 frees every entry no other
// entry extends (a partial clear).  A new entry takes the lowest free code
// and extends the previous string by the first byte of the current one; a
// code not yet defined is that very entry (the previous string plus its own
// first byte).  The data has no end mark: it ends at the stated size.
#include "BitInput.h"

#include <algorithm>

namespace englib::methods {

namespace {

constexpr unsigned kCodes = 8192;
constexpr uint16_t kFree = 0xFFFF;
constexpr uint16_t kRoot = 256;

class ShrinkDecoder : public Decoder {
 public:
  ShrinkDecoder(const Member& m, Source& src)
      : in_(src), left_(m.size), parent_(kCodes), value_(kCodes), stack_(kCodes) {
    for (unsigned c = 0; c < 256; ++c) {
      parent_[c] = kRoot;
      value_[c] = uint8_t(c);
    }
    for (unsigned c = 256; c < kCodes; ++c) parent_[c] = kFree;
  }

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    while (produced < cap && left_ > 0) {
      if (top_ < kCodes) {
        size_t n = std::min<size_t>({kCodes - top_, cap - produced, size_t(std::min<uint64_t>(left_, kCodes))});
        std::copy_n(stack_.data() + top_, n, out + produced);
        produced += n;
        top_ += unsigned(n);
        left_ -= n;
        continue;
      }
      if (!next()) return Result::Failed;
    }
    return left_ == 0 ? Result::End : Result::More;
  }

 private:
  // Reads codes up to the next string and puts it on the stack.
  bool next() {
    for (;;) {
      uint32_t code = in_.get(width_);
      if (in_.overrun()) return failed("compressed data is truncated");
      if (code == 256) {
        uint32_t control = in_.get(width_);
        if (in_.overrun()) return failed("compressed data is truncated");
        if (control == 1) {
          if (++width_ > 13) return failed("invalid code width");
        } else if (control == 2) {
          partialClear();
        } else {
          return failed("invalid control code");
        }
        continue;
      }
      if (old_ == kFree) {  // the first code
        if (code > 255) return failed("invalid first code");
        stack_[kCodes - 1] = uint8_t(code);
        top_ = kCodes - 1;
        first_ = uint8_t(code);
        old_ = uint16_t(code);
        return true;
      }
      unsigned pos = kCodes;
      uint32_t walk = code;
      if (parent_[code] == kFree) {  // not defined yet: the entry being made
        stack_[--pos] = first_;
        walk = old_;
      }
      while (walk != kRoot) {
        if (pos == 0 || parent_[walk] == kFree) return failed("invalid code");
        stack_[--pos] = value_[walk];
        walk = parent_[walk];
      }
      top_ = pos;
      first_ = stack_[pos];
      unsigned slot = lastFree_ + 1;
      while (slot < kCodes && parent_[slot] != kFree) ++slot;
      if (slot < kCodes) {
        value_[slot] = first_;
        parent_[slot] = old_;
        lastFree_ = slot;
      }
      old_ = uint16_t(code);
      return true;
    }
  }

  void partialClear() {
    std::vector<bool> hasChild(kCodes);
    for (unsigned c = 257; c < kCodes; ++c)
      if (parent_[c] != kFree && parent_[c] > kRoot) hasChild[parent_[c]] = true;
    for (unsigned c = 257; c < kCodes; ++c)
      if (!hasChild[c]) parent_[c] = kFree;
    lastFree_ = 256;
  }

  bool failed(const char* why) {
    fail(why);
    return false;
  }

  BitInput in_;
  uint64_t left_;
  std::vector<uint16_t> parent_;
  std::vector<uint8_t> value_, stack_;
  unsigned top_ = kCodes, width_ = 9, lastFree_ = 256;
  uint16_t old_ = kFree;
  uint8_t first_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> makeShrinkDecoder(const Member& m, Source& src) {
  return std::make_unique<ShrinkDecoder>(m, src);
}

}  // namespace englib::methods
