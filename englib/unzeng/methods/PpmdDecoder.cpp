// PPMd variant I revision 1 (method 98), Dmitry Shkarin's model as the ZIP
// format uses it: the data starts with a 16-bit word (model order less one
// in bits 0-3, memory in MiB less one in bits 4-11, restoration method in
// bits 12-15), then the range-coded symbols.  The data ends at the stated
// size.  The model lives in one block of the stated memory (at most 256
// MiB), addressed by 32-bit offsets in 12-byte units as the model defines
// it, so that it runs out of memory, and restarts, where the encoder's did.
//
// When the memory is full the model restarts (method 0) or is cut off
// (method 1: contexts that lead into the text are dropped and the text area
// grows).  Method 2 (freeze) is refused.
#include "Decoder.h"

#include <algorithm>
#include <cstring>

namespace englib::methods {

namespace {

// Sizes the state stack in createSuccessors, which returns nullptr rather than push past it.
constexpr unsigned kMaxOrder = 64;
// A cut-off keeps binary contexts up to this order even without successors.
constexpr unsigned kCutOffKeepOrder = 9;
// A state whose frequency rises above this makes rescale() halve the context; increments stop at
// kMaxFreq - 9 so a byte frequency cannot wrap.
constexpr unsigned kMaxFreq = 124;
// A Context, a free-block Node and two States each fill exactly one unit, so a context with n + 1
// states needs (n + 2) / 2 units.
constexpr unsigned kUnitSize = 12;
constexpr unsigned kIntBits = 7, kPeriodBits = 7;
// 1 << 14: binary contexts keep their probabilities out of 16384, which is why decodeSymbol shifts
// the range right by 14 for them.
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
// 38 block size classes: four steps of 1 unit, four of 2, four of 3, then 26 of 4, giving sizes 1,
// 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28 and so on up to 128 units.
constexpr unsigned kNumIndexes = 4 + 4 + 4 + 26;
// Range decoder bounds: a byte is shifted in while the top byte of low and low + range agree, or
// while the range is below kBot.
constexpr uint32_t kTop = 1u << 24, kBot = 1u << 15;
// Stamp of a free block; glueFreeBlocks and expandTextArea follow blocks while this stamp
// continues.
constexpr uint32_t kEmptyNode = 0xFFFFFFFF;
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// The successor is split into two 16-bit halves so the struct has 2-byte alignment and packs into
// 6 bytes.
struct State {
  uint8_t symbol, freq;
  uint16_t successorLow, successorHigh;
  uint32_t successor() const { return successorLow | (uint32_t(successorHigh) << 16); }
  void setSuccessor(uint32_t v) {
    successorLow = uint16_t(v);
    successorHigh = uint16_t(v >> 16);
  }
};
static_assert(sizeof(State) == 6);

// When numStats is 0 the context's single state lies over summFreq and stats (bytes 2 to 7),
// leaving suffix in place at byte 8.
struct Context {
  uint8_t numStats;  // number of states less one
  uint8_t flags;
  uint16_t summFreq;
  uint32_t stats;
  uint32_t suffix;
  State* oneState() { return reinterpret_cast<State*>(&summFreq); }
};
static_assert(sizeof(Context) == kUnitSize);

// Header written over a free block: stamp marks it free, next links its free list by offset, nu is
// its size in units.
struct Node {
  uint32_t stamp, next, nu;
};
static_assert(sizeof(Node) == kUnitSize);

struct See {
  uint16_t summ;
  uint8_t shift, count;
  void update() {
    // Each hit counts down; at zero the sum doubles and the period grows, e.g. count 7 at shift 3
    // becomes shift 4 with count 24, until shift reaches kPeriodBits and updates stop.
    if (shift < kPeriodBits && --count == 0) {
      summ = uint16_t(summ << 1);
      count = uint8_t(3 << shift++);
    }
  }
};

class PpmdDecoder : public Decoder {
 public:
  // Only the fixed tables are built here; the model memory waits for the header, read on the first
  // pull.
  PpmdDecoder(const Member& m, Source& src) : in_(src), left_(m.size) { construct(); }

  Result pull(uint8_t* out, size_t cap, size_t& produced) override {
    produced = 0;
    // A member of stated size 0 ends without reading its header.
    if (left_ == 0) return Result::End;
    if (!started_) {
      if (!start()) return Result::Failed;
      started_ = true;
    }
    while (produced < cap && left_ > 0) {
      int sym = decodeSymbol();
      if (sym < 0) {
        // A reason already recorded by an earlier failure is kept.
        if (!error_.empty()) return Result::Failed;
        return fail(sym == -1 ? "data ends before its stated size" : "invalid PPMd data");
      }
      // byte() has run more than four bytes past the data; the symbol decoded from that padding is
      // not written.
      if (truncated_) return fail("compressed data is truncated");
      out[produced++] = uint8_t(sym);
      --left_;
    }
    return left_ == 0 ? Result::End : Result::More;
  }

 private:
  // --- set-up ---------------------------------------------------------------
  void construct() {
    // k counts units: size class i covers up to indx2Units_[i] units, and units2Indx_[nu - 1] is
    // the smallest class that holds nu units, e.g. 5 units map to class 5, which holds 6.
    for (unsigned i = 0, k = 0; i < kNumIndexes; i++) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do units2Indx_[k++] = uint8_t(i);
      while (--step);
      indx2Units_[i] = uint8_t(k);
    }
    // Column offsets into binSumm_ by the suffix's state count less one: 0, 2, 4 for 2 to 10, and
    // 6 from 11 on; they step by two so prevSuccess_ can be added.
    ns2BSIndx_[0] = 0 << 1;
    ns2BSIndx_[1] = 1 << 1;
    std::memset(ns2BSIndx_ + 2, 2 << 1, 9);
    std::memset(ns2BSIndx_ + 11, 3 << 1, 256 - 11);
    unsigned i = 0;
    // Identity for 0 to 4, then runs of growing length: 5 once, 6 twice, 7 three times, and so on.
    for (; i < 5; i++) ns2Indx_[i] = uint8_t(i);
    for (unsigned m = i, k = 1; i < 260; i++) {
      ns2Indx_[i] = uint8_t(m);
      if (--k == 0) k = (++m) - 4;
    }
  }

