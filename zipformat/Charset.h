#pragma once
// Conversion of bytes between character sets through iconv. No Qt: the
// directory reader of the engine libraries uses it as the component does.
// Defined here in full so that every build of a user (the component, the
// libraries, their sanitizer and fuzz builds) gets it without one more
// source file to list.
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace zipformat {

// `in` converted from the iconv character set `from` to `to`. A byte iconv
// cannot take (undefined in `from`, without a form in `to`, or a sequence
// cut short at the end) becomes "_" and the conversion goes on, so that no
// name is ever lost entirely. Nothing when iconv does not know one of the
// two sets.
inline std::optional<std::string> convertCharset(std::string_view in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  auto grow = [&](size_t newSize) {
    const size_t used = size_t(dst - out.data());
    out.resize(newSize);
    dst = out.data() + used;
    dstLeft = out.size() - used;
  };
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      grow(out.size() * 2);
      continue;
    }
    if (dstLeft < 1) grow(out.size() + 16);
    *dst++ = '_';
    --dstLeft;
    ++src;
    --srcLeft;
  }
  iconv_close(cd);
  out.resize(size_t(dst - out.data()));
  return out;
}

}  // namespace zipformat
