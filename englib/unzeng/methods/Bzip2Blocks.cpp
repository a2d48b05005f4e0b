// The block scanner and the decoder that hands a member's bzip2 blocks to
// threads of its own.
//
// The caller's thread reads the compressed data, finds the block boundaries
// and copies each block into a one-block stream (a "piece"); worker threads
// decode the pieces through libbz2, and pull() hands their output out in
// order.  At most a few pieces per thread are in flight, so memory stays
// bounded whatever the member's size.
//
// A block magic can also occur by chance inside a block's bits: the two
// pieces it makes then fail to decode, and a piece that fails is joined
// with the next one and decoded again.  An end magic is taken for one only
// when a new stream or the end of the data follows it.  Output comes only
// from pieces libbz2 decoded with their block CRC matching, and each
// stream's combined CRC is checked at its end.
#include "Bzip2Blocks.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace englib::methods::bzip2 {

namespace {

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;
// A block holds at most 900,000 symbols of at most 20 bits: no real piece
// is longer than this, joined ones included.
constexpr uint64_t kMaxPieceBits = uint64_t(4) << 23;  // 4 MiB
// One block expands to at most about 46 MB (runs of 255 bytes coded in 5).
constexpr size_t kMaxBlockOutput = size_t(64) << 20;

// For the two bytes that follow the byte a magic starts in, which of the
// eight bit shifts of each magic they could belong to: bits 0-7 the block
// magic, 8-15 the end magic.  Any magic covers those two bytes wholly.
struct ShiftTable {
  std::array<uint16_t, 65536> t{};
  ShiftTable() {
    for (unsigned s = 0; s < 8; ++s) {
      t[(kBlockMagic >> (24 + s)) & 0xFFFF] |= uint16_t(1u << s);
      t[(kEndMagic >> (24 + s)) & 0xFFFF] |= uint16_t(1u << (8 + s));
    }
  }
};
const ShiftTable kShifts;

// 56 bits from byte i on, past the end as zeros.
uint64_t load56(const uint8_t* p, uint64_t bytes, uint64_t i) {
  uint64_t v = 0;
  for (unsigned k = 0; k < 7; ++k) v = v << 8 | (i + k < bytes ? p[i + k] : 0);
  return v;
}

// n <= 48 bits at bit position q (which with n lies within the data).
uint64_t readBits(const uint8_t* p, uint64_t bits, uint64_t q, unsigned n) {
  uint64_t v = load56(p, (bits + 7) / 8, q / 8);
  return (v >> (56 - n - q % 8)) & ((uint64_t(1) << n) - 1);
}

void appendValue(std::vector<uint8_t>& dst, uint64_t& dstBits, uint64_t value, unsigned n) {
  uint8_t bytes[8];
  for (unsigned k = 0; k < 8; ++k) bytes[k] = uint8_t(value << (64 - n) >> (56 - 8 * k));
  appendBits(dst, dstBits, bytes, 0, n);
}

}  // namespace

Mark findMagic(const uint8_t* p, uint64_t bits, uint64_t from, uint64_t& at) {
  if (bits < 48 || from > bits - 48) return Mark::None;
  const uint64_t last = bits - 48, bytes = (bits + 7) / 8;
  for (uint64_t i = from / 8; i <= last / 8; ++i) {
    uint16_t t = kShifts.t[unsigned(p[i + 1]) << 8 | p[i + 2]];
    if (!t) continue;
    uint64_t v = load56(p, bytes, i);
    for (unsigned s = 0; s < 8; ++s) {
      if (!(t & (0x101u << s))) continue;
      uint64_t q = i * 8 + s;
      if (q < from || q > last) continue;
      uint64_t m = (v >> (8 - s)) & kMask48;
      if (m == kBlockMagic || m == kEndMagic) {
        at = q;
        return m == kBlockMagic ? Mark::Block : Mark::End;
      }
    }
  }
  return Mark::None;
}

