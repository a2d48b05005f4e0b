/*
 * Turns a byte string into streams of the three oldest ZIP methods: a growing-width LZW coder with
 * partial clears, a sliding-window coder whose output is recoded through per-byte follower sets,
 * and a sliding-window coder with fixed prefix-code trees. All three write through BitWriter,
 * which packs fields least significant bit first, and the two window coders share longestMatch, a
 * brute-force search of the preceding window. Each function builds its own tables, so calls share
 * no state.
 */
#include "OldEncoders.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

namespace methodtest {

namespace {

// Fills each byte from bit 0 upward: bit i of v goes to the next free position, so put(0x48, 9)
// then put(0x69, 9) starts the output with bytes 0x48 and 0xD2.
class BitWriter {
 public:
  void put(uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      acc_ |= ((v >> i) & 1u) << count_;
      if (++count_ == 8) flushByte();
    }
  }
  // A partial last byte is written with zero high bits.
  std::string finish() {
    if (count_) flushByte();
    return out_;
  }

 private:
  void flushByte() {
    out_.push_back(char(acc_));
    acc_ = 0;
    count_ = 0;
  }
  std::string out_;
  uint32_t acc_ = 0;
  unsigned count_ = 0;
};

// Longest earlier match of data at pos within window bytes (naive search).
void longestMatch(const std::string& d, size_t pos, size_t window, size_t maxLen, size_t& bestLen, size_t& bestDist) {
  bestLen = 0;
  bestDist = 0;
  // The window is clamped at the start of the data.
  size_t from = pos > window ? pos - window : 0;
  for (size_t s = from; s < pos; ++s) {
    size_t l = 0;
    while (l < maxLen && pos + l < d.size() && d[s + l] == d[pos + l]) ++l;
    // Since s rises, an equal length met later has a smaller distance and replaces the earlier
    // one. Matches may run past pos, so a run of 'a' is found at distance 1.
    if (l > bestLen || (l == bestLen && l > 0 && pos - s < bestDist)) {
      bestLen = l;
      bestDist = pos - s;
    }
  }
}

}  // namespace

std::string shrink(const std::string& data) {
  // Codes 0-255 are literals and 256 is the control code: 256 then 1 widens codes, 256 then 2 is a
  // partial clear; 8192 caps codes at 13 bits.
  constexpr unsigned kCodes = 8192;
  constexpr int kFree = -1;
  std::vector<int> parent(kCodes, kFree);
  std::unordered_map<uint32_t, unsigned> child;  // parent << 8 | byte
  std::vector<uint8_t> value(kCodes);
  BitWriter w;
  // lastFree of 256 makes 257 the first new code.
  unsigned width = 9, lastFree = 256;
  // Widens before a code that does not fit: code 512 at width 9 is sent as 256, 1 in 9 bits, then
  // 512 in 10 bits.
  auto emit = [&](unsigned code) {
    while (code >= (1u << width)) {
      w.put(256, width);
      w.put(1, width);
      ++width;
    }
    w.put(code, width);
  };
  // Returns kCodes when no slot from lastFree + 1 upward is free.
  auto freeSlot = [&] {
    unsigned s = lastFree + 1;
    while (s < kCodes && parent[s] != kFree) ++s;
    return s;
  };
  // Frees every code above 256 that is no other code's parent, drops its child key so lookups stop
  // reaching it, and restarts slot search at 257.
  auto partialClear = [&] {
    std::vector<bool> hasChild(kCodes);
    for (unsigned c = 257; c < kCodes; ++c)
      if (parent[c] > 256) hasChild[parent[c]] = true;
    for (unsigned c = 257; c < kCodes; ++c)
      if (parent[c] != kFree && !hasChild[c]) {
        child.erase(uint32_t(parent[c]) << 8 | value[c]);
        parent[c] = kFree;
      }
    lastFree = 256;
  };
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size(), pos = 0;
  int old = -1;
  std::vector<bool> usable(kCodes, true);  // an entry whose parent was freed is never used
  while (pos < n) {
    // The entry is added one step late: previous code plus the first byte of the string about to
    // be read.
    if (old >= 0) {
      unsigned slot = freeSlot();
      if (slot < kCodes) {
        parent[slot] = old;
        value[slot] = d[pos];
        lastFree = slot;
        // After a clear, old may be a freed leaf; an entry built on it takes the slot but stays
        // out of child, so it is never emitted.
        usable[slot] = old < 256 || (parent[old] != kFree && usable[old]);
        if (usable[slot]) child[uint32_t(old) << 8 | d[pos]] = slot;
      }
    }
    unsigned cur = d[pos++];
    for (;;) {
      if (pos >= n) break;
      auto it = child.find(uint32_t(cur) << 8 | d[pos]);
      if (it == child.end()) break;
      cur = it->second;
      ++pos;
    }
    emit(cur);
    old = int(cur);
    // Clearing only while input remains keeps the stream from ending on a clear.
    if (freeSlot() >= kCodes && pos < n) {
      w.put(256, width);
      w.put(2, width);
      partialClear();
    }
  }
  return w.finish();
}

