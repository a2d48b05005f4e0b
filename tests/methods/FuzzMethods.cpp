// libFuzzer target for the method decoders: the first bytes choose the
// method, the stated size, the flags and how big each pull is; the rest is
// the compressed data.  A decoder must never crash, hang, leak, read or
// write out of bounds, or hand out more than it is asked for.
#include "methods/Bzip2Blocks.h"
#include "methods/Decoder.h"

#include <cstdlib>
#include <vector>

using namespace englib::methods;

namespace {
const uint16_t kMethods[] = {1, 2, 3, 4, 5, 6, 9, 12, 14, 20, 93, 95, 98};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  Member m;
  m.method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
  m.size = (uint64_t(data[1]) << 8 | data[2]) * 4;  // up to 256 KiB
  m.flags = data[3];
  size_t chunk = size_t(data[4]) * 37 + 1;
  MemorySource src(data + 5, size - 5);
  // bzip2 with flag bit 0: the block-parallel decoder, which production
  // keeps for large members.
  std::unique_ptr<Decoder> dec = m.method == 12 && (m.flags & 1)
                                     ? bzip2::makeParallelDecoder(src, 1 + (m.flags >> 1 & 3))
                                     : makeDecoder(m, src);
  if (!dec) return 0;
  std::vector<uint8_t> out(chunk);
  uint64_t total = 0;
  for (;;) {
    size_t got = 0;
    Decoder::Result r = dec->pull(out.data(), out.size(), got);
    if (got > out.size()) std::abort();
    total += got;
    if (r != Decoder::Result::More || total > m.size + (1u << 20)) break;
  }
  return 0;
}