void appendBits(std::vector<uint8_t>& dst, uint64_t& dstBits, const uint8_t* src, uint64_t from, uint64_t nbits) {
  if (!nbits) return;
  dst.resize((dstBits + nbits + 7) / 8, 0);
  uint8_t* d = dst.data();
  auto bitAt = [&](uint64_t q) { return (src[q / 8] >> (7 - q % 8)) & 1; };
  // Up to the next byte boundary of dst bit by bit, then whole bytes.
  while (dstBits % 8 && nbits) {
    d[dstBits / 8] |= uint8_t(bitAt(from) << (7 - dstBits % 8));
    ++dstBits, ++from, --nbits;
  }
  uint64_t whole = nbits / 8;
  uint8_t* o = d + dstBits / 8;
  const uint8_t* s = src + from / 8;
  unsigned sh = unsigned(from % 8);
  if (sh == 0) {
    std::memcpy(o, s, whole);
  } else {
    for (uint64_t k = 0; k < whole; ++k) o[k] = uint8_t(s[k] << sh | s[k + 1] >> (8 - sh));
  }
  dstBits += whole * 8, from += whole * 8, nbits -= whole * 8;
  while (nbits) {
    d[dstBits / 8] |= uint8_t(bitAt(from) << (7 - dstBits % 8));
    ++dstBits, ++from, --nbits;
  }
}

namespace {

// One block (or, after a join, a block a false magic had cut in two) as a
// stream of its own, and what it decodes to.
struct Piece {
  std::vector<uint8_t> data;  // "BZh" + level, the block's bits, the end
  uint64_t rawBits = 0;       // the block's bits (after the 32-bit header)
  uint32_t crc = 0;           // the block's CRC
  bool endsStream = false;    // the last block of its stream
  uint32_t streamCrc = 0;     // then the stream's combined CRC
  bool empty = false;         // a stream without blocks: nothing to decode
  enum class State { Queued, Running, Done } state = State::Queued;
  bool ok = false, outOfMemory = false;
  bool overlapped = false;  // decoded while another block of the member was
  uint64_t cpuNs = 0;       // the decoding thread's CPU time for it
  std::vector<uint8_t> out;
  size_t outLen = 0, taken = 0;
};

// The block's bits after "BZh" and the level; endPiece() adds the end.
Piece startPiece(char level, const uint8_t* src, uint64_t from, uint64_t nbits) {
  Piece p;
  p.data.reserve(nbits / 8 + 24);
  uint64_t bits = 0;
  appendValue(p.data, bits, uint64_t('B') << 24 | uint64_t('Z') << 16 | uint64_t('h') << 8 | uint8_t(level), 32);
  appendBits(p.data, bits, src, from, nbits);
  p.rawBits = nbits;
  p.crc = uint32_t(readBits(src, from + nbits, from + 48, 32));
  return p;
}

// The end magic and, as the combined CRC of a one-block stream, the
// block's own.
void endPiece(Piece& p) {
  uint64_t bits = 32 + p.rawBits;
  appendValue(p.data, bits, kEndMagic, 48);
  appendValue(p.data, bits, p.crc, 32);
}

Piece makePiece(char level, const uint8_t* src, uint64_t from, uint64_t nbits) {
  Piece p = startPiece(level, src, from, nbits);
  endPiece(p);
  return p;
}

// libbz2's memory for one thread, kept from block to block: a block's
// decoder takes some MB that would otherwise be mapped, faulted in and
// unmapped again for every block.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto& b : blocks_) std::free(b.p);
  }
  void* alloc(size_t n) {
    for (auto& b : blocks_)
      if (!b.used && b.size == n) {
        b.used = true;
        return b.p;
      }
    void* p = std::malloc(n);
    if (!p) return nullptr;
    try {
      blocks_.push_back({p, n, true});
    } catch (...) {
      std::free(p);
      return nullptr;
    }
    return p;
  }
  void release(void* p) {
    for (auto& b : blocks_)
      if (b.p == p) b.used = false;
    // Keep what one decoder takes (a handful of blocks), no more.
    while (blocks_.size() > 4) {
      auto it = std::find_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return !b.used; });
      if (it == blocks_.end()) break;
      std::free(it->p);
      blocks_.erase(it);
    }
  }
  static void* bzAlloc(void* arena, int n, int m) { return static_cast<Arena*>(arena)->alloc(size_t(n) * size_t(m)); }
  static void bzFree(void* arena, void* p) { static_cast<Arena*>(arena)->release(p); }

 private:
  struct Block {
    void* p;
    size_t size;
    bool used;
  };
  std::vector<Block> blocks_;
};