std::string reduce(const std::string& data, int factor) {
  // Low bits of the length byte: 0x7F for factor 1, 0x0F for factor 4.
  const unsigned mask = 0xFFu >> factor;
  // 512 bytes for factor 1 up to 4096 for factor 4, so (dist - 1) >> 8 fits the factor high bits
  // of v.
  const size_t window = size_t(256) << factor;
  std::string mid;  // the byte stream before the follower sets
  for (size_t pos = 0; pos < data.size();) {
    size_t len = 0, dist = 0;
    longestMatch(data, pos, window, mask + 258, len, dist);
    // Factor 2, distance 300, length 10: (299 >> 8) << 6 = 64, plus 7, gives 71.
    unsigned v = len >= 3 ? unsigned(((dist - 1) >> 8) << (8 - factor)) | unsigned(std::min<size_t>(len - 3, mask)) : 0;
    // A zero v after 144 marks a literal 144, so a match whose v would be zero goes out as
    // literals.
    if (len >= 4 && v != 0) {
      mid.push_back(char(144));
      mid.push_back(char(v));
      // A saturated length field takes an extra byte: factor 4, length 30 gives field 15 and extra
      // byte 12.
      if (len - 3 >= mask) mid.push_back(char(len - 3 - mask));
      mid.push_back(char((dist - 1) & 0xFF));
      pos += len;
      continue;
    }
    mid.push_back(data[pos]);
    if (uint8_t(data[pos]) == 144) mid.push_back(0);
    ++pos;
  }
  // Up to six most frequent followers of each byte.
  std::vector<std::map<uint8_t, int>> seen(256);
  // The first byte's context is 0, as in the decoding loop below.
  uint8_t last = 0;
  for (char c : mid) {
    ++seen[last][uint8_t(c)];
    last = uint8_t(c);
  }
  std::vector<std::vector<uint8_t>> sets(256);
  for (int j = 0; j < 256; ++j) {
    std::vector<std::pair<int, uint8_t>> byCount;
    for (auto [b, n] : seen[j]) byCount.push_back({-n, b});
    // Negated counts sort the most frequent first, ties by the smaller byte.
    std::sort(byCount.begin(), byCount.end());
    for (size_t i = 0; i < byCount.size() && i < 6; ++i) sets[j].push_back(byCount[i].second);
  }
  BitWriter w;
  // Sets go out from byte 255 down to 0, each as a 6-bit size and its 8-bit members.
  for (int j = 255; j >= 0; --j) {
    w.put(unsigned(sets[j].size()), 6);
    for (uint8_t b : sets[j]) w.put(b, 8);
  }
  last = 0;
  for (char ch : mid) {
    uint8_t c = uint8_t(ch);
    const auto& set = sets[last];
    // An empty set sends the byte plain, with no flag bit.
    if (set.empty()) {
      w.put(c, 8);
    } else {
      auto it = std::find(set.begin(), set.end(), c);
      if (it == set.end()) {
        w.put(1, 1);
        w.put(c, 8);
      } else {
        // Index width is at least 1: sizes 1-2 take 1 bit, 3-4 take 2, 5-6 take 3.
        unsigned bits = 1;
        while ((1u << bits) < set.size()) ++bits;
        w.put(0, 1);
        w.put(unsigned(it - set.begin()), bits);
      }
    }
    last = c;
  }
  return w.finish();
}

