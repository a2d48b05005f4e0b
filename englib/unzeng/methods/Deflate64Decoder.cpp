// Deflate64 (method 9): deflate with a 64 KiB window, length code 285
// carrying 16 extra bits (lengths 3 to 65538) and distance codes 30 and 31
// (up to 65536).  Decoded a symbol at a time into a 64 KiB history, so a
// pull can stop anywhere, even in the middle of a match.
#include "BitInput.h"

#include <algorithm>

namespace englib::methods {

namespace {

// Indexed by length code less 257; the last entry serves code 285, whose 16 extra bits give
// lengths 3 to 3 + 65535 = 65538.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Codes 30 and 31 start at 32769 and 49153 with 14 extra bits each, so 49153 + 16383 reaches
// 65536, the whole window.
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header sends the code-length code's lengths; those it does not send
// stay 0.
constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// A power of two, so window positions wrap by masking with kWindow - 1 instead of taking a
// remainder.
constexpr uint32_t kWindow = 1u << 16;

class Deflate64Decoder : public Decoder {
 public:
  explicit Deflate64Decoder(Source& src) : in_(src), window_(kWindow) {}

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    while (produced < cap) {
      // A pending match is drained before any new symbol is read, so a full out buffer can stop a
      // match part-way and the next pull finishes it.
      if (copyLeft_) {
        size_t n = std::min<size_t>(copyLeft_, cap - produced);
        // Each byte is read back from the window after the one before it was written, so a
        // distance shorter than the length repeats bytes: distance 1 and length 5 give the last
        // byte five times.
        for (size_t i = 0; i < n; ++i) emit(out, produced, window_[(pos_ - copyDist_) & (kWindow - 1)]);
        copyLeft_ -= uint32_t(n);
        continue;
      }
      switch (state_) {
        case State::Done: return Result::End;
        case State::Header:
          // last_ is the final-block bit of the block that just ended, so reaching Header after it
          // means the stream is complete.
          if (last_) {
            state_ = State::Done;
            continue;
          }
          if (!header()) return Result::Failed;
          continue;
        case State::Stored: {
          if (storedLeft_ == 0) {
            state_ = State::Header;
            continue;
          }
          size_t n = std::min<size_t>(storedLeft_, cap - produced);
          for (size_t i = 0; i < n; ++i) emit(out, produced, uint8_t(in_.get(8)));
          storedLeft_ -= uint32_t(n);
          // Truncation is checked once after the batch of stored bytes rather than per byte.
          if (in_.overrun()) return fail("compressed data is truncated");
          continue;
        }
        case State::Block:
          if (!symbol(out, produced)) return Result::Failed;
          continue;
      }
    }
    // End needs both the Done state and no pending copy; a buffer that fills exactly as the last
    // block ends returns More, and the next call returns End with no bytes.
    return state_ == State::Done && !copyLeft_ ? Result::End : Result::More;
  }

 private:
  enum class State { Header, Stored, Block, Done };

  void emit(uint8_t* out, size_t& produced, uint8_t b) {
    out[produced++] = b;
    window_[pos_++ & (kWindow - 1)] = b;
    // total_ stops growing at the window size; it only serves to reject distances that reach
    // before the first decoded byte.
    if (total_ < kWindow) ++total_;
  }

  bool header() {
    last_ = in_.get(1);
    unsigned type = in_.get(2);
    if (in_.overrun()) return failed("compressed data is truncated");
    switch (type) {
      case 0: {
        in_.align();
        uint32_t len = in_.get(16), nlen = in_.get(16);
        if (in_.overrun()) return failed("compressed data is truncated");
        // The one's complement check: a length of 0x0005 needs 0xFFFA in the next 16 bits.
        if ((len ^ 0xFFFF) != nlen) return failed("invalid stored block length");
        storedLeft_ = len;
        state_ = State::Stored;
        return true;
      }
      case 1: {
        uint8_t lengths[288 + 32];
        // The fixed code: literals 0-143 take 8 bits, 144-255 take 9, 256-279 take 7 and 280-287
        // take 8; all 32 distance codes take 5.
        for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (unsigned i = 0; i < 32; ++i) lengths[288 + i] = 5;
        litLen_.build(lengths, 288);
        dist_.build(lengths + 288, 32);
        state_ = State::Block;
        return true;
      }
      case 2: return dynamic();
      default: return failed("invalid block type");
    }
  }