// Never throws: a failure to allocate is recorded in the piece.
void decodePiece(Piece& p, Arena& arena) noexcept {
  bz_stream s{};
  s.bzalloc = Arena::bzAlloc;
  s.bzfree = Arena::bzFree;
  s.opaque = &arena;
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
    p.outOfMemory = true;
    return;
  }
  try {
    s.next_in = reinterpret_cast<char*>(p.data.data());
    s.avail_in = unsigned(p.data.size());
    size_t got = 0;
    // A block decodes to about its level times 100 kB (more after runs):
    // grown as it fills.
    if (p.out.size() < (size_t(256) << 10)) p.out.resize(size_t(256) << 10);
    for (;;) {
      s.next_out = reinterpret_cast<char*>(p.out.data() + got);
      s.avail_out = unsigned(p.out.size() - got);
      unsigned before = s.avail_out, inBefore = s.avail_in;
      int rc = BZ2_bzDecompress(&s);
      got += before - s.avail_out;
      bool moved = before != s.avail_out || inBefore != s.avail_in;
      if (rc == BZ_STREAM_END) {
        p.ok = true;
        break;
      }
      if (rc == BZ_MEM_ERROR) {
        p.outOfMemory = true;
        break;
      }
      if (rc != BZ_OK) break;
      if (s.avail_out == 0) {
        if (p.out.size() >= kMaxBlockOutput) break;
        p.out.resize(p.out.size() * 2);
      } else if (s.avail_in == 0 || !moved) {
        break;  // the piece ended inside its block
      }
    }
    p.outLen = got;
  } catch (...) {
    p.outOfMemory = true;
  }
  BZ2_bzDecompressEnd(&s);
  if (!p.ok) p.outLen = 0;
}

// The compressed data, in place when the source has it in memory, else
// through a buffer that drops what the scanner has passed.
class Input {
 public:
  explicit Input(Source& src) : src_(src) {
    size_t n = 0;
    if (src.whole(p_, n)) {
      bytes_ = n;
      eof_ = true;
    }
  }
  const uint8_t* data() const { return p_; }
  uint64_t bits() const { return uint64_t(bytes_) * 8; }
  bool eof() const { return eof_; }
  bool readFailed() const { return src_.failed(); }
  // Drops the bytes before bit `keep` (the positions shift down by what is
  // dropped, returned in bits) and reads more.  False at the end.
  bool more(uint64_t keep, uint64_t& dropped) {
    dropped = 0;
    if (eof_) return false;
    size_t drop = size_t(keep / 8);
    if (drop) {
      std::memmove(buf_.data(), buf_.data() + drop, bytes_ - drop);
      bytes_ -= drop;
      dropped = uint64_t(drop) * 8;
    }
    if (buf_.size() < bytes_ + kChunk) buf_.resize(bytes_ + kChunk);
    size_t n = src_.read(buf_.data() + bytes_, kChunk);
    bytes_ += n;
    p_ = buf_.data();
    if (n == 0) eof_ = true;
    return n > 0;
  }

 private:
  static constexpr size_t kChunk = size_t(1) << 20;
  Source& src_;
  std::vector<uint8_t> buf_;
  const uint8_t* p_ = nullptr;
  size_t bytes_ = 0;
  bool eof_ = false;
};

class ParallelDecoder : public Decoder {
 public:
  ParallelDecoder(Source& src, unsigned threads)
      : in_(src), maxPieces_(size_t(threads) * 2 + 2), maxDecoders_(threads + 1) {
    try {
      for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer threads: the caller's thread decodes what none has taken.
    }
  }