std::string implode(const std::string& data, uint16_t flags) {
  // Flag value 2 selects 7 low distance bits and an 8 KiB window; value 4 adds the literal tree
  // and raises the minimum length to 3.
  const bool big = flags & 2, literalTree = flags & 4;
  const unsigned lowBits = big ? 7 : 6, minLen = literalTree ? 3 : 2;
  // Uneven code lengths, so the order of the codes matters: 4 of 3 bits,
  // one of 5, one of 6, 58 of 7 (a complete code).
  std::vector<uint8_t> small(64, 7);
  for (int i = 0; i < 4; ++i) small[i] = 3;
  small[4] = 5;
  small[5] = 6;
  std::vector<uint8_t> lit(256, 8);
  // Canonical codes, shorter lengths first and index order within a length: for small, symbols 0-3
  // get 0-3, symbol 4 gets 16, symbol 5 gets 34, symbols 6-63 get 70-127.
  auto codes = [](const std::vector<uint8_t>& lengths) {
    std::vector<uint32_t> code(lengths.size());
    uint32_t c = 0;
    for (unsigned len = 1; len <= 16; ++len) {
      for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] == len) code[s] = c++;
      c <<= 1;
    }
    return code;
  };
  auto litCodes = codes(lit), smallCodes = codes(small);
  BitWriter w;
  // Each byte holds run - 1 in its high nibble and length - 1 in its low one, runs up to 16, after
  // a byte count minus one: small becomes 6, then 0x32 0x04 0x05 0xF6 0xF6 0xF6 0x96.
  auto tree = [&](const std::vector<uint8_t>& lengths) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < lengths.size();) {
      size_t run = 1;
      while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 16) ++run;
      bytes.push_back(uint8_t(((run - 1) << 4) | (lengths[i] - 1)));
      i += run;
    }
    w.put(unsigned(bytes.size() - 1), 8);
    for (uint8_t b : bytes) w.put(b, 8);
  };
  auto symbol = [&](uint32_t code, unsigned len) {
    // Codes go out most significant bit first, every bit inverted.
    for (int i = int(len) - 1; i >= 0; --i) w.put(((code >> i) & 1) ^ 1, 1);
  };
  if (literalTree) tree(lit);
  tree(small);
  tree(small);
  // 4096 or 8192 bytes, so (dist - 1) >> lowBits stays within the 64 small symbols.
  const size_t window = size_t(1) << (lowBits + 6);
  for (size_t pos = 0; pos < data.size();) {
    size_t len = 0, dist = 0;
    longestMatch(data, pos, window, minLen + 63 + 255, len, dist);
    if (len >= minLen) {
      w.put(0, 1);
      w.put(unsigned(dist - 1) & ((1u << lowBits) - 1), lowBits);
      unsigned high = unsigned(dist - 1) >> lowBits;
      symbol(smallCodes[high], small[high]);
      unsigned l = unsigned(len - minLen);
      // Symbol 63 takes an extra byte: minimum 2, length 100 gives l = 98, symbol 63, byte 35.
      unsigned s = std::min(l, 63u);
      symbol(smallCodes[s], small[s]);
      if (s == 63) w.put(l - 63, 8);
      pos += len;
      continue;
    }
    uint8_t c = uint8_t(data[pos++]);
    w.put(1, 1);
    if (literalTree) symbol(litCodes[c], 8);
    else w.put(c, 8);
  }
  return w.finish();
}

}  // namespace methodtest