  bool dynamic() {
    // Counts are sent less their minimum, e.g. 5 bits holding 29 give 286 literal/length codes.
    unsigned nlit = in_.get(5) + 257, ndist = in_.get(5) + 1, nclen = in_.get(4) + 4;
    uint8_t clen[19] = {0};
    for (unsigned i = 0; i < nclen; ++i) clen[kOrder[i]] = uint8_t(in_.get(3));
    if (in_.overrun()) return failed("compressed data is truncated");
    HuffmanTable lenCode;
    if (!lenCode.build(clen, 19)) return failed("invalid code lengths");
    uint8_t lengths[288 + 32] = {0};
    unsigned n = 0;
    while (n < nlit + ndist) {
      int sym = lenCode.decode(in_);
      if (sym < 0 || in_.overrun()) return failed("invalid code lengths");
      if (sym < 16) {
        lengths[n++] = uint8_t(sym);
        continue;
      }
      unsigned repeat = 0;
      uint8_t value = 0;
      if (sym == 16) {
        // Code 16 repeats the previous length, so it cannot come before any length.
        if (n == 0) return failed("invalid code lengths");
        value = lengths[n - 1];
        repeat = 3 + in_.get(2);
      } else if (sym == 17) {
        repeat = 3 + in_.get(3);
      } else {
        repeat = 11 + in_.get(7);
      }
      // A run may cross from the literal/length lengths into the distance lengths, but not past
      // their combined count.
      if (n + repeat > nlit + ndist) return failed("invalid code lengths");
      while (repeat--) lengths[n++] = value;
    }
    // Without a code for 256 the block could never end.
    if (lengths[256] == 0) return failed("invalid code lengths");
    // The distance lengths follow the literal/length ones directly.
    uint8_t distLengths[32] = {0};
    for (unsigned i = 0; i < ndist; ++i) distLengths[i] = lengths[nlit + i];
    // Entries from nlit on held the distance lengths just copied out and must not join the
    // literal/length code.
    for (unsigned i = nlit; i < 288; ++i) lengths[i] = 0;
    if (!litLen_.build(lengths, 288) || !dist_.build(distLengths, 32)) return failed("invalid code lengths");
    state_ = State::Block;
    return true;
  }

  bool symbol(uint8_t* out, size_t& produced) {
    int sym = litLen_.decode(in_);
    if (sym < 0) return failed("invalid compressed data");
    if (sym < 256) {
      if (in_.overrun()) return failed("compressed data is truncated");
      emit(out, produced, uint8_t(sym));
      return true;
    }
    if (sym == 256) {
      if (in_.overrun()) return failed("compressed data is truncated");
      state_ = State::Header;
      return true;
    }
    // Codes 286 and 287 have lengths in the fixed code but no meaning.
    if (sym > 285) return failed("invalid length code");
    uint32_t len = kLengthBase[sym - 257] + in_.get(kLengthExtra[sym - 257]);
    int d = dist_.decode(in_);
    if (d < 0) return failed("invalid distance code");
    uint32_t dist = kDistBase[d] + in_.get(kDistExtra[d]);
    if (in_.overrun()) return failed("compressed data is truncated");
    // Distances are checked against the bytes actually decoded, so a corrupt stream cannot read
    // unwritten window bytes.
    if (dist > total_) return failed("distance reaches before the start of the data");
    copyDist_ = dist;
    copyLeft_ = len;
    return true;
  }

  // Records the reason and returns false, so callers can write return failed(...) and pull then
  // returns Failed with error() set.
  bool failed(const char* why) {
    fail(why);
    return false;
  }

  BitInput in_;
  HuffmanTable litLen_, dist_;
  std::vector<uint8_t> window_;
  // Counts every byte emitted; its low 16 bits are the next window slot.
  uint64_t pos_ = 0;
  uint32_t total_ = 0;  // bytes of history, up to the window
  uint32_t copyLeft_ = 0, copyDist_ = 0, storedLeft_ = 0;
  bool last_ = false;
  State state_ = State::Header;
};

}  // namespace

std::unique_ptr<Decoder> makeDeflate64Decoder(const Member&, Source& src) {
  return std::make_unique<Deflate64Decoder>(src);
}

}  // namespace englib::methods