  bool start() {
    int lo = in_.get(), hi = in_.get();
    if (lo < 0 || hi < 0) return failed("PPMd header is truncated");
    // Little-endian word; e.g. 0x00A5 gives order 6, 11 MiB and restoration method 0.
    unsigned word = unsigned(lo) | unsigned(hi) << 8;
    maxOrder_ = (word & 0xF) + 1;
    uint32_t mb = ((word >> 4) & 0xFF) + 1;
    restoreMethod_ = word >> 12;
    if (maxOrder_ < 2) return failed("PPMd order is invalid");
    if (restoreMethod_ > 1) return failed("PPMd restoration method is not supported");
    // mb is at most 256, so size_ is at most 1 << 28 and every offset fits in 32 bits.
    size_ = mb << 20;
    // size_ is a multiple of 1 << 20, so this is always 4; the model starts 4 bytes into the
    // block, leaving offset 0 free to mean no successor and no suffix.
    alignOffset_ = 4 - (size_ & 3);
    memory_.reset(new uint8_t[alignOffset_ + size_]);
    base_ = memory_.get();
    code_ = 0;
    range_ = 0xFFFFFFFF;
    low_ = 0;
    // The range coder starts with its first four bytes as the code.
    for (int k = 0; k < 4; k++) code_ = (code_ << 8) | byte();
    if (code_ == 0xFFFFFFFF) return failed("invalid PPMd data");
    restartModel();
    // dummySee_ serves contexts holding all 256 symbols; with shift at kPeriodBits its update()
    // never changes it.
    dummySee_.shift = kPeriodBits;
    dummySee_.summ = 0;
    dummySee_.count = 64;
    return true;
  }

  // Bytes past the data read as 0; up to four of them are tolerated before truncated_ is set.
  uint32_t byte() {
    int c = in_.get();
    if (c < 0) {
      // The encoder's last bytes may be needed as padding; past a few the
      // data is cut short.
      if (++overread_ > 4) truncated_ = true;
      return 0;
    }
    return uint32_t(c);
  }

  bool failed(const char* why) {
    fail(why);
    return false;
  }

  // --- memory ---------------------------------------------------------------
  uint8_t* ptr(uint32_t ref) { return base_ + ref; }
  // Offsets are relative to base_, so they stay valid however the block is addressed.
  uint32_t ref(const void* p) { return uint32_t(static_cast<const uint8_t*>(p) - base_); }
  Context* ctx(uint32_t r) { return reinterpret_cast<Context*>(base_ + r); }
  State* stats(Context* c) { return reinterpret_cast<State*>(base_ + c->stats); }
  Context* suffix(Context* c) { return ctx(c->suffix); }
  Node* node(uint32_t r) { return reinterpret_cast<Node*>(base_ + r); }
  unsigned u2i(unsigned nu) { return units2Indx_[nu - 1]; }
  unsigned i2u(unsigned indx) { return indx2Units_[indx]; }
  static uint32_t u2b(unsigned nu) { return nu * kUnitSize; }

