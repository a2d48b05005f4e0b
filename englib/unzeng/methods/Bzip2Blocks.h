// bzip2 streams cut at their block boundaries so the blocks of one member
// decode on several threads.  A stream is "BZh" + a level digit, then
// blocks that each start with a 48-bit magic at any bit position and carry
// their own CRC, then a 48-bit end magic, the combined CRC and padding to a
// byte.  Each block is copied out byte-aligned into a one-block stream of
// its own and decoded by libbz2; the combined CRC is checked at each
// stream's end.
#pragma once

#include "Decoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace englib::methods::bzip2 {

constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;

// Members of at least this stated size decode on several threads; smaller
// ones gain too little for the threads they would start.
constexpr uint64_t kParallelMinSize = 4u << 20;

enum class Mark { None, Block, End };

// The first block or end magic that starts at bit `from` or later and lies
// wholly within the first `bits` bits of p (bit 0 is the most significant
// bit of p[0]); `at` is its bit position.
Mark findMagic(const uint8_t* p, uint64_t bits, uint64_t from, uint64_t& at);

// Appends nbits of src, starting at bit `from`, to dst, which holds dstBits
// bits (the bits past them zero); dstBits grows by nbits.
void appendBits(std::vector<uint8_t>& dst, uint64_t& dstBits, const uint8_t* src, uint64_t from, uint64_t nbits);

// The decoders behind makeBzip2Decoder(): one stream after another through
// one libbz2 state, or the blocks on `threads` threads of the decoder's own
// and the caller's thread, which decodes blocks while it waits.
std::unique_ptr<Decoder> makeSequentialDecoder(Source& src);
std::unique_ptr<Decoder> makeParallelDecoder(Source& src, unsigned threads);

}  // namespace englib::methods::bzip2
