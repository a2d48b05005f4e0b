// Members compressed with bzip2, LZMA, xz and Zstandard: archives 7-Zip and
// Python's zipfile make, and members made here where no tool writes them,
// each extracted byte-identical; damaged data of each method is refused,
// never passed or crashed on.
#include "EngineHarness.h"
#include "Encoders.h"
#include "ZipCraft.h"
#include "methods/Decoder.h"

#include "methods/Bzip2Blocks.h"

#include <bzlib.h>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace enginetest;
using namespace methodtest;
namespace methods = englib::methods;

namespace {

// Members above 16 MiB are streamed, smaller ones decoded whole by a worker:
// the corpus has both.
const std::string& bigText() {
  static const std::string big = textData(17u << 20, 7);
  return big;
}

void makeCorpus(bool big) {
  writeFile("src/text.txt", textData(300000, 1));
  writeFile("src/noise.bin", noiseData(70000, 2));
  writeFile("src/empty", "");
  writeFile("src/one", "x");
  writeFile("src/deep/er/file.txt", textData(5000, 3));
  // Matches 40,000 bytes back and far longer than 258 bytes: what only
  // Deflate64 codes among the deflate family.
  std::string chunk = noiseData(40000, 6), repeated;
  for (int i = 0; i < 8; ++i) repeated += chunk;
  writeFile("src/repeat.bin", repeated);
  if (big) writeFile("src/big.txt", bigText());
}

// peer.zip holds members of the method the case expects, and no others
// but stored ones (a writer stores what does not shrink).
bool methodsAre(int method) {
  std::string m = std::to_string(method);
  return sh("python3 -c \"import sys, zipfile; t = [i.compress_type for i in zipfile.ZipFile('peer.zip').infolist()]; "
            "sys.exit(0 if " +
            m + " in t and set(t) <= {0, " + m + "} else 1)\"") == 0;
}

std::string pythonZip(const char* method, const char* level = "None") {
  return std::string("python3 -c \"import os, zipfile; z = zipfile.ZipFile('peer.zip', 'w', zipfile.") + method +
         ", compresslevel=" + level +
         "); [z.write(os.path.join(d, f)) for d, _, fs in os.walk('src') for f in fs]; z.close()\"";
}

struct PeerCase {
  const char* label;
  std::string command;  // makes peer.zip from src
  int method;
  bool big;  // with a member that is streamed (costly to make for some)
};

class PeerMethods : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerMethods, ExtractByteIdenticalAndTestClean) {
  const PeerCase& c = GetParam();
  if (c.command.rfind("7zz", 0) == 0 && !toolAvailable("7zz")) GTEST_SKIP();
  WorkDir wd;
  makeCorpus(c.big);
  ASSERT_EQ(sh(c.command + " >/dev/null"), 0);
  ASSERT_TRUE(methodsAre(c.method));
  Recorder rec;
  ExtractRequest x;
  x.archive = "peer.zip";
  x.test = true;
  EXPECT_GE(runUnzip(x, rec), 6) << rec.messages();
  x.test = false;
  fs::rename("src", "orig");
  EXPECT_GE(runUnzip(x, rec), 6) << rec.messages();
  EXPECT_TRUE(rec.of(ENGINE_ACT_SKIPPED).empty()) << rec.messages();
  EXPECT_EQ(sh("diff -r orig src"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, PeerMethods,
    ::testing::Values(
        PeerCase{"SevenZipBzip2", "7zz a -tzip -mx1 -mm=BZip2 peer.zip src", 12, false},
        PeerCase{"SevenZipLzma", "7zz a -tzip -mx1 -mm=LZMA peer.zip src", 14, true},
        PeerCase{"SevenZipXz", "7zz a -tzip -mx1 -mm=XZ peer.zip src", 95, true},
        PeerCase{"SevenZipDeflate64", "7zz a -tzip -mx1 -mm=Deflate64 peer.zip src", 9, true},
        // PPMd with the memory 7-Zip picks, then with 1 MB
        // so that the model fills up: 7-Zip's -mx9 cuts the
        // model off, its lower levels restart it.
        PeerCase{"SevenZipPpmd", "7zz a -tzip -mx5 -mm=PPMd peer.zip src", 98, false},
        PeerCase{"SevenZipPpmdRestart", "7zz a -tzip -mx5 -mm=PPMd:mem=1m:o=16 peer.zip src", 98, false},
        PeerCase{"SevenZipPpmdCutOff", "7zz a -tzip -mx9 -mm=PPMd:mem=1m:o=16 peer.zip src", 98, false},
        PeerCase{"SevenZipPpmdCutOffOrder10", "7zz a -tzip -mx9 -mm=PPMd:mem=1m:o=10 peer.zip src", 98, false},
        PeerCase{"PythonBzip2", pythonZip("ZIP_BZIP2"), 12, false},
        // A member of many blocks, decoded on several threads:
        // 7-Zip's encoder on one thread and on several, and
        // Python's at level 1 (100 kB blocks).
        PeerCase{"SevenZipBzip2BlocksOneThread", "7zz a -tzip -mx1 -mm=BZip2 -mmt=off peer.zip src", 12, true},
        PeerCase{"SevenZipBzip2BlocksThreads", "7zz a -tzip -mx1 -mm=BZip2 -mmt=on peer.zip src", 12, true},
        PeerCase{"PythonBzip2Level1Blocks", pythonZip("ZIP_BZIP2", "1"), 12, true},
        PeerCase{"PythonLzma", pythonZip("ZIP_LZMA"), 14, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The PPMd decoder on its own, on members 7-Zip makes: byte-identical
// output at the model orders and memory sizes 7-Zip offers, and a clean
// failure (never a crash) on invalid parameters and cut or damaged data.
std::string sevenZipPpmd(const std::string& plain, const std::string& options) {
  writeFile("in.txt", plain);
  if (sh("7zz a -tzip -mm=PPMd" + options + " p.zip in.txt >/dev/null") != 0) return {};
  // The member's compressed bytes, without the ZIP structure around them.
  if (sh("python3 -c \"import struct, zipfile; i = zipfile.ZipFile('p.zip').infolist()[0]; "
         "assert i.compress_type == 98; f = open('p.zip', 'rb'); f.seek(i.header_offset); h = f.read(30); "
         "n, e = struct.unpack('<HH', h[26:30]); f.seek(i.header_offset + 30 + n + e); "
         "open('m.raw', 'wb').write(f.read(i.compress_size))\"") != 0)
    return {};
  return readFile("m.raw");
}

// Decodes all of data; the error text when the decoder fails.
bool ppmdDecode(const std::string& data, uint64_t size, std::string& out, std::string& error) {
  methods::MemorySource src(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  methods::Member m;
  m.method = 98;
  m.size = size;
  auto dec = methods::makePpmdDecoder(m, src);
  out.clear();
  uint8_t buf[4096];
  for (;;) {
    size_t got = 0;
    auto r = dec->pull(buf, sizeof buf, got);
    out.append(reinterpret_cast<char*>(buf), got);
    if (r == methods::Decoder::Result::End) return true;
    if (r == methods::Decoder::Result::Failed) {
      error = dec->error();
      return false;
    }
  }
}

std::string sentences() {
  std::string s;
  for (int i = 1; i <= 40; ++i)
    s += "the cat sat on the mat " + std::to_string(i) + " times; the dog ran " + std::to_string(i * 7) + " laps.\n";
  return s;
}

struct PpmdCase {
  const char* label;
  std::string plain;
  const char* options;  // after -mm=PPMd
};

class PpmdSevenZip : public ::testing::TestWithParam<PpmdCase> {};

TEST_P(PpmdSevenZip, DecodesByteIdentical) {
  const PpmdCase& c = GetParam();
  if (!toolAvailable("7zz")) GTEST_SKIP();
  WorkDir wd;
  std::string data = sevenZipPpmd(c.plain, c.options);
  ASSERT_FALSE(data.empty());
  std::string out, error;
  ASSERT_TRUE(ppmdDecode(data, c.plain.size(), out, error)) << error;
  EXPECT_TRUE(out == c.plain);
}

INSTANTIATE_TEST_SUITE_P(Orders, PpmdSevenZip,
                         ::testing::Values(PpmdCase{"Order2", sentences(), ":o=2:mem=1m"},
                                           PpmdCase{"Order3", sentences(), ":o=3"},
                                           PpmdCase{"Order6", sentences(), ":o=6"},
                                           PpmdCase{"Order8", sentences(), ":o=8"},
                                           PpmdCase{"Order16", sentences(), ":o=16:mem=256m"},
                                           // A long run: the binary contexts' estimates at every
                                           // frequency, then an escape to a new symbol.
                                           PpmdCase{"RunOrder2", std::string(5000, 'a') + "b", ":o=2"},
                                           PpmdCase{"RunOrder16", std::string(5000, 'a') + "b", ":o=16"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Longer text of a small vocabulary: frequencies in the binary contexts
// reach their cap, and the last rows of the binary table come into use.
TEST(PpmdSevenZipLong, GeneratedText) {
  if (!toolAvailable("7zz")) GTEST_SKIP();
  WorkDir wd;
  std::string plain = textData(60000, 4);
  std::string data = sevenZipPpmd(plain, "");
  std::string out, error;
  ASSERT_TRUE(ppmdDecode(data, plain.size(), out, error)) << error;
  EXPECT_TRUE(out == plain);
}

TEST(PpmdDecoder, EmptyMemberReadsNothing) {
  std::string out, error;
  EXPECT_TRUE(ppmdDecode("", 0, out, error)) << error;
  EXPECT_TRUE(out.empty());
}

struct PpmdBadCase {
  const char* label;
  std::string data;
  const char* error;  // part of the message
};

class PpmdBad : public ::testing::TestWithParam<PpmdBadCase> {};

TEST_P(PpmdBad, FailsWithAReason) {
  const PpmdBadCase& c = GetParam();
  std::string out, error;
  EXPECT_FALSE(ppmdDecode(c.data, 1000, out, error));
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Parameters, PpmdBad,
                         ::testing::Values(PpmdBadCase{"OrderOne", std::string("\x00\x00\x01\x02\x03\x04", 6), "order"},
                                           PpmdBadCase{"FreezeRestoration", std::string("\x07\x20\x01\x02\x03\x04", 6),
                                                       "restoration"},
                                           PpmdBadCase{"NoHeader", std::string("\x07", 1), "truncated"},
                                           PpmdBadCase{"NoData", std::string("\x07\x00", 2), "truncated"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PpmdDecoder, CutOrDamagedDataFailsOrDiffers) {
  if (!toolAvailable("7zz")) GTEST_SKIP();
  WorkDir wd;
  std::string plain = sentences();
  std::string data = sevenZipPpmd(plain, ":o=6");
  ASSERT_GT(data.size(), 100u);
  std::string out, error;
  // Cut: the data ends long before the stated size.
  EXPECT_FALSE(ppmdDecode(data.substr(0, data.size() / 2), plain.size(), out, error));
  // Damaged: the decoder may not notice, but never yields the original
  // (the member's CRC then refuses it) and never runs past its size.
  for (size_t at : {size_t(10), data.size() / 2, data.size() - 2}) {
    std::string bad = data;
    bad[at] = char(bad[at] ^ 0x5A);
    bool ok = ppmdDecode(bad, plain.size(), out, error);
    EXPECT_LE(out.size(), plain.size());
    if (ok && at < data.size() - 8) EXPECT_FALSE(out == plain) << at;
  }
}

// Members no tool here writes, made from the libraries' encoders.
enum class Kind { Bzip2, LzmaEndMarker, LzmaKnownSize, Xz, Zstd, ZstdOld };

struct Made {
  uint16_t method;
  uint16_t flags;
  std::string packed;
};

Made encode(Kind k, const std::string& data) {
  switch (k) {
    case Kind::Bzip2: return {12, 0, bzip2Stream(data)};
    case Kind::LzmaEndMarker: return {14, 2, zipLzma(data, true)};
    case Kind::LzmaKnownSize: return {14, 0, zipLzma(data, false)};
    case Kind::Xz: return {95, 0, xzStream(data)};
    case Kind::Zstd: return {93, 0, zstdFrame(data)};
    case Kind::ZstdOld: return {20, 0, zstdFrame(data)};
  }
  return {};
}

const Made& encoded(Kind k, bool big) {
  static std::map<std::pair<Kind, bool>, Made> cache;
  auto key = std::make_pair(k, big);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, encode(k, big ? bigText() : textData(100000, 5))).first;
  return it->second;
}

CraftMember member(const Made& m, const std::string& plain) {
  CraftMember c{"data.txt", m.packed};
  c.method = m.method;
  c.statedSize = int64_t(plain.size());
  c.statedCrc = crcOf(plain);
  return c;
}

// The general-purpose flags are not a ZipCraft field: patched in both headers.
void setFlags(CraftedZip& z, uint16_t flags) {
  z.bytes[z.localOffsets[0] + 6] = char(flags & 0xFF);
  z.bytes[z.cdOffset + 8] = char(flags & 0xFF);
}

std::string archiveOf(const Made& m, CraftMember c) {
  CraftedZip z = craftZip({c});
  setFlags(z, m.flags);
  return z.bytes;
}

enum class Fault { None, Truncated, SizeSmaller, SizeLarger, Garbage, Flipped };

struct CraftCase {
  Kind kind;
  bool big;
  Fault fault;
};

std::string craftName(const ::testing::TestParamInfo<CraftCase>& info) {
  static const char* kinds[] = {"Bzip2", "LzmaEndMarker", "LzmaKnownSize", "Xz", "Zstd", "ZstdOld"};
  static const char* faults[] = {"Sound", "Truncated", "SizeSmaller", "SizeLarger", "Garbage", "Flipped"};
  return std::string(kinds[int(info.param.kind)]) + (info.param.big ? "Streamed" : "Whole") +
         faults[int(info.param.fault)];
}

class CraftedMethods : public ::testing::TestWithParam<CraftCase> {};

TEST_P(CraftedMethods, SoundDataExtractsAndDamageIsRefused) {
  const CraftCase& c = GetParam();
  WorkDir wd;
  const std::string& plain = c.big ? bigText() : textData(100000, 5);
  Made m = encoded(c.kind, c.big);
  CraftMember cm = member(m, plain);
  switch (c.fault) {
    case Fault::None: break;
    case Fault::Truncated: cm.data.resize(cm.data.size() / 2); break;
    case Fault::SizeSmaller: cm.statedSize = int64_t(plain.size()) - 1; break;
    case Fault::SizeLarger: cm.statedSize = int64_t(plain.size()) + 1; break;
    case Fault::Garbage: cm.data = cm.data.substr(0, 16) + noiseData(cm.data.size() - 16, 9); break;
    case Fault::Flipped: cm.data[cm.data.size() / 2] ^= 0x5A; break;
  }
  writeFile("in.zip", archiveOf(m, cm));
  Recorder rec;
  ExtractRequest x;
  x.archive = "in.zip";
  x.test = true;
  if (c.fault == Fault::None) {
    EXPECT_EQ(runUnzip(x, rec), 1) << rec.messages();
    x.test = false;
    EXPECT_EQ(runUnzip(x, rec), 1) << rec.messages();
    EXPECT_TRUE(readFile("data.txt") == plain);
    return;
  }
  EXPECT_EQ(runUnzip(x, rec), 0) << rec.messages();
  auto skips = rec.of(ENGINE_ACT_SKIPPED);
  ASSERT_EQ(skips.size(), 1u) << rec.messages();
  EXPECT_TRUE(skips[0].size == uint32_t(ENGINE_SKIP_DAMAGED) || skips[0].size == uint32_t(ENGINE_SKIP_CRC))
      << rec.messages();
  // A lying size is named as such wherever the stream has its own end.
  if (c.fault == Fault::SizeSmaller && c.kind != Kind::LzmaKnownSize && c.kind != Kind::LzmaEndMarker)
    EXPECT_NE(rec.messages().find("expands beyond its stated size"), std::string::npos) << rec.messages();
  if (c.fault == Fault::SizeLarger && c.kind != Kind::LzmaKnownSize && c.kind != Kind::LzmaEndMarker)
    EXPECT_NE(rec.messages().find("shorter than its stated size"), std::string::npos) << rec.messages();
}

std::vector<CraftCase> craftCases() {
  std::vector<CraftCase> out;
  for (Kind k : {Kind::Bzip2, Kind::LzmaEndMarker, Kind::LzmaKnownSize, Kind::Xz, Kind::Zstd, Kind::ZstdOld})
    for (bool big : {false, true})
      for (Fault f :
           {Fault::None, Fault::Truncated, Fault::SizeSmaller, Fault::SizeLarger, Fault::Garbage, Fault::Flipped})
        // Streamed members take longer to make: the faults that reach
        // other code on that path.
        if (!(k == Kind::ZstdOld && f != Fault::None) &&
            !(big && (f == Fault::Truncated || f == Fault::Garbage || f == Fault::SizeLarger)))
          out.push_back({k, big, f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Libraries, CraftedMethods, ::testing::ValuesIn(craftCases()), craftName);

// Encrypted members of the new methods decrypt before they decode.
TEST(MethodsEncrypted, SevenZipBzip2WithPassword) {
  if (!toolAvailable("7zz")) GTEST_SKIP();
  WorkDir wd;
  writeFile("a.txt", textData(200000, 4));
  ASSERT_EQ(sh("7zz a -tzip -mm=BZip2 -mem=ZipCrypto -ppw peer.zip a.txt >/dev/null && mv a.txt orig.txt"), 0);
  Recorder rec;
  ExtractRequest x;
  x.archive = "peer.zip";
  x.password = "pw";
  EXPECT_EQ(runUnzip(x, rec), 1) << rec.messages();
  EXPECT_EQ(sh("cmp a.txt orig.txt"), 0);
}

// bzip2 members cut at their block boundaries and decoded on several
// threads.
namespace bz2 = englib::methods::bzip2;
using englib::methods::Decoder;
using englib::methods::MemorySource;
using englib::methods::Source;

std::string bzip2At(const std::string& data, int level) {
  unsigned int n = unsigned(data.size() + data.size() / 100 + 600);
  std::string out(n, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(data.data()), unsigned(data.size()), level, 0, 0) !=
      BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(n);
  return out;
}

// Data of exactly the byte values whose bits in a block's symbol map spell
// the 48 bits of `magic`: ranges 0-2 of 16 values, one 16-bit mask each.
// Every block of its stream then holds that magic right after its map of
// ranges, at bit 121 of the block: a magic inside a block's bits.
std::string falseMagicData(uint64_t magic, size_t n) {
  std::vector<unsigned char> symbols;
  for (int r = 0; r < 3; ++r) {
    unsigned mask = unsigned(magic >> (32 - 16 * r)) & 0xFFFF;
    for (int j = 0; j < 16; ++j)
      if (mask & (0x8000u >> j)) symbols.push_back(static_cast<unsigned char>(r * 16 + j));
  }
  std::mt19937 rng(5);
  std::string out;
  while (out.size() < n) {
    char c = char(symbols[rng() % symbols.size()]);
    // No runs of four: the run-length step would add its count bytes.
    size_t k = out.size();
    if (k >= 3 && out[k - 1] == c && out[k - 2] == c && out[k - 3] == c) continue;
    out += c;
  }
  return out;
}

// At most `step` bytes a read, so blocks straddle the decoder's reads.
class TrickleSource : public Source {
 public:
  TrickleSource(const std::string& d, size_t step) : d_(d), step_(step) {}
  size_t read(uint8_t* buf, size_t n) override {
    n = std::min({n, step_, d_.size() - pos_});
    std::memcpy(buf, d_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::string& d_;
  size_t step_, pos_ = 0;
};

struct Decoded {
  Decoder::Result result;
  std::string out, error;
};

Decoded decodeAll(Decoder& dec, size_t chunk = 70001) {
  Decoded d;
  std::string buf(chunk, '\0');
  for (;;) {
    size_t got = 0;
    d.result = dec.pull(reinterpret_cast<uint8_t*>(buf.data()), buf.size(), got);
    d.out.append(buf, 0, got);
    if (d.result != Decoder::Result::More) break;
  }
  d.error = dec.error();
  return d;
}

Decoded parallelDecode(const std::string& packed, unsigned threads, size_t trickle) {
  std::unique_ptr<Source> src;
  if (trickle) src = std::make_unique<TrickleSource>(packed, trickle);
  else src = std::make_unique<MemorySource>(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
  auto dec = bz2::makeParallelDecoder(*src, threads);
  return decodeAll(*dec);
}

Decoded sequentialDecode(const std::string& packed) {
  MemorySource src(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
  auto dec = bz2::makeSequentialDecoder(src);
  return decodeAll(*dec);
}

std::string bits(std::initializer_list<std::pair<uint64_t, unsigned>> fields, uint64_t& total) {
  std::vector<uint8_t> v;
  total = 0;
  for (auto [value, n] : fields) {
    if (n == 0) continue;
    uint8_t b[8];
    for (unsigned k = 0; k < 8; ++k) b[k] = uint8_t(value << (64 - n) >> (56 - 8 * k));
    bz2::appendBits(v, total, b, 0, n);
  }
  return std::string(v.begin(), v.end());
}

struct ScanCase {
  const char* label;
  std::string data;
  uint64_t bits, from;
  bz2::Mark mark;
  uint64_t at;
};

TEST(Bzip2Scanner, FindsMagicsAtEveryBitShiftAndOnlyWhole) {
  std::vector<ScanCase> cases;
  for (unsigned shift = 0; shift < 8; ++shift) {
    uint64_t n = 0;
    std::string d = bits({{0x5A5A5A5A, 32}, {0, shift}, {bz2::kBlockMagic, 48}, {0x1234, 16}}, n);
    cases.push_back({"block magic", d, n, 0, bz2::Mark::Block, 32 + shift});
    d = bits({{0xFFFF, 13}, {0, shift}, {bz2::kEndMagic, 48}}, n);
    cases.push_back({"end magic last in the data", d, n, 0, bz2::Mark::End, 13 + shift});
    cases.push_back({"end magic one bit short", d, n - 1, 0, bz2::Mark::None, 0});
    cases.push_back({"search starting past it", d, n, 14 + shift, bz2::Mark::None, 0});
  }
  uint64_t n = 0;
  std::string two = bits({{bz2::kBlockMagic, 48}, {0x3, 3}, {bz2::kEndMagic, 48}}, n);
  cases.push_back({"the first of two", two, n, 0, bz2::Mark::Block, 0});
  cases.push_back({"the next after the first", two, n, 1, bz2::Mark::End, 51});
  // One bit off either magic is nothing.
  std::string near = bits({{0x7, 5}, {bz2::kBlockMagic ^ 1, 48}, {bz2::kEndMagic ^ (1ull << 47), 48}}, n);
  cases.push_back({"near misses", near, n, 0, bz2::Mark::None, 0});
  for (const ScanCase& c : cases) {
    uint64_t at = 0;
    bz2::Mark m = bz2::findMagic(reinterpret_cast<const uint8_t*>(c.data.data()), c.bits, c.from, at);
    EXPECT_EQ(m, c.mark) << c.label << " at " << c.at;
    if (m == c.mark && m != bz2::Mark::None) {
      EXPECT_EQ(at, c.at) << c.label;
    }
  }
}

TEST(Bzip2Scanner, CopiesBitsAtAnyAlignment) {
  std::string src = noiseData(300, 4);
  auto srcBit = [&](uint64_t q) { return (uint8_t(src[q / 8]) >> (7 - q % 8)) & 1; };
  for (uint64_t start : {0u, 1u, 7u, 8u, 13u})
    for (uint64_t from : {0u, 3u, 8u, 21u})
      for (uint64_t n : {0u, 1u, 9u, 64u, 1000u}) {
        std::vector<uint8_t> dst;
        uint64_t have = 0;
        bz2::appendBits(dst, have, reinterpret_cast<const uint8_t*>(src.data()), 0, start);
        bz2::appendBits(dst, have, reinterpret_cast<const uint8_t*>(src.data()), from, n);
        ASSERT_EQ(have, start + n);
        for (uint64_t q = 0; q < have; ++q) {
          int want = q < start ? srcBit(q) : srcBit(from + q - start);
          ASSERT_EQ((dst[q / 8] >> (7 - q % 8)) & 1, want) << start << " " << from << " " << n << " bit " << q;
        }
        if (have % 8) {  // bits past the end stay zero
          ASSERT_EQ(dst.back() & (0xFF >> (have % 8)), 0);
        }
      }
}

struct StreamCase {
  const char* label;
  std::string plain, packed;
};

std::vector<StreamCase> streamCases() {
  std::string text = textData(1500000, 11);
  std::string magicText;
  while (magicText.size() < 600000) magicText += "page 1AY&SY\x31\x41\x59\x26\x53\x59 and 1w\x17\x72\x45\x38\x50\x90\n";
  std::string falseBlock = falseMagicData(bz2::kBlockMagic, 350000);
  std::string falseEnd = falseMagicData(bz2::kEndMagic, 350000);
  std::string small = textData(30000, 12);
  return {
      {"ManyBlocksLevel1", text, bzip2At(text, 1)},
      {"OneBlockLevel9", small, bzip2At(small, 9)},
      {"TwoStreams", text + small, bzip2At(text, 1) + bzip2At(small, 9)},
      {"EmptyStreamBetween", small + small, bzip2At(small, 2) + bzip2At("", 5) + bzip2At(small, 3)},
      {"OnlyAnEmptyStream", "", bzip2At("", 9)},
      {"MagicBytesInTheText", magicText, bzip2At(magicText, 1)},
      {"FalseBlockMagicInEveryBlock", falseBlock, bzip2At(falseBlock, 1)},
      {"FalseEndMagicInEveryBlock", falseEnd, bzip2At(falseEnd, 1)},
      {"FalseMagicsAcrossTwoStreams", falseBlock + falseEnd, bzip2At(falseBlock, 1) + bzip2At(falseEnd, 2)},
  };
}

class Bzip2Blocks : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Bzip2Blocks, ThreadsAndReadSizesGiveTheSameBytes) {
  const StreamCase& c = GetParam();
  for (auto [threads, trickle] : {std::pair<unsigned, size_t>{1, 0}, {2, 0}, {5, 0}, {3, 4099}, {2, 1 << 20}}) {
    Decoded d = parallelDecode(c.packed, threads, trickle);
    EXPECT_EQ(d.result, Decoder::Result::End) << threads << " threads, reads of " << trickle << ": " << d.error;
    EXPECT_TRUE(d.out == c.plain) << threads << " threads, reads of " << trickle << ": " << d.out.size() << " of "
                                  << c.plain.size();
  }
  Decoded s = sequentialDecode(c.packed);
  EXPECT_EQ(s.result, Decoder::Result::End) << s.error;
  EXPECT_TRUE(s.out == c.plain);
}

INSTANTIATE_TEST_SUITE_P(Streams, Bzip2Blocks, ::testing::ValuesIn(streamCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The streams made above really hold magics inside blocks.
TEST(Bzip2Blocks, FalseMagicsAreWhereTheFixtureSaysTheyAre) {
  for (auto [magic, mark] : {std::pair{bz2::kBlockMagic, bz2::Mark::Block}, {bz2::kEndMagic, bz2::Mark::End}}) {
    std::string packed = bzip2At(falseMagicData(magic, 350000), 1);
    uint64_t at = 0;
    ASSERT_EQ(bz2::findMagic(reinterpret_cast<const uint8_t*>(packed.data()), packed.size() * 8, 33, at), mark);
    EXPECT_EQ(at, 32u + 121u);  // after the header, 121 bits into the first block
  }
}

enum class Damage { FlippedBlockBit, Truncated, CutInHeader, TrailingGarbage, StreamCrc, NoHeader, LevelZero };

struct DamageCase {
  const char* label;
  Damage damage;
  const char* error;  // part of the message
};

class Bzip2BlocksDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Bzip2BlocksDamage, FailsLikeTheSequentialDecoderWithoutWrongBytes) {
  const DamageCase& c = GetParam();
  static const std::string plain = textData(800000, 13);
  static const std::string sound = bzip2At(plain, 1);
  std::string packed = sound;
  switch (c.damage) {
    case Damage::FlippedBlockBit: packed[packed.size() / 2] ^= 0x10; break;
    case Damage::Truncated: packed.resize(packed.size() * 2 / 3); break;
    case Damage::CutInHeader: packed.resize(3); break;
    case Damage::TrailingGarbage: packed += "garbage after the stream"; break;
    case Damage::StreamCrc: packed[packed.size() - 2] ^= 0x01; break;
    case Damage::NoHeader: packed[0] = 'X'; break;
    case Damage::LevelZero: packed[3] = '0'; break;
  }
  for (auto [threads, trickle] : {std::pair<unsigned, size_t>{2, 0}, {3, 5000}}) {
    Decoded d = parallelDecode(packed, threads, trickle);
    EXPECT_EQ(d.result, Decoder::Result::Failed) << threads;
    EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
    // What came out before the failure is the data's own start.
    EXPECT_TRUE(plain.compare(0, d.out.size(), d.out) == 0) << threads;
  }
  EXPECT_EQ(sequentialDecode(packed).result, Decoder::Result::Failed);
}

INSTANTIATE_TEST_SUITE_P(Faults, Bzip2BlocksDamage,
                         ::testing::Values(DamageCase{"FlippedBlockBit", Damage::FlippedBlockBit, "invalid"},
                                           DamageCase{"Truncated", Damage::Truncated, "truncated"},
                                           DamageCase{"CutInHeader", Damage::CutInHeader, "truncated"},
                                           DamageCase{"TrailingGarbage", Damage::TrailingGarbage, ""},
                                           DamageCase{"StreamCrc", Damage::StreamCrc, "CRC"},
                                           DamageCase{"NoHeader", Damage::NoHeader, "invalid"},
                                           DamageCase{"LevelZero", Damage::LevelZero, "invalid"}),
                         [](const auto& info) { return std::string(info.param.label); });

size_t threadCount() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// A caller that stops early (cancel, an error elsewhere) ends the threads.
TEST(Bzip2Blocks, StoppingEarlyEndsTheThreads) {
  static const std::string plain = textData(6u << 20, 14);
  static const std::string packed = bzip2At(plain, 9);
  size_t before = threadCount();
  for (size_t stopAfter : {size_t(0), size_t(1), size_t(3 << 20)}) {
    TrickleSource src(packed, 1 << 16);
    auto dec = bz2::makeParallelDecoder(src, 4);
    EXPECT_GT(threadCount(), before);
    std::string buf(1 << 16, '\0');
    size_t total = 0;
    while (total < stopAfter) {
      size_t got = 0;
      ASSERT_EQ(dec->pull(reinterpret_cast<uint8_t*>(buf.data()), buf.size(), got), Decoder::Result::More);
      ASSERT_EQ(buf.compare(0, got, plain, total, got), 0);
      total += got;
    }
    dec.reset();
    EXPECT_EQ(threadCount(), before) << stopAfter;
  }
}

// Through the engine: a member big enough for the threads, damaged in one
// block, is refused and leaves no file.
TEST(Bzip2Blocks, DamagedBigMemberLeavesNothing) {
  WorkDir wd;
  const std::string plain = textData(bz2::kParallelMinSize + 700000, 15);
  Made m{12, 0, bzip2At(plain, 1)};
  m.packed[m.packed.size() / 3] ^= 0x04;
  writeFile("in.zip", archiveOf(m, member(m, plain)));
  Recorder rec;
  ExtractRequest x;
  x.archive = "in.zip";
  EXPECT_EQ(runUnzip(x, rec), 0) << rec.messages();
  EXPECT_EQ(rec.of(ENGINE_ACT_SKIPPED).size(), 1u) << rec.messages();
  EXPECT_FALSE(fs::exists("data.txt"));
}

}  // namespace