  ~ParallelDecoder() override {
    {
      std::lock_guard<std::mutex> lk(m_);
      stop_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    if (failed_) return Result::Failed;
    while (produced < cap) {
      scan();
      if (pieces_.empty()) {
        if (!scanError_.empty()) return failWith(scanError_);
        return Result::End;  // the scanner has finished
      }
      Piece& h = *pieces_.front();
      waitFor(h);
      if (h.outOfMemory) throw std::bad_alloc();
      if (!h.ok) {
        if (!join()) return failWith("invalid bzip2 data");
        continue;
      }
      size_t n = std::min(cap - produced, h.outLen - h.taken);
      if (n) std::memcpy(out + produced, h.out.data() + h.taken, n);
      h.taken += n;
      produced += n;
      if (h.taken < h.outLen) break;
      if (!h.empty) combined_ = (combined_ << 1 | combined_ >> 31) ^ h.crc;
      learn(h);
      if (h.endsStream) {
        if (combined_ != h.streamCrc) return failWith("bzip2 stream CRC mismatch");
        combined_ = 0;
      }
      std::lock_guard<std::mutex> lk(m_);
      recycle(*pieces_.front());
      pieces_.pop_front();
    }
    return Result::More;
  }

 private:
  enum class Phase { Header, First, Block, Finished };

  Result failWith(const std::string& why) {
    failed_ = true;
    return fail(why);
  }

  // An output buffer of a piece handed out, for a piece to come (called
  // with m_ held).
  void recycle(Piece& p) {
    if (spare_.size() < maxPieces_ && p.out.size() <= (size_t(4) << 20)) spare_.push_back(std::move(p.out));
  }
  void takeSpare(Piece& p) {
    if (!spare_.empty() && p.out.empty()) {
      p.out = std::move(spare_.back());
      spare_.pop_back();
    }
  }

  void work() {
    Arena arena;
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      Piece* p = nullptr;
      queued_.wait(lk, [&] { return stop_ || (p = takeNext()) != nullptr; });
      if (stop_) {
        if (p) --running_;
        return;
      }
      decodeTaken(*p, arena, lk);
    }
  }

  // The first piece no thread has taken, when fewer than limit_ decode
  // (called with m_ held).
  Piece* takeNext() {
    if (running_ >= limit_) return nullptr;
    Piece* q = firstQueued();
    if (!q) return nullptr;
    q->state = Piece::State::Running;
    takeSpare(*q);
    if (++running_ > 1)
      for (auto& p : pieces_)
        if (p->state == Piece::State::Running) p->overlapped = true;
    return q;
  }

  void decodeTaken(Piece& q, Arena& arena, std::unique_lock<std::mutex>& lk) {
    lk.unlock();
    uint64_t t0 = threadCpuNs();
    decodePiece(q, arena);
    q.cpuNs = threadCpuNs() - t0;
    lk.lock();
    --running_;
    q.state = Piece::State::Done;
    done_.notify_all();
    queued_.notify_one();
  }