  // Pushes the block on its class's free list and counts it in stamps_, which usedMemory()
  // subtracts.
  void insertNode(void* p, unsigned indx) {
    Node* n = static_cast<Node*>(p);
    n->stamp = kEmptyNode;
    n->next = freeList_[indx];
    n->nu = i2u(indx);
    freeList_[indx] = ref(p);
    stamps_[indx]++;
  }
  // The caller must know the list is not empty; its head offset is taken without a check.
  void* removeNode(unsigned indx) {
    Node* n = node(freeList_[indx]);
    freeList_[indx] = n->next;
    stamps_[indx]--;
    return n;
  }
  // Keeps the first newIndx-sized part and frees the rest: 12 units cut to 4 free one 8-unit
  // block; 9 units cut to 4 leave 5, which has no class, so a 4-unit and a 1-unit block are freed.
  void splitBlock(void* p, unsigned oldIndx, unsigned newIndx) {
    unsigned nu = i2u(oldIndx) - i2u(newIndx);
    uint8_t* q = static_cast<uint8_t*>(p) + u2b(i2u(newIndx));
    unsigned i = u2i(nu);
    if (i2u(i) != nu) {
      unsigned k = i2u(--i);
      insertNode(q + u2b(k), nu - k - 1);
    }
    insertNode(q, i);
  }
  // Merges free blocks that lie next to each other, then sorts them back onto the lists; it also
  // resets glueCount_, so the next merge waits for 8192 more fallbacks to the units area's start.
  void glueFreeBlocks() {
    uint32_t head = 0;
    uint32_t* prev = &head;
    glueCount_ = 1 << 13;
    std::memset(stamps_, 0, sizeof stamps_);
    // Stamping the first unit of the free gap 0 stops merges from running into it.
    if (loUnit_ != hiUnit_) reinterpret_cast<Node*>(loUnit_)->stamp = 0;
    for (unsigned i = 0; i < kNumIndexes; i++) {
      uint32_t next = freeList_[i];
      freeList_[i] = 0;
      while (next != 0) {
        Node* n = node(next);
        if (n->nu != 0) {
          *prev = next;
          prev = &n->next;
          Node* n2;
          // Node pointer arithmetic steps by whole 12-byte units, so n + n->nu is the block just
          // after n; merged blocks get nu 0 and are skipped.
          while ((n2 = n + n->nu)->stamp == kEmptyNode) {
            n->nu += n2->nu;
            n2->nu = 0;
          }
        }
        next = n->next;
      }
    }
    *prev = 0;
    while (head != 0) {
      Node* n = node(head);
      head = n->next;
      unsigned nu = n->nu;
      if (nu == 0) continue;
      // Merged runs larger than the largest class are put back as 128-unit pieces.
      for (; nu > 128; nu -= 128, n += 128) insertNode(n, kNumIndexes - 1);
      unsigned i = u2i(nu);
      if (i2u(i) != nu) {
        unsigned k = i2u(--i);
        insertNode(n + k, nu - k - 1);
      }
      insertNode(n, i);
    }
  }
  // Tries, in order, a merge pass, a split of a larger free block, and finally space carved off
  // the bottom of the units area, taken from the gap above the text; nullptr when none works,
  // which sends callers to restoreModel.
  void* allocUnitsRare(unsigned indx) {
    if (glueCount_ == 0) {
      glueFreeBlocks();
      if (freeList_[indx] != 0) return removeNode(indx);
    }
    unsigned i = indx;
    do {
      if (++i == kNumIndexes) {
        uint32_t numBytes = u2b(i2u(indx));
        glueCount_--;
        return uint32_t(unitsStart_ - text_) > numBytes ? (unitsStart_ -= numBytes) : nullptr;
      }
    } while (freeList_[i] == 0);
    void* r = removeNode(i);
    splitBlock(r, i, indx);
    return r;
  }
  // Free list first, then the gap between loUnit_ and hiUnit_, growing loUnit_ upward; contexts
  // come from the top of that gap.
  void* allocUnits(unsigned indx) {
    if (freeList_[indx] != 0) return removeNode(indx);
    uint32_t numBytes = u2b(i2u(indx));
    if (numBytes <= uint32_t(hiUnit_ - loUnit_)) {
      void* r = loUnit_;
      loUnit_ += numBytes;
      return r;
    }
    return allocUnitsRare(indx);
  }
  // Stays in place when both sizes share a class; otherwise moves into a free block of the smaller
  // class if there is one, or splits off the tail in place.
  void* shrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
    unsigned i0 = u2i(oldNU), i1 = u2i(newNU);
    if (i0 == i1) return oldPtr;
    if (freeList_[i1] != 0) {
      void* p = removeNode(i1);
      std::memmove(p, oldPtr, u2b(newNU));
      insertNode(oldPtr, i0);
      return p;
    }
    splitBlock(oldPtr, i0, i1);
    return oldPtr;
  }
  // Memory in use is the whole block less the gap between loUnit_ and hiUnit_, the gap between
  // text and units, and every block on a free list.
  uint32_t usedMemory() {
    uint32_t v = 0;
    for (unsigned i = 0; i < kNumIndexes; i++) v += stamps_[i] * i2u(i);
    return size_ - uint32_t(hiUnit_ - loUnit_) - uint32_t(unitsStart_ - text_) - u2b(v);
  }

