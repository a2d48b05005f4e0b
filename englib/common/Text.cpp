/*
 * Byte-level text checks and conversions shared by both libraries, the bounded copy into fixed
 * callback records and the length check of passwords.
 */
#include "Text.h"

#include "EngineLib.h"

#include <cstring>

namespace englib {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a stray
    // continuation byte or 0xF8 and above gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (len == 2 && c < 0xC2) return false;
    i += len;
  }
  return true;
}

void copyText(char* dst, size_t capacity, std::string_view s) {
  if (capacity == 0) return;
  size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
  if (n < s.size())
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}

std::string slashes(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

std::string lowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

std::string errnoText(int err) {
  char buf[256];
  return std::string(strerror_r(err, buf, sizeof buf));
}

bool takePassword(const char* password, std::string& out, std::string& error) {
  // Reading at most one byte past the limit tells an overlong password from one of exactly
  // ENGINE_PASSWORD_MAX bytes.
  const size_t n = strnlen(password, ENGINE_PASSWORD_MAX + 1);
  if (n > ENGINE_PASSWORD_MAX) {
    error = "the password is longer than " + std::to_string(ENGINE_PASSWORD_MAX) + " bytes";
    return false;
  }
  out.assign(password, n);
  return true;
}

}  // namespace englib
