/*
 * Converts archive names to UTF-8 and between UTF-8 and wide strings. Every decoder goes through
 * seqLen, which accepts only well-formed, shortest-form sequences and no surrogates; appendUtf8 is
 * the one encoder. A byte that starts no valid sequence is taken as the code point of the same
 * value, so any input gives valid UTF-8 without failing. The copy helpers cut to a fixed buffer
 * and always end it with a zero.
 */
#include "Names.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace unrar::names {

namespace {

void appendUtf8(std::string& out, uint32_t c) {
  // Out-of-range values and lone surrogates become U+FFFD, so the output is always valid UTF-8.
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xc0 | (c >> 6));
    out += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += char(0xe0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3f));
    out += char(0x80 | (c & 0x3f));
  } else {
    out += char(0xf0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3f));
    out += char(0x80 | ((c >> 6) & 0x3f));
    out += char(0x80 | (c & 0x3f));
  }
}

// Length of the valid UTF-8 sequence at s[i], 0 when invalid.
size_t seqLen(const std::string& s, size_t i, uint32_t* cp = nullptr) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n;
  uint32_t v;
  if (c < 0x80) {
    if (cp) *cp = c;
    return 1;
  } else if ((c & 0xe0) == 0xc0) {
    n = 2;
    v = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3;
    v = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3f);
  }
  // Rejects overlong forms, e.g. 0xc0 0x80 decodes to 0, below the two-byte minimum 0x80.
  static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < minimum[n] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  if (cp) *cp = v;
  return n;
}

}  // namespace

std::string validUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = seqLen(s, i);
    if (n) {
      out.append(s, i, n);
      i += n;
    } else {
      // An invalid byte is read as Latin-1: a lone 0xe9 becomes 0xc3 0xa9.
      appendUtf8(out, static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

std::string backslashes(std::string s) {
  for (auto& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string fromRar4(const std::string& raw, bool unicodeFlag) {
  size_t zero = raw.find('\0');
  // Without the flag, or with no zero byte, only the bytes before the first zero count as the
  // name.
  if (!unicodeFlag || zero == std::string::npos) return backslashes(validUtf8(raw.substr(0, zero)));
  const std::string ascii = raw.substr(0, zero);
  const auto* enc = reinterpret_cast<const uint8_t*>(raw.data()) + zero + 1;
  size_t encSize = raw.size() - zero - 1;
  std::vector<uint32_t> units;
  size_t at = 0;
  // The first packed byte is the high byte used by ops 1 and 3.
  uint32_t high = encSize ? enc[at++] : 0;
  unsigned flags = 0, flagBits = 0;
  // Each flags byte holds four 2-bit ops, taken from the top bits down; the unit count is capped
  // at 65536.
  while (at < encSize && units.size() < 65536) {
    if (flagBits == 0) {
      flags = enc[at++];
      flagBits = 8;
      // A flags byte with nothing after it ends the name.
      if (at >= encSize) break;
    }
    switch (flags >> 6) {
      case 0: units.push_back(enc[at++]); break;
      case 1: units.push_back(enc[at++] + (high << 8)); break;
      case 2:
        // Op 2 needs two bytes, little-endian; if they are not there, decoding stops.
        if (at + 1 >= encSize) {
          at = encSize;
          break;
        }
        units.push_back(enc[at] | (uint32_t(enc[at + 1]) << 8));
        at += 2;
        break;
      case 3: {
        unsigned length = enc[at++];
        // Op 3 copies a run from the name's first part; e.g. 0x81 with a correction byte gives 3
        // units, each byte plus the correction, with the high byte above it. Without the top bit,
        // 0x05 copies 7 bytes as they are.
        if (length & 0x80) {
          if (at >= encSize) break;
          uint8_t correction = enc[at++];
          for (length = (length & 0x7f) + 2; length > 0 && units.size() < ascii.size(); --length)
            units.push_back(((static_cast<uint8_t>(ascii[units.size()]) + correction) & 0xff) + (high << 8));
        } else {
          for (length += 2; length > 0 && units.size() < ascii.size(); --length)
            units.push_back(static_cast<uint8_t>(ascii[units.size()]));
        }
        break;
      }
    }
    flags = (flags << 2) & 0xff;
    flagBits -= 2;
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    // Surrogate pairs join, e.g. 0xd83d, 0xde00 give 0x1f600.
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
      ++i;
    }
    // A zero unit ends the name.
    if (c == 0) break;
    appendUtf8(out, c);
  }
  return backslashes(out);
}

std::wstring toWide(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    size_t n = seqLen(utf8, i, &cp);
    if (!n) {
      cp = static_cast<unsigned char>(utf8[i]);
      n = 1;
    }
    // Each code point becomes one wchar_t.
    out += wchar_t(cp);
    i += n;
  }
  return out;
}

std::string fromWide(const wchar_t* w) {
  std::string out;
  if (!w) return out;
  for (; *w; ++w) appendUtf8(out, uint32_t(*w));
  return out;
}

void copyCut(char* dst, size_t size, const std::string& s) {
  if (!size) return;
  size_t n = 0;
  while (n < s.size()) {
    size_t k = seqLen(s, n);
    if (!k) k = 1;
    // Cuts only between whole sequences, leaving one byte for the terminating zero.
    if (n + k > size - 1) break;
    n += k;
  }
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

void copyCutWide(wchar_t* dst, size_t size, const std::wstring& s) {
  if (!size) return;
  size_t n = std::min(s.size(), size - 1);
  std::wmemcpy(dst, s.data(), n);
  dst[n] = 0;
}

}  // namespace unrar::names
