// Decoders for the compression methods beyond stored and deflated, behind
// one small streaming interface.  A decoder reads the member's compressed
// bytes (already decrypted) from a Source as it needs them and hands out
// decoded bytes in pieces the caller sizes, so memory stays bounded by the
// method's own window or model, whatever the member's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace englib::methods {

// The compressed bytes of one member.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes into buf; 0 at the end of the data or after a read
  // error (failed() then says so).
  virtual size_t read(uint8_t* buf, size_t n) = 0;
  // All the data at once when it is in memory already (no copy needed).
  virtual bool whole(const uint8_t*&, size_t&) { return false; }
  bool failed() const { return failed_; }

 protected:
  bool failed_ = false;
};

class MemorySource : public Source {
 public:
  MemorySource(const uint8_t* p, size_t n) : p_(p), left_(n) {}
  size_t read(uint8_t* buf, size_t n) override;
  bool whole(const uint8_t*& p, size_t& n) override {
    p = p_;
    n = left_;
    p_ += left_;
    left_ = 0;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t left_;
};

// Bytes from a Source through a buffer of its own, for the decoders that
// read a byte or a few bits at a time.
class ByteInput {
 public:
  explicit ByteInput(Source& src, size_t bufferSize = 64 << 10) : src_(src) {
    if (src.whole(data_, len_)) return;  // read in place
    buf_.reset(new uint8_t[bufferSize]);
    size_ = bufferSize;
    data_ = buf_.get();
  }
  // -1 at the end of the data.
  int get() {
    if (pos_ == len_ && !refill()) return -1;
    return data_[pos_++];
  }
  bool atEnd() { return pos_ == len_ && !refill(); }
  // Borrow the buffered bytes (refilling when empty); consume() gives back
  // how many were used.  For the library-backed decoders.
  size_t peek(const uint8_t*& p) {
    if (pos_ == len_) refill();
    p = data_ + pos_;
    return len_ - pos_;
  }
  void consume(size_t n) { pos_ += n; }

 private:
  bool refill() {
    if (!buf_) return false;
    pos_ = 0;
    len_ = src_.read(buf_.get(), size_);
    return len_ > 0;
  }
  Source& src_;
  std::unique_ptr<uint8_t[]> buf_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0, pos_ = 0, len_ = 0;
};

class Decoder {
 public:
  enum class Result { More, End, Failed };
  virtual ~Decoder() = default;
  // Decodes up to cap bytes into out and sets produced.  More: call again;
  // End: the stream is complete (the last bytes may come with it);
  // Failed: error() says why.  A call that returns More has produced bytes
  // or consumed input, so a loop over pull() always ends.
  virtual Result pull(uint8_t* out, size_t cap, size_t& produced) = 0;
  const std::string& error() const { return error_; }

 protected:
  Result fail(const std::string& why) {
    error_ = why;
    return Result::Failed;
  }
  std::string error_;
};

// What a decoder knows of its member besides the data.
struct Member {
  uint16_t method = 0;
  uint16_t flags = 0;  // general-purpose flags (Implode and LZMA read theirs)
  uint64_t size = 0;   // stated uncompressed size (the methods without an
                       // end mark of their own stop there)
};

// Methods this folder decodes (stored and deflated are decoded elsewhere).
bool haveDecoder(uint16_t method);
// nullptr when the method has no decoder here.
std::unique_ptr<Decoder> makeDecoder(const Member& m, Source& src);

std::unique_ptr<Decoder> makeBzip2Decoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makeLzmaDecoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makeXzDecoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makeZstdDecoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makeDeflate64Decoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makeShrinkDecoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makeReduceDecoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makeImplodeDecoder(const Member& m, Source& src);
std::unique_ptr<Decoder> makePpmdDecoder(const Member& m, Source& src);

}  // namespace englib::methods
