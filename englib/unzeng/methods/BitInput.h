// Bits of a Source, least significant first (as deflate, Shrink, Reduce
// and Implode pack them).  Reading past the end yields zero bits and sets
// overrun(), so a decoder can peek ahead freely and check once per step.
#pragma once

#include "Decoder.h"

namespace englib::methods {

class BitInput {
 public:
  explicit BitInput(Source& src) : in_(src) {}

  // At least n (up to 57) bits in the buffer, zeros past the end.
  void need(unsigned n) {
    while (count_ < n) {
      int c = in_.get();
      if (c < 0) {
        c = 0;
        pad_ += 8;
      }
      bits_ |= uint64_t(c) << count_;
      count_ += 8;
    }
  }
  uint32_t peek(unsigned n) {
    need(n);
    return uint32_t(bits_ & ((uint64_t(1) << n) - 1));
  }
  void drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
    if (count_ < pad_) overrun_ = true;
  }
  uint32_t get(unsigned n) {
    if (n == 0) return 0;
    uint32_t v = peek(n);
    drop(n);
    return v;
  }
  // To the next byte boundary.
  void align() { drop(count_ & 7); }
  bool overrun() const { return overrun_; }
  // The real bits still buffered and unread.
  bool exhausted() { return count_ <= pad_ && in_.atEnd(); }

 private:
  ByteInput in_;
  uint64_t bits_ = 0;
  unsigned count_ = 0, pad_ = 0;
  bool overrun_ = false;
};

// A canonical Huffman code (lengths up to 16) read least significant bit
// first, decoded by one table lookup of as many bits as its longest code.
class HuffmanTable {
 public:
  // false when the lengths over-subscribe the code.  An incomplete code is
  // accepted; its unused patterns fail when met.
  bool build(const uint8_t* lengths, unsigned count);
  // The symbol, or -1 for a pattern no code has.
  int decode(BitInput& in) const { return lookup(in, in.peek(bits_)); }
  // Implode stores its codes with every bit inverted.
  int decodeInverted(BitInput& in) const { return lookup(in, ~in.peek(bits_) & ((1u << bits_) - 1)); }

 private:
  int lookup(BitInput& in, uint32_t index) const {
    uint32_t e = table_[index];
    if ((e & 0x1F) == 0) return -1;
    in.drop(e & 0x1F);
    return int(e >> 5);
  }
  std::vector<uint32_t> table_;
  unsigned bits_ = 1;
};

inline bool HuffmanTable::build(const uint8_t* lengths, unsigned count) {
  unsigned histogram[17] = {0};
  unsigned maxLen = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (lengths[i] > 16) return false;
    ++histogram[lengths[i]];
    if (lengths[i] > maxLen) maxLen = lengths[i];
  }
  histogram[0] = 0;
  int left = 1;
  for (unsigned len = 1; len <= 16; ++len) {
    left = (left << 1) - int(histogram[len]);
    if (left < 0) return false;
  }
  bits_ = maxLen ? maxLen : 1;
  table_.assign(size_t(1) << bits_, 0);
  unsigned next[17] = {0};
  unsigned code = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    code = (code + histogram[len - 1]) << 1;
    next[len] = code;
  }
  for (unsigned sym = 0; sym < count; ++sym) {
    unsigned len = lengths[sym];
    if (!len) continue;
    unsigned c = next[len]++, reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= ((c >> i) & 1) << (len - 1 - i);
    for (unsigned k = reversed; k < table_.size(); k += 1u << len) table_[k] = (sym << 5) | len;
  }
  return true;
}

}  // namespace englib::methods