  static uint64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
  }

  // Whether blocks decoded side by side pay.  Where the cores share the
  // cache libbz2's tables live in, two decoders of large blocks each take
  // several times the CPU one takes alone, and the member then goes faster
  // one block at a time.  The first blocks decode alone, the next ones side
  // by side; when those cost far more CPU a byte, one at a time it stays.
  void learn(const Piece& h) {
    if (h.empty || h.outLen == 0 || h.cpuNs == 0 || tuning_ == Tuning::Settled) return;
    Cost& c = h.overlapped ? together_ : alone_;
    c.ns += h.cpuNs, c.bytes += h.outLen, ++c.blocks;
    unsigned limit = limit_;
    if (tuning_ == Tuning::Alone && alone_.blocks >= 2) {
      tuning_ = Tuning::Together;
      limit = maxDecoders_;
    } else if (tuning_ == Tuning::Together && together_.blocks >= 4) {
      tuning_ = Tuning::Settled;
      if (together_.perByte() > 1.6 * alone_.perByte()) limit = 1;
    }
    if (limit != limit_) {
      std::lock_guard<std::mutex> lk(m_);
      limit_ = limit;
      queued_.notify_all();
    }
  }

  Piece* firstQueued() {
    for (auto& p : pieces_)
      if (p->state == Piece::State::Queued) return p.get();
    return nullptr;
  }

  // Until the piece is decoded.  Meanwhile the caller's thread decodes the
  // first piece no worker has taken, so it is one of the decoding threads.
  void waitFor(Piece& p) {
    std::unique_lock<std::mutex> lk(m_);
    while (p.state != Piece::State::Done) {
      if (Piece* q = takeNext()) decodeTaken(*q, arena_, lk);
      else done_.wait(lk);
    }
  }

  // The front piece failed: decode it again joined with the next piece of
  // its stream (a false block magic had cut a block in two).  False when
  // there is none or the join grows past any real block.
  bool join() {
    Piece& a = *pieces_.front();
    if (a.endsStream || a.empty) return false;
    while (pieces_.size() < 2 && scanMore()) {
    }
    if (pieces_.size() < 2) return false;
    Piece& b = *pieces_[1];
    if (a.rawBits + b.rawBits > kMaxPieceBits) return false;
    {
      // b is not decoded on its own any more; wait if a worker has it.
      std::unique_lock<std::mutex> lk(m_);
      if (b.state == Piece::State::Queued) b.state = Piece::State::Done;
      done_.wait(lk, [&] { return b.state == Piece::State::Done; });
    }
    auto joined = std::make_unique<Piece>(startPiece(char(a.data[3]), a.data.data(), 32, a.rawBits));
    uint64_t bits = 32 + a.rawBits;
    appendBits(joined->data, bits, b.data.data(), 32, b.rawBits);
    joined->rawBits += b.rawBits;
    endPiece(*joined);
    joined->endsStream = b.endsStream;
    joined->streamCrc = b.streamCrc;
    joined->state = Piece::State::Done;
    decodePiece(*joined, arena_);
    std::lock_guard<std::mutex> lk(m_);
    recycle(*pieces_.front());
    pieces_.pop_front();
    recycle(*pieces_.front());
    pieces_.front() = std::move(joined);
    return true;
  }

  // Queues pieces until enough are in flight or the data ends.
  void scan() {
    while (pieces_.size() < maxPieces_ && scanMore()) {
    }
  }

  // One more piece (or the end of the data); false when none can come.
  bool scanMore() {
    size_t had = pieces_.size();
    while (phase_ != Phase::Finished && pieces_.size() == had) {
      if (step()) continue;
      uint64_t keep = phase_ == Phase::Block ? start_ : pos_, dropped = 0;
      bool got = in_.more(keep, dropped);
      pos_ -= dropped;
      if (phase_ == Phase::Block) start_ -= dropped;
      if (!got && !step()) finish("compressed data is truncated");
    }
    return pieces_.size() > had;
  }

  void finish(const char* error) {
    if (phase_ == Phase::Finished) return;
    phase_ = Phase::Finished;
    if (error) scanError_ = error;
  }

  void push(Piece&& p) {
    auto q = std::make_unique<Piece>(std::move(p));
    {
      std::lock_guard<std::mutex> lk(m_);
      pieces_.push_back(std::move(q));
    }
    queued_.notify_one();
  }

  // One step of the scan; false when it needs more data than is buffered
  // (at the end of the data it then finishes or fails).
  bool step() {
    const uint8_t* p = in_.data();
    const uint64_t bits = in_.bits();
    switch (phase_) {
      case Phase::Header: {
        if (bits - pos_ < 32) {
          if (!in_.eof()) return false;
          if (bits == pos_ && streams_ > 0) finish(nullptr);
          else
            finish(streams_ > 0 && !startsHeader(p, bits, pos_) ? "invalid bzip2 data"
                                                                : "compressed data is truncated");
          return true;
        }
        uint64_t v = readBits(p, bits, pos_, 32);
        if ((v >> 8) != 0x425A68 || (v & 0xFF) < '1' || (v & 0xFF) > '9') {
          finish("invalid bzip2 data");
          return true;
        }
        level_ = char(v & 0xFF);
        pos_ += 32;
        phase_ = Phase::First;
        return true;
      }
      case Phase::First: {
        if (bits - pos_ < 80) {
          if (in_.eof()) finish("compressed data is truncated");
          return in_.eof();
        }
        uint64_t m = readBits(p, bits, pos_, 48);
        if (m == kBlockMagic) {
          start_ = pos_;
          pos_ += 48;
          phase_ = Phase::Block;
        } else if (m == kEndMagic) {
          Piece e;
          e.empty = e.endsStream = e.ok = true;
          e.state = Piece::State::Done;
          e.streamCrc = uint32_t(readBits(p, bits, pos_ + 48, 32));
          pos_ = (pos_ + 80 + 7) / 8 * 8;
          ++streams_;
          phase_ = Phase::Header;
          push(std::move(e));
        } else {
          finish("invalid bzip2 data");
        }
        return true;
      }
      case Phase::Block: {
        uint64_t at = 0;
        Mark mark = findMagic(p, bits, pos_, at);
        if (mark == Mark::None) {
          if (bits >= 47 && bits - 47 > pos_) pos_ = bits - 47;
          if (pos_ - start_ > kMaxPieceBits) {
            finish("invalid bzip2 data");
            return true;
          }
          if (in_.eof()) finish("compressed data is truncated");
          return in_.eof();
        }
        if (at - start_ > kMaxPieceBits) {
          finish("invalid bzip2 data");
          return true;
        }
        if (mark == Mark::Block) {
          push(makePiece(level_, p, start_, at - start_));
          start_ = at;
          pos_ = at + 48;
          return true;
        }
        // An end magic, when a new stream or the end of the data follows its
        // CRC and padding; else bits of a block that look like one.
        uint64_t next = (at + 80 + 7) / 8 * 8;
        if (bits < next + 32 && !in_.eof()) {
          pos_ = at;
          return false;
        }
        bool real = (bits == next) ||
                    (bits >= next + 32 && startsHeader(p, bits, next) && readBits(p, bits, next + 24, 8) - '1' < 9);
        if (!real) {
          pos_ = at + 1;
          return true;
        }
        Piece last = makePiece(level_, p, start_, at - start_);
        last.endsStream = true;
        last.streamCrc = uint32_t(readBits(p, bits, at + 48, 32));
        push(std::move(last));
        pos_ = next;
        ++streams_;
        phase_ = Phase::Header;
        return true;
      }
      case Phase::Finished: return true;
    }
    return true;
  }

  static bool startsHeader(const uint8_t* p, uint64_t bits, uint64_t at) {
    uint64_t n = std::min<uint64_t>(bits - at, 24);
    return n >= 8 && readBits(p, bits, at, unsigned(n)) == (uint64_t(0x425A68) >> (24 - n));
  }

  Input in_;
  const size_t maxPieces_;
  const unsigned maxDecoders_;  // the workers and the caller's thread
  struct Cost {
    uint64_t ns = 0, bytes = 0;
    unsigned blocks = 0;
    double perByte() const { return bytes ? double(ns) / double(bytes) : 0; }
  };
  enum class Tuning { Alone, Together, Settled } tuning_ = Tuning::Alone;
  Cost alone_, together_;
  Phase phase_ = Phase::Header;
  uint64_t pos_ = 0, start_ = 0;
  char level_ = '9';
  unsigned streams_ = 0;
  std::string scanError_;
  uint32_t combined_ = 0;
  bool failed_ = false;

  std::mutex m_;
  std::condition_variable queued_, done_;
  bool stop_ = false;
  unsigned running_ = 0, limit_ = 1;           // blocks being decoded, and how many may be
  std::deque<std::unique_ptr<Piece>> pieces_;  // in stream order
  std::vector<std::vector<uint8_t>> spare_;    // output buffers to reuse
  Arena arena_;                                // for the caller's thread
  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<Decoder> makeParallelDecoder(Source& src, unsigned threads) {
  return std::make_unique<ParallelDecoder>(src, threads);
}

}  // namespace englib::methods::bzip2
