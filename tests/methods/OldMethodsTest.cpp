// Shrink, Reduce and Implode: streams made by the test encoders, decoded
// by ours and, where Info-ZIP unzip decodes the method, by unzip too, both
// against the original text; and every decoder pulled a few bytes at a time.
#include "EngineHarness.h"
#include "Encoders.h"
#include "OldEncoders.h"
#include "ZipCraft.h"
#include "methods/Decoder.h"

#include <functional>
#include <gtest/gtest.h>

using namespace enginetest;
using namespace methodtest;

namespace {

// Repeats (KwKwK codes, long copies), prose long enough to fill the Shrink
// table several times, bytes 144 (Reduce's DLE) and noise.
const std::string& sample() {
  static const std::string s = [] {
    std::string t = "abracadabra abracadabra abracadabra, abracadabra!\n";
    t += std::string(5000, 'a');
    t += textData(60000, 11);
    t += std::string(300, char(144));
    std::string noise = noiseData(3000, 12);
    t += noise + noise + noise;
    return t;
  }();
  return s;
}

struct OldCase {
  const char* label;
  uint16_t method;
  uint16_t flags;
  std::function<std::string(const std::string&)> encode;
};

class OldMethods : public ::testing::TestWithParam<OldCase> {};

TEST_P(OldMethods, OursAndUnzipDecodeTheOriginal) {
  const OldCase& c = GetParam();
  WorkDir wd;
  const std::string& plain = sample();
  CraftMember m{"data.txt", c.encode(plain)};
  m.method = c.method;
  m.statedSize = int64_t(plain.size());
  m.statedCrc = crcOf(plain);
  CraftedZip z = craftZip({m});
  z.bytes[z.localOffsets[0] + 6] = char(c.flags);
  z.bytes[z.cdOffset + 8] = char(c.flags);
  writeFile("in.zip", z.bytes);
  Recorder rec;
  ExtractRequest x;
  x.archive = "in.zip";
  ASSERT_EQ(runUnzip(x, rec), 1) << rec.messages();
  EXPECT_TRUE(readFile("data.txt") == plain);
  // Info-ZIP as the second opinion, when its build has the method.
  if (sh("unzip -t in.zip 2>&1 | grep -qi 'unsupported'") != 0) {
    EXPECT_EQ(sh("unzip -p in.zip > byunzip.txt"), 0);
    EXPECT_TRUE(readFile("byunzip.txt") == plain) << "unzip decodes it otherwise";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, OldMethods,
    ::testing::Values(OldCase{"Shrink", 1, 0, [](const std::string& d) { return shrink(d); }},
                      OldCase{"ReduceFactor1", 2, 0, [](const std::string& d) { return reduce(d, 1); }},
                      OldCase{"ReduceFactor2", 3, 0, [](const std::string& d) { return reduce(d, 2); }},
                      OldCase{"ReduceFactor3", 4, 0, [](const std::string& d) { return reduce(d, 3); }},
                      OldCase{"ReduceFactor4", 5, 0, [](const std::string& d) { return reduce(d, 4); }},
                      OldCase{"Implode4kTwoTrees", 6, 0, [](const std::string& d) { return implode(d, 0); }},
                      OldCase{"Implode8kTwoTrees", 6, 2, [](const std::string& d) { return implode(d, 2); }},
                      OldCase{"Implode4kThreeTrees", 6, 4, [](const std::string& d) { return implode(d, 4); }},
                      OldCase{"Implode8kThreeTrees", 6, 6, [](const std::string& d) { return implode(d, 6); }}),
    [](const auto& info) { return std::string(info.param.label); });

// Known bit strings, built by hand: literal-only streams decode to their
// bytes, so a fault in the bit order shows at once.
TEST(OldMethodsByHand, LiteralStreams) {
  using namespace englib::methods;
  struct Case {
    const char* label;
    uint16_t method, flags;
    std::string stream, text;
  };
  // Shrink: 9-bit codes 'H' (0x48) and 'i' (0x69), least significant first:
  // 0x48 = 001001000 -> bits 0..8; 0x69 follows at bit 9.
  std::string shrinkHi{char(0x48), char(0xD2), char(0x00)};
  // Reduce factor 1 with every follower set empty (256 six-bit zeros, 192
  // bytes), then 'O' and 'K' as 8 plain bits each.
  std::string reduceOk(192, '\0');
  reduceOk += "OK";
  // Implode, 4 KiB, two trees: both trees 64 codes of 6 bits (one byte,
  // 0xF5, four times), then a 1 bit and 8 plain bits per literal:
  // 1 01000001 1 01000010 (least significant first) packs to 83 0A 01.
  std::string trees{char(3), char(0xF5), char(0xF5), char(0xF5), char(0xF5)};
  std::string implodeAb = trees + trees + std::string{char(0x83), char(0x0A), char(0x01)};
  const Case cases[] = {
      {"shrink", 1, 0, shrinkHi, "Hi"}, {"reduce", 2, 0, reduceOk, "OK"}, {"implode", 6, 0, implodeAb, "AB"}};
  for (const Case& c : cases) {
    MemorySource src(reinterpret_cast<const uint8_t*>(c.stream.data()), c.stream.size());
    auto dec = makeDecoder({c.method, c.flags, c.text.size()}, src);
    std::string out(16, '\0');
    size_t got = 0;
    EXPECT_EQ(int(dec->pull(reinterpret_cast<uint8_t*>(out.data()), out.size(), got)), int(Decoder::Result::End))
        << c.label << ": " << dec->error();
    out.resize(got);
    EXPECT_EQ(out, c.text) << c.label;
  }
}

// A decoder asked for a few bytes at a time gives the same bytes as one
// asked for everything: each can stop anywhere, mid-copy or mid-string.
TEST(OldMethodsByHand, PullsOfAnySizeGiveTheSameBytes) {
  using namespace englib::methods;
  const std::string& plain = sample();
  struct Made {
    uint16_t method, flags;
    std::string stream;
  };
  const Made made[] = {{1, 0, shrink(plain)},       {3, 0, reduce(plain, 2)},      {6, 6, implode(plain, 6)},
                       {12, 0, bzip2Stream(plain)}, {14, 2, zipLzma(plain, true)}, {95, 0, xzStream(plain)},
                       {93, 0, zstdFrame(plain)}};
  for (const Made& m : made) {
    MemorySource src(reinterpret_cast<const uint8_t*>(m.stream.data()), m.stream.size());
    auto dec = makeDecoder({m.method, m.flags, plain.size()}, src);
    std::string out;
    uint8_t buf[7];
    Decoder::Result r = Decoder::Result::More;
    for (size_t i = 0; r == Decoder::Result::More && out.size() <= plain.size(); ++i) {
      size_t got = 0;
      r = dec->pull(buf, 1 + i % 7, got);
      out.append(reinterpret_cast<char*>(buf), got);
    }
    EXPECT_EQ(int(r), int(Decoder::Result::End)) << "method " << m.method << ": " << dec->error();
    EXPECT_TRUE(out == plain) << "method " << m.method;
  }
}

}  // namespace
