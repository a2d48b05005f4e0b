// Reduce (methods 2 to 5, compression factor 1 to 4): follower sets, one
// per preceding byte, make a byte stream in which 144 (DLE) starts a copy
// from up to 256 << factor bytes back; the data ends at the stated size.
//
// The stream starts with the 256 follower sets, from the set of byte 255
// down to that of byte 0: a 6-bit count and as many 8-bit bytes.  After a
// byte whose set is empty the next byte comes as 8 bits; otherwise a 1 bit
// says 8 bits follow and a 0 bit says an index into the set follows, in as
// few bits as hold the set's last index (at least one).
#include "BitInput.h"

#include <algorithm>

namespace englib::methods {

namespace {

constexpr uint8_t kDle = 144;

unsigned indexBits(unsigned n) {
  unsigned b = 1;
  while ((1u << b) < n) ++b;
  return b;
}

class ReduceDecoder : public Decoder {
 public:
  ReduceDecoder(const Member& m, Source& src) : in_(src), left_(m.size), factor_(m.method - 1), window_(kWindow, 0) {}

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    if (left_ == 0) return Result::End;
    if (!started_) {
      if (!readSets()) return Result::Failed;
      started_ = true;
    }
    while (produced < cap && left_ > 0) {
      if (copyLeft_) {
        size_t n = std::min<uint64_t>({copyLeft_, cap - produced, left_});
        for (size_t i = 0; i < n; ++i) emit(out, produced, window_[(pos_ - distance_) & (kWindow - 1)]);
        copyLeft_ -= unsigned(n);
        continue;
      }
      int c = nextByte();
      if (c < 0) return Result::Failed;
      switch (state_) {
        case 0:
          if (c == kDle) state_ = 1;
          else emit(out, produced, uint8_t(c));
          break;
        case 1:
          if (c == 0) {
            emit(out, produced, kDle);
            state_ = 0;
          } else {
            v_ = unsigned(c);
            length_ = v_ & lengthMask();
            state_ = length_ == lengthMask() ? 2 : 3;
          }
          break;
        case 2:
          length_ += unsigned(c);
          state_ = 3;
          break;
        case 3:
          distance_ = ((v_ >> (8 - factor_)) << 8) + unsigned(c) + 1;
          copyLeft_ = length_ + 3;
          state_ = 0;
          break;
      }
    }
    return left_ == 0 ? Result::End : Result::More;
  }

 private:
  static constexpr unsigned kWindow = 1u << 13;

  unsigned lengthMask() const { return 0xFFu >> factor_; }

  void emit(uint8_t* out, size_t& produced, uint8_t b) {
    out[produced++] = b;
    window_[pos_++ & (kWindow - 1)] = b;  // before the start the window holds zeros
    --left_;
  }

  bool readSets() {
    for (int j = 255; j >= 0; --j) {
      unsigned n = in_.get(6);
      if (n > 32) return failed("invalid follower set");
      count_[j] = uint8_t(n);
      for (unsigned i = 0; i < n; ++i) followers_[j][i] = uint8_t(in_.get(8));
    }
    if (in_.overrun()) return failed("compressed data is truncated");
    return true;
  }

  int nextByte() {
    unsigned n = count_[last_];
    int c;
    if (n == 0 || in_.get(1)) c = int(in_.get(8));
    else {
      unsigned i = in_.get(indexBits(n));
      if (i >= n) return failed("invalid follower index"), -1;
      c = followers_[last_][i];
    }
    if (in_.overrun()) return failed("compressed data is truncated"), -1;
    last_ = uint8_t(c);
    return c;
  }

  bool failed(const char* why) {
    fail(why);
    return false;
  }

  BitInput in_;
  uint64_t left_;
  unsigned factor_;
  std::vector<uint8_t> window_;
  uint64_t pos_ = 0;
  uint8_t followers_[256][32] = {};
  uint8_t count_[256] = {};
  uint8_t last_ = 0;
  bool started_ = false;
  int state_ = 0;
  unsigned v_ = 0, length_ = 0, distance_ = 0, copyLeft_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> makeReduceDecoder(const Member& m, Source& src) {
  return std::make_unique<ReduceDecoder>(m, src);
}

}  // namespace englib::methods
