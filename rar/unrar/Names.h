#pragma once
// Member names: RAR 4 name encodings to UTF-8, UTF-8 to and from wide
// characters, and cutting a name to a fixed field at a character boundary.
#include <cstddef>
#include <string>

namespace unrar::names {

// A RAR 1.5-4.x stored name: with the Unicode flag either UTF-8 or an 8-bit
// name, a zero byte and the packed UTF-16 form; without it 8-bit text.
// Backslashes become slashes.
std::string fromRar4(const std::string& raw, bool unicodeFlag);
std::string backslashes(std::string s);
// Invalid sequences are read as Latin-1 bytes.
std::string validUtf8(const std::string& s);
std::wstring toWide(const std::string& utf8);
std::string fromWide(const wchar_t* w);
// Copies s into dst[size] (zero-terminated), cut at a character boundary.
void copyCut(char* dst, size_t size, const std::string& s);
void copyCutWide(wchar_t* dst, size_t size, const std::wstring& s);

}  // namespace unrar::names
