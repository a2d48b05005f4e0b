/*
 * Maps a ZIP method number to the function that builds its decoder, and gives MemorySource its
 * read. haveDecoder and makeDecoder both go through the one switch in makerFor, so a method is
 * reported as decodable exactly when makeDecoder can build a decoder for it.
 */
#include "Decoder.h"

#include <cstring>

namespace englib::methods {

// Copies at most the bytes left, so once left_ reaches 0 each further call returns 0, which Source
// defines as the end of the data.
size_t MemorySource::read(uint8_t* buf, size_t n) {
  if (n > left_) n = left_;
  if (n) std::memcpy(buf, p_, n);
  p_ += n;
  left_ -= n;
  return n;
}

namespace {
using Maker = std::unique_ptr<Decoder> (*)(const Member&, Source&);

Maker makerFor(uint16_t method) {
  switch (method) {
    case 1: return makeShrinkDecoder;
    case 2:
    case 3:
    case 4:
    case 5: return makeReduceDecoder;
    case 6: return makeImplodeDecoder;
    case 9: return makeDeflate64Decoder;
    case 12: return makeBzip2Decoder;
    case 14: return makeLzmaDecoder;
    case 20:
    case 93: return makeZstdDecoder;
    case 95: return makeXzDecoder;
    case 98: return makePpmdDecoder;
    default: return nullptr;
  }
}
}  // namespace

bool haveDecoder(uint16_t method) { return makerFor(method) != nullptr; }

std::unique_ptr<Decoder> makeDecoder(const Member& m, Source& src) {
  Maker make = makerFor(m.method);
  return make ? make(m, src) : nullptr;
}

}  // namespace englib::methods