  // --- model ----------------------------------------------------------------
  void restartModel() {
    std::memset(freeList_, 0, sizeof freeList_);
    std::memset(stamps_, 0, sizeof stamps_);
    text_ = base_ + alignOffset_;
    hiUnit_ = text_ + size_;
    // The text takes the first eighth and the units the rest; with 1 MiB the units area is 1048576
    // / 8 / 12 * 7 * 12 = 917448 bytes.
    loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
    glueCount_ = 0;
    orderFall_ = maxOrder_;
    // The run counter starts below zero by the order, capped at 12, plus one: order 6 gives -7.
    runLength_ = initRL_ = -int32_t(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
    prevSuccess_ = 0;
    // The root context takes the topmost unit and its 256 states take 128 units from loUnit_.
    hiUnit_ -= kUnitSize;
    minContext_ = maxContext_ = reinterpret_cast<Context*>(hiUnit_);
    minContext_->suffix = 0;
    minContext_->numStats = 255;
    minContext_->flags = 0;
    // Every symbol starts at frequency 1, plus 1 for the escape.
    minContext_->summFreq = 256 + 1;
    foundState_ = reinterpret_cast<State*>(loUnit_);
    loUnit_ += u2b(256 / 2);
    minContext_->stats = ref(foundState_);
    for (unsigned i = 0; i < 256; i++) {
      State* s = &foundState_[i];
      s->symbol = uint8_t(i);
      s->freq = 1;
      s->setSuccessor(0);
    }
    // Each row of the binary table covers a run of frequencies and each SEE
    // row a run of context sizes (through ns2Indx_); a row starts from the
    // estimate for the last frequency or size of its run.
    unsigned lastFreq[25] = {};
    // For each row, the last frequency index that ns2Indx_ maps to it: row 5 gets 5, row 6 covers
    // 6 and 7 and gets 7.
    for (unsigned f = 0; f < 260 && ns2Indx_[f] < 25; f++) lastFreq[ns2Indx_[f]] = f;
    for (unsigned i = 0; i < 25; i++)
      for (unsigned k = 0; k < 8; k++) {
        uint16_t val = uint16_t(kBinScale - kInitBinEsc[k] / (lastFreq[i] + 2));
        // The eight start values repeat across the row's 64 columns.
        for (unsigned m = 0; m < 64; m += 8) binSumm_[i][k + m] = val;
      }
    unsigned lastStats[24] = {};
    // For each SEE row, the last state count mapped to it: row 0 gets 1 and row 3 gets 5, giving
    // starting sums of 7 << 3 and 15 << 3.
    for (unsigned n = 1; n + 2 < 260 && ns2Indx_[n + 2] - 3 < 24; n++) lastStats[ns2Indx_[n + 2] - 3] = n;
    for (unsigned i = 0; i < 24; i++)
      for (unsigned k = 0; k < 32; k++) {
        See& s = see_[i][k];
        s.shift = kPeriodBits - 4;
        s.summ = uint16_t((2 * lastStats[i] + 5) << s.shift);
        s.count = 7;
      }
  }

  // The memory is full.  The symbol just added to the contexts from the
  // longest down to c1 is taken out again, the rest are refreshed; then the
  // model starts again (method 0, or when less than half the memory is in
  // use) or is cut off: contexts whose successors lie in the text are
  // dropped and the text area grows, until at most three quarters of the
  // memory is in use.
  void restoreModel(Context* c1) {
    text_ = base_ + alignOffset_;
    Context* c = maxContext_;
    for (; c != c1; c = suffix(c)) {
      // A context left with one state goes back to the single-state form; its frequency becomes
      // (freq + 11) >> 3, e.g. 20 gives 3.
      if (--c->numStats == 0) {
        State* s = stats(c);
        c->flags = uint8_t((c->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
        *c->oneState() = *s;
        specialFreeUnit(s);
        c->oneState()->freq = uint8_t((unsigned(c->oneState()->freq) + 11) >> 3);
      } else {
        // (numStats + 3) >> 1 is the unit count before the state was taken out; scale 0 shrinks
        // the block without halving.
        refresh(c, (c->numStats + 3) >> 1, 0);
      }
    }
    for (; c != minContext_; c = suffix(c)) {
      // A single state loses half its frequency rounded down: 5 becomes 3.
      if (c->numStats == 0) c->oneState()->freq = uint8_t(c->oneState()->freq - (c->oneState()->freq >> 1));
      else if ((c->summFreq += 4) > 128 + 4 * c->numStats) refresh(c, (c->numStats + 2) >> 1, 1);
    }
    if (restoreMethod_ == 0 || usedMemory() < (size_ >> 1)) {
      restartModel();
    } else {
      while (maxContext_->suffix) maxContext_ = suffix(maxContext_);
      do {
        cutOff(maxContext_, 0);
        expandTextArea();
      } while (usedMemory() > 3 * (size_ >> 2));
      // The next rare allocation merges free blocks before anything else.
      glueCount_ = 0;
      orderFall_ = maxOrder_;
    }
    minContext_ = maxContext_;
  }

  void freeUnits(void* p, unsigned nu) { insertNode(p, u2i(nu)); }
  void specialFreeUnit(void* p) {
    // A unit at the very start of the units area is given to the text gap by moving the boundary
    // up rather than listed as free.
    if (static_cast<uint8_t*>(p) != unitsStart_) insertNode(p, 0);
    else unitsStart_ += kUnitSize;
  }
  // Moves a context's states to a free block lower in the units area, so
  // that the area's start empties and the text can grow into it.
  void* moveUnitsUp(void* oldPtr, unsigned nu) {
    unsigned indx = u2i(nu);
    // Only blocks within 16 KiB of the area's start move, and only to a free block lower in
    // memory; with an empty list the head offset is 0, so the block stays and removeNode is never
    // reached on it.
    if (static_cast<uint8_t*>(oldPtr) > unitsStart_ + 16 * 1024 || ref(oldPtr) > freeList_[indx]) return oldPtr;
    void* p = removeNode(indx);
    std::memmove(p, oldPtr, u2b(nu));
    if (static_cast<uint8_t*>(oldPtr) != unitsStart_) insertNode(oldPtr, indx);
    else unitsStart_ += u2b(i2u(indx));
    return p;
  }
  // Free blocks at the start of the units area go to the text area.
  void expandTextArea() {
    uint32_t count[kNumIndexes] = {};
    if (loUnit_ != hiUnit_) reinterpret_cast<Node*>(loUnit_)->stamp = 0;
    Node* n = reinterpret_cast<Node*>(unitsStart_);
    // Absorbs the run of free blocks directly at unitsStart_; the 0 stamp at loUnit_ stops the
    // walk at the free gap.
    for (; n->stamp == kEmptyNode; n += n->nu) {
      n->stamp = 0;
      count[u2i(n->nu)]++;
    }
    unitsStart_ = reinterpret_cast<uint8_t*>(n);
    for (unsigned i = 0; i < kNumIndexes; i++) {
      uint32_t* next = &freeList_[i];
      // Unlinks exactly the blocks stamped 0 by the walk above from each class's list.
      while (count[i] != 0) {
        Node* m = node(*next);
        while (m->stamp == 0) {
          *next = m->next;
          m = node(*next);
          stamps_[i]--;
          if (--count[i] == 0) break;
        }
        next = &m->next;
      }
    }
  }
  // Shrinks a context's states to their count and halves their frequencies
  // when scale is 1.
  void refresh(Context* ctx, unsigned oldNU, unsigned scale) {
    // numStats must be at least 1: the loop below handles each state after the first.
    unsigned i = ctx->numStats;
    State* s = static_cast<State*>(shrinkUnits(stats(ctx), oldNU, (i + 2) >> 1));
    ctx->stats = ref(s);
    unsigned flags = (ctx->flags & (0x10 + 0x04 * scale)) + 0x08 * (s->symbol >= 0x40);
    unsigned escFreq = ctx->summFreq - s->freq;
    // scale 1 halves rounding up, (freq + 1) >> 1; scale 0 keeps each frequency.
    unsigned sumFreq = (s->freq = uint8_t((s->freq + scale) >> scale));
    do {
      escFreq -= (++s)->freq;
      sumFreq += (s->freq = uint8_t((s->freq + scale) >> scale));
      flags |= 0x08 * (s->symbol >= 0x40);
    } while (--i);
    // The escape share, summFreq less all state frequencies, is scaled the same way.
    ctx->summFreq = uint16_t(sumFreq + ((escFreq + scale) >> scale));
    ctx->flags = uint8_t(flags);
  }
  // Drops the states whose successors lie in the text (or beyond the
  // model's order) below ctx; returns ctx, or 0 when nothing of it is left.
  uint32_t cutOff(Context* cx, unsigned order) {
    if (cx->numStats == 0) {
      State* s = cx->oneState();
      // A successor in the units area is a context and is cut in turn; one below unitsStart_
      // points into the text and is dropped.
      if (ptr(s->successor()) >= unitsStart_) {
        if (order < maxOrder_) s->setSuccessor(cutOff(ctx(s->successor()), order + 1));
        else s->setSuccessor(0);
        // Single-state contexts up to order kCutOffKeepOrder survive even without a successor.
        if (s->successor() || order <= kCutOffKeepOrder) return ref(cx);
      }
      specialFreeUnit(cx);
      return 0;
    }
    unsigned nu = (unsigned(cx->numStats) + 2) >> 1;
    cx->stats = ref(moveUnitsUp(stats(cx), nu));
    int i = cx->numStats;
    // States that point into the text are swapped to the end and counted off, leaving the kept
    // states at the front.
    for (State* s = stats(cx) + i; s >= stats(cx); s--) {
      if (ptr(s->successor()) < unitsStart_) {
        State* s2 = stats(cx) + (i--);
        s->setSuccessor(0);
        swapStates(s, s2);
      } else if (order < maxOrder_) {
        s->setSuccessor(cutOff(ctx(s->successor()), order + 1));
      } else {
        s->setSuccessor(0);
      }
    }
    // The root context, order 0, keeps its state count even when states lose their successors.
    if (i != cx->numStats && order) {
      cx->numStats = uint8_t(i);
      State* s = stats(cx);
      if (i < 0) {
        freeUnits(s, nu);
        specialFreeUnit(cx);
        return 0;
      }
      if (i == 0) {
        cx->flags = uint8_t((cx->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
        *cx->oneState() = *s;
        freeUnits(s, nu);
        cx->oneState()->freq = uint8_t((unsigned(cx->oneState()->freq) + 11) >> 3);
      } else {
        // Halves frequencies only when summFreq exceeds 16 per remaining state.
        refresh(cx, nu, cx->summFreq > 16 * unsigned(i));
      }
    }
    return ref(cx);
  }

  static void swapStates(State* a, State* b) { std::swap(*a, *b); }

  // Moves the found state to the front, halves every frequency, rounding up when orderFall_ is
  // nonzero, keeps the states sorted by falling frequency and drops those that reach 0.
  void rescale() {
    State *st = stats(minContext_), *s = foundState_;
    if (s != st) {
      State tmp = *s;
      do s[0] = s[-1];
      while (--s != st);
      *s = tmp;
    }
    unsigned escFreq = minContext_->summFreq - s->freq;
    // The found state gets its +4 before halving.
    s->freq += 4;
    unsigned adder = orderFall_ != 0;
    s->freq = uint8_t((s->freq + adder) >> 1);
    unsigned sumFreq = s->freq;
    unsigned i = minContext_->numStats;
    do {
      escFreq -= (++s)->freq;
      s->freq = uint8_t((s->freq + adder) >> 1);
      sumFreq += s->freq;
      if (s[0].freq > s[-1].freq) {
        State* s1 = s;
        State tmp = *s1;
        do s1[0] = s1[-1];
        while (--s1 != st && tmp.freq > s1[-1].freq);
        *s1 = tmp;
      }
    } while (--i);
    // Sorting puts the zero frequencies last; their count is added to the escape share.
    if (s->freq == 0) {
      unsigned numStats = minContext_->numStats;
      do i++;
      while ((--s)->freq == 0);
      escFreq += i;
      minContext_->numStats = uint8_t(minContext_->numStats - i);
      if (minContext_->numStats == 0) {
        State tmp = *st;
        // The survivor's frequency scales with its share against the escape: 10 against 6 gives
        // (20 + 5) / 6 = 4, capped at 41.
        tmp.freq = uint8_t((2 * tmp.freq + escFreq - 1) / escFreq);
        if (tmp.freq > kMaxFreq / 3) tmp.freq = kMaxFreq / 3;
        // The old state block is freed under the class of its former unit count.
        insertNode(st, u2i((numStats + 2) >> 1));
        minContext_->flags = uint8_t((minContext_->flags & 0x10) + 0x08 * (tmp.symbol >= 0x40));
        *(foundState_ = minContext_->oneState()) = tmp;
        return;
      }
      unsigned n0 = (numStats + 2) >> 1, n1 = (minContext_->numStats + 2) >> 1;
      if (n0 != n1) minContext_->stats = ref(shrinkUnits(st, n0, n1));
      minContext_->flags &= ~0x08;
      s = stats(minContext_);
      minContext_->flags |= 0x08 * (s->symbol >= 0x40);
      i = minContext_->numStats;
      do minContext_->flags |= 0x08 * ((++s)->symbol >= 0x40);
      while (--i);
    }
    // The escape share is halved rounding up and added back.
    minContext_->summFreq = uint16_t(sumFreq + escFreq - (escFreq >> 1));
    minContext_->flags |= 0x04;
    foundState_ = stats(minContext_);
  }

  // Climbs the suffixes from c, collecting each state of the current symbol whose successor still
  // points at the same text position, then builds one single-state context per collected state,
  // shortest first; skip leaves foundState_ out and s1 is a state already found in the first
  // suffix.
  Context* createSuccessors(bool skip, State* s1, Context* c) {
    uint32_t upBranch = foundState_->successor();
    State* ps[kMaxOrder + 1];
    unsigned numPs = 0;
    if (!skip) ps[numPs++] = foundState_;
    while (c->suffix) {
      State* s;
      c = suffix(c);
      if (s1) {
        s = s1;
        s1 = nullptr;
      } else if (c->numStats != 0) {
        // The search has no bound; the symbol must be present in each suffix context.
        for (s = stats(c); s->symbol != foundState_->symbol; s++) {
        }
        if (s->freq < kMaxFreq - 9) {
          s->freq++;
          c->summFreq++;
        }
      } else {
        s = c->oneState();
        s->freq = uint8_t(s->freq + (!suffix(c)->numStats & (s->freq < 24)));
      }
      uint32_t successor = s->successor();
      // The first suffix state pointing elsewhere leads to a context that already exists; with
      // nothing collected, that context is the answer.
      if (successor != upBranch) {
        c = ctx(successor);
        if (numPs == 0) return c;
        break;
      }
      if (numPs > kMaxOrder) return nullptr;
      ps[numPs++] = s;
    }
    State upState;
    // The new contexts predict the text byte that followed, with their successor one byte further
    // on.
    upState.symbol = *ptr(upBranch);
    upState.setSuccessor(upBranch + 1);
    uint8_t flags = uint8_t(0x10 * (foundState_->symbol >= 0x40) + 0x08 * (upState.symbol >= 0x40));
    if (c->numStats == 0) {
      upState.freq = c->oneState()->freq;
    } else {
      State* s;
      for (s = stats(c); s->symbol != upState.symbol; s++) {
      }
      uint32_t cf = s->freq - 1;
      uint32_t s0 = c->summFreq - c->numStats - cf;
      // Frequency from the parent's share: state freq 5 gives cf 4; summFreq 20 with numStats 3
      // gives s0 13; 8 <= 13, so freq is 1 + (20 > 13) = 2.
      upState.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
    }
    do {
      Context* c1;
      // Contexts come from the top of the free gap, then single-unit free blocks, then
      // allocUnitsRare.
      if (hiUnit_ != loUnit_) {
        hiUnit_ -= kUnitSize;
        c1 = reinterpret_cast<Context*>(hiUnit_);
      } else if (freeList_[0] != 0) {
        c1 = static_cast<Context*>(removeNode(0));
      } else {
        c1 = static_cast<Context*>(allocUnitsRare(0));
        if (!c1) return nullptr;
      }
      c1->numStats = 0;
      c1->flags = flags;
      *c1->oneState() = upState;
      c1->suffix = ref(c);
      // States are popped in reverse, so each new context becomes the suffix of the next, longer
      // one.
      ps[--numPs]->setSuccessor(ref(c1));
      c = c1;
    } while (numPs != 0);
    return c;
  }

  // Used when the found state has no successor: it and each suffix state without one are pointed
  // at the current text position, with orderFall_ counting the steps, until a suffix state has a
  // successor.
  Context* reduceOrder(State* s1, Context* c) {
    State* s = nullptr;
    Context* c1 = c;
    uint32_t upBranch = ref(text_);
    foundState_->setSuccessor(upBranch);
    orderFall_++;
    for (;;) {
      if (s1) {
        c = suffix(c);
        s = s1;
        s1 = nullptr;
      } else {
        if (!c->suffix) return c;
        c = suffix(c);
        if (c->numStats) {
          if ((s = stats(c))->symbol != foundState_->symbol) do
              s++;
            while (s->symbol != foundState_->symbol);
          if (s->freq < kMaxFreq - 9) {
            s->freq += 2;
            c->summFreq += 2;
          }
        } else {
          s = c->oneState();
          s->freq = uint8_t(s->freq + (s->freq < 32));
        }
      }
      if (s->successor()) break;
      s->setSuccessor(upBranch);
      orderFall_++;
    }
    // A successor at or below upBranch lies in the text, so real contexts are built for it with
    // that state standing in as foundState_.
    if (s->successor() <= upBranch) {
      State* s2 = foundState_;
      foundState_ = s;
      Context* successor = createSuccessors(false, nullptr, c);
      s->setSuccessor(successor ? ref(successor) : 0);
      foundState_ = s2;
    }
    if (orderFall_ == 1 && c1 == maxContext_) {
      foundState_->setSuccessor(s->successor());
      text_--;
    }
    // A failed build leaves successor 0, and the caller restores the model.
    if (s->successor() == 0) return nullptr;
    return ctx(s->successor());
  }

  void updateModel() {
    uint32_t fSuccessor = foundState_->successor();
    unsigned fFreq = foundState_->freq;
    uint8_t fSymbol = foundState_->symbol;
    State* s = nullptr;
    // A rarely seen symbol is also raised in the order-below context; s keeps that state so
    // createSuccessors and reduceOrder need not search again.
    if (foundState_->freq < kMaxFreq / 4 && minContext_->suffix != 0) {
      Context* c = suffix(minContext_);
      if (c->numStats == 0) {
        s = c->oneState();
        if (s->freq < 32) s->freq++;
      } else {
        s = stats(c);
        if (s->symbol != foundState_->symbol) {
          do s++;
          while (s->symbol != foundState_->symbol);
          // A state that catches up with its predecessor swaps with it, keeping states roughly in
          // falling order.
          if (s[0].freq >= s[-1].freq) {
            swapStates(&s[0], &s[-1]);
            s--;
          }
        }
        if (s->freq < kMaxFreq - 9) {
          s->freq += 2;
          c->summFreq += 2;
        }
      }
    }
    Context* c = maxContext_;
    // The successor still points into the text: real contexts are built and become current; the
    // text is not extended.
    if (orderFall_ == 0 && fSuccessor) {
      Context* cs = createSuccessors(true, s, minContext_);
      if (!cs) {
        foundState_->setSuccessor(0);
        restoreModel(c);
      } else {
        foundState_->setSuccessor(ref(cs));
        minContext_ = maxContext_ = cs;
      }
      return;
    }
    *text_++ = fSymbol;
    uint32_t successor = ref(text_);
    // Text running into the units area means memory is full.
    if (text_ >= unitsStart_) {
      restoreModel(c);
      return;
    }
    if (!fSuccessor) {
      Context* cs = reduceOrder(s, minContext_);
      if (!cs) {
        restoreModel(c);
        return;
      }
      fSuccessor = ref(cs);
    } else if (ptr(fSuccessor) < unitsStart_) {
      Context* cs = createSuccessors(false, s, minContext_);
      if (!cs) {
        restoreModel(c);
        return;
      }
      fSuccessor = ref(cs);
    }
    if (--orderFall_ == 0) {
      successor = fSuccessor;
      text_ -= (maxContext_ != minContext_);
    }
    unsigned ns = minContext_->numStats;
    // Weight of everything but the found state in the current context.
    unsigned s0 = minContext_->summFreq - ns - fFreq;
    uint8_t flag = uint8_t(0x08 * (fSymbol >= 0x40));
    for (; c != minContext_; c = suffix(c)) {
      unsigned ns1 = c->numStats;
      uint32_t cf, sf;
      if (ns1 != 0) {
        // An odd count fills its units, so a new state needs one more; a move happens only when
        // the class changes: 5 states need 3 units (class 2, from class 1), while 11 states need 6
        // units, which class 4 already holds.
        if ((ns1 & 1) != 0) {
          unsigned oldNU = (ns1 + 1) >> 1;
          unsigned i = u2i(oldNU);
          if (i != u2i(oldNU + 1)) {
            void* p = allocUnits(i + 1);
            if (!p) {
              restoreModel(c);
              return;
            }
            void* oldPtr = stats(c);
            std::memmove(p, oldPtr, u2b(oldNU));
            insertNode(oldPtr, i);
            c->stats = ref(p);
          }
        }
        // Contexts with far fewer states than the current one get one more escape count.
        c->summFreq = uint16_t(c->summFreq + (3 * ns1 + 1 < ns));
      } else {
        // A single-state context becomes a two-state one: its state moves to a unit of its own
        // with doubled frequency, or kMaxFreq - 4 when large.
        State* s2 = static_cast<State*>(allocUnits(0));
        if (!s2) {
          restoreModel(c);
          return;
        }
        *s2 = *c->oneState();
        c->stats = ref(s2);
        if (s2->freq < kMaxFreq / 4 - 1) s2->freq <<= 1;
        else s2->freq = kMaxFreq - 4;
        // initEsc_ comes from the last binary escape in decodeSymbol.
        c->summFreq = uint16_t(s2->freq + initEsc_ + (ns > 2));
      }
      // The new state's frequency follows the found state's share: fFreq 2, summFreq 10 and s0 20
      // give cf 64 and sf 30; 64 < 180, so cf becomes 2 and summFreq grows by 4.
      cf = 2 * fFreq * (c->summFreq + 6);
      sf = uint32_t(s0) + c->summFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->summFreq = uint16_t(c->summFreq + 4);
      } else {
        cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
        c->summFreq = uint16_t(c->summFreq + cf);
      }
      // The new state goes after the existing ones, at index ns1 + 1.
      State* s2 = stats(c) + ns1 + 1;
      s2->setSuccessor(successor);
      s2->symbol = fSymbol;
      s2->freq = uint8_t(cf);
      c->flags |= flag;
      c->numStats = uint8_t(ns1 + 1);
    }
    maxContext_ = minContext_ = ctx(fSuccessor);
  }

  void nextContext() {
    Context* c = ctx(foundState_->successor());
    // With no order deficit and a successor that is a real context, the model moves on without an
    // update.
    if (orderFall_ == 0 && reinterpret_cast<uint8_t*>(c) >= unitsStart_) minContext_ = maxContext_ = c;
    else updateModel();
  }

  void update1() {
    State* s = foundState_;
    s->freq += 4;
    minContext_->summFreq += 4;
    // Only a swap can let the state pass kMaxFreq, so rescale is checked there.
    if (s[0].freq > s[-1].freq) {
      swapStates(&s[0], &s[-1]);
      foundState_ = --s;
      if (s->freq > kMaxFreq) rescale();
    }
    nextContext();
  }
  void update1First() {
    // prevSuccess_ records whether the first state held at least half of the total; it feeds the
    // binary-context column choice.
    prevSuccess_ = 2 * foundState_->freq >= minContext_->summFreq;
    runLength_ += int32_t(prevSuccess_);
    minContext_->summFreq += 4;
    if ((foundState_->freq += 4) > kMaxFreq) rescale();
    nextContext();
  }
  void update2() {
    minContext_->summFreq += 4;
    if ((foundState_->freq += 4) > kMaxFreq) rescale();
    // A symbol found after an escape ends the run and updates the model from the longest context.
    runLength_ = initRL_;
    updateModel();
    minContext_ = maxContext_;
  }
  void updateBin() {
    // Binary frequencies stop at 196.
    foundState_->freq = uint8_t(foundState_->freq + (foundState_->freq < 196));
    prevSuccess_ = 1;
    runLength_++;
    nextContext();
  }

  See* makeEscFreq(unsigned numMasked, uint32_t& escFreq) {
    Context* mc = minContext_;
    unsigned numStats = mc->numStats;
    if (numStats == 0xFF) {
      escFreq = 1;
      return &dummySee_;
    }
    // Row from the state count; columns from the total against the state count, the masked count
    // against the suffix's, and the flags added as an offset.
    See* see = see_[ns2Indx_[numStats + 2] - 3] + (mc->summFreq > 11 * (numStats + 1)) +
               2 * (2 * numStats < unsigned(suffix(mc)->numStats) + numMasked) + mc->flags;
    // Takes a 1/2^shift share out of the cell: summ 56 at shift 3 gives 7 and leaves 49; the
    // estimate is never 0.
    unsigned r = see->summ >> see->shift;
    see->summ = uint16_t(see->summ - r);
    escFreq = r + (r == 0);
    return see;
  }

  // --- range decoder -----------------------------------------------------------
  // The coder's range may fall below a context's total after
  // normalisation; the total is capped at the range then, as the encoder
  // caps it.
  uint32_t threshold(uint32_t& total) {
    // Capping keeps range_ / total at least 1.
    if (total > range_) total = range_;
    return code_ / (range_ /= total);
  }
  void decode(uint32_t start, uint32_t size) {
    start *= range_;
    low_ += start;
    code_ -= start;
    range_ *= size;
    for (;;) {
      // Checks whether the top bytes of low and low + range agree; if not but range is small,
      // range is cut to what is left before the next 2^15 boundary so the bytes can agree again.
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBot) break;
        range_ = (0u - low_) & (kBot - 1);
      }
      code_ = (code_ << 8) | byte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  // The next symbol, -1 at the end mark, -2 on invalid data.
  int decodeSymbol() {
    // Symbols already ruled out in a longer context are marked 0 and skipped by the escape path.
    uint8_t charMask[256];
    if (minContext_->numStats != 0) {
      State* s = stats(minContext_);
      uint32_t summFreq = minContext_->summFreq;
      // count is the code's position within 0 to summFreq; the first state is tested alone because
      // it updates through update1First.
      uint32_t count = threshold(summFreq), hiCnt = s->freq;
      if (count < hiCnt) {
        decode(0, s->freq);
        foundState_ = s;
        uint8_t symbol = s->symbol;
        update1First();
        return symbol;
      }
      prevSuccess_ = 0;
      unsigned i = minContext_->numStats;
      do {
        if ((hiCnt += (++s)->freq) > count) {
          decode(hiCnt - s->freq, s->freq);
          foundState_ = s;
          uint8_t symbol = s->symbol;
          update1();
          return symbol;
        }
      } while (--i);
      // A count at or past the total cannot come from valid data.
      if (count >= summFreq) return -2;
      decode(hiCnt, summFreq - hiCnt);
      std::memset(charMask, 0xFF, sizeof charMask);
      charMask[s->symbol] = 0;
      i = minContext_->numStats;
      do charMask[(--s)->symbol] = 0;
      while (--i);
    } else {
      State* one = minContext_->oneState();
      // Row from the state's frequency, column from the suffix's state count, prevSuccess_, the
      // flags, and 0x20 while runLength_ is negative.
      uint16_t* prob = &binSumm_[ns2Indx_[one->freq - 1]][ns2BSIndx_[suffix(minContext_)->numStats] + prevSuccess_ +
                                                          minContext_->flags + ((runLength_ >> 26) & 0x20)];
      if (code_ / (range_ >>= 14) < *prob) {
        decode(0, *prob);
        *prob = uint16_t(*prob + (1 << kIntBits) - ((*prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        foundState_ = one;
        uint8_t symbol = one->symbol;
        updateBin();
        return symbol;
      }
      decode(*prob, (1 << 14) - *prob);
      *prob = uint16_t(*prob - ((*prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
      // prob >> 10 picks one of 16 entries by the top four bits of the 14-bit probability.
      initEsc_ = kExpEscape[*prob >> 10];
      std::memset(charMask, 0xFF, sizeof charMask);
      charMask[one->symbol] = 0;
      prevSuccess_ = 0;
    }
    for (;;) {
      State* ps[256];
      unsigned numMasked = minContext_->numStats;
      do {
        orderFall_++;
        // Escaping past the root is how the stream marks its end.
        if (!minContext_->suffix) return -1;
        minContext_ = suffix(minContext_);
      } while (minContext_->numStats == numMasked);
      uint32_t hiCnt = 0;
      State* s = stats(minContext_);
      unsigned i = 0, num = minContext_->numStats - numMasked;
      do {
        if (charMask[s->symbol]) {
          ps[i++] = s;
          hiCnt += s->freq;
        }
        s++;
      } while (i != num);
      uint32_t freqSum;
      See* see = makeEscFreq(numMasked, freqSum);
      freqSum += hiCnt;
      uint32_t count = threshold(freqSum);
      if (count < hiCnt) {
        State** pps = ps;
        for (hiCnt = 0; (hiCnt += (*pps)->freq) <= count; pps++) {
        }
        s = *pps;
        decode(hiCnt - s->freq, s->freq);
        see->update();
        foundState_ = s;
        uint8_t symbol = s->symbol;
        update2();
        return symbol;
      }
      if (count >= freqSum) return -2;
      decode(hiCnt, freqSum - hiCnt);
      // An escape grows the cell by the total it was coded against.
      see->summ = uint16_t(see->summ + freqSum);
      // The states just ruled out are masked before trying the next suffix.
      do charMask[ps[--i]->symbol] = 0;
      while (i != 0);
    }
  }

  ByteInput in_;
  // Bytes still to produce; the stream ends at this count.
  uint64_t left_;
  bool started_ = false, truncated_ = false;
  unsigned overread_ = 0;
  std::unique_ptr<uint8_t[]> memory_;
  // The text grows up from base_ + alignOffset_ to unitsStart_; loUnit_ rises and hiUnit_ falls
  // within the units area as blocks and contexts are taken.
  uint8_t *base_ = nullptr, *loUnit_ = nullptr, *hiUnit_ = nullptr, *text_ = nullptr, *unitsStart_ = nullptr;
  uint32_t size_ = 0, alignOffset_ = 0, glueCount_ = 0;
  unsigned maxOrder_ = 0, restoreMethod_ = 0, orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0;
  int32_t runLength_ = 0, initRL_ = 0;
  Context *minContext_ = nullptr, *maxContext_ = nullptr;
  State* foundState_ = nullptr;
  uint32_t range_ = 0, code_ = 0, low_ = 0;
  uint8_t indx2Units_[kNumIndexes] = {}, units2Indx_[128] = {};
  uint32_t freeList_[kNumIndexes] = {}, stamps_[kNumIndexes] = {};
  uint8_t ns2BSIndx_[256] = {}, ns2Indx_[260] = {};
  // 24 state-count rows by 32 columns, each column chosen by makeEscFreq.
  See dummySee_{}, see_[24][32] = {};
  uint16_t binSumm_[25][64] = {};
};

}  // namespace

// Model memory is allocated only on the first pull, once the header is read.
std::unique_ptr<Decoder> makePpmdDecoder(const Member& m, Source& src) { return std::make_unique<PpmdDecoder>(m, src); }

}  // namespace englib::methods
