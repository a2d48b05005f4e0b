/*
 * Forms volume names from the path of one volume by string work on its tail alone, with no file
 * access. partDigits decides which naming a path uses; firstVolume and nextVolume then either
 * rewrite the ".partN" number or step the three-character old extension, keeping its letter case.
 */
#include "VolumeNames.h"

#include <cctype>

namespace unrar::volumes {

namespace {

// tail must be lowercase, since only the path's bytes are lowered; at is set even when the
// comparison then fails.
bool endsWithNoCase(const std::string& s, const char* tail, size_t& at) {
  size_t n = std::char_traits<char>::length(tail);
  if (s.size() < n) return false;
  at = s.size() - n;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != tail[i]) return false;
  return true;
}

// Locates the digits of ".partN.rar": [begin, end) in path.
bool partDigits(const std::string& path, size_t& begin, size_t& end) {
  size_t ext;
  if (!endsWithNoCase(path, ".rar", ext)) return false;
  end = ext;
  begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(path[begin - 1]))) --begin;
  // Needs at least one digit with five bytes before them: "v.part3.rar" gives digits [6, 7) and
  // checks ".part" at [1, 6).
  if (begin == end || begin < 5) return false;
  std::string part = path.substr(begin - 5, 5);
  for (auto& c : part) c = char(std::tolower(static_cast<unsigned char>(c)));
  return part == ".part";
}

// Adds one to the decimal number in [begin, end), keeping its width.
std::string increment(const std::string& path, size_t begin, size_t end) {
  // Carries from the right: "part09" becomes "part10"; when every digit was 9 all are now 0 and a
  // leading 1 widens the number, "part99" to "part100".
  std::string s = path;
  size_t i = end;
  while (i > begin) {
    --i;
    if (s[i] != '9') {
      ++s[i];
      return s;
    }
    s[i] = '0';
  }
  return s.substr(0, begin) + "1" + s.substr(begin);
}

}  // namespace

bool newNaming(const std::string& path) {
  size_t b, e;
  return partDigits(path, b, e);
}

std::string firstVolume(const std::string& path) {
  size_t b, e;
  if (partDigits(path, b, e)) {
    // Keeps the width and ends in 1: "a.part07.rar" gives "a.part01.rar".
    std::string digits(e - b, '0');
    digits.back() = '1';
    return path.substr(0, b) + digits + path.substr(e);
  }
  // Old naming: .r00 / .s01 ... go back to .rar (keeping the letter case).
  if (path.size() >= 4 && path[path.size() - 4] == '.') {
    char l = path[path.size() - 3];
    char d1 = path[path.size() - 2], d2 = path[path.size() - 1];
    if (std::isalpha(static_cast<unsigned char>(l)) && std::isdigit(static_cast<unsigned char>(d1)) &&
        std::isdigit(static_cast<unsigned char>(d2))) {
      // "x.r05" gives "x.rar" and "x.S12" gives "x.RAR"; "x.rar" itself fails the digit test and
      // is returned unchanged.
      bool upper = std::isupper(static_cast<unsigned char>(l));
      return path.substr(0, path.size() - 3) + (upper ? "RAR" : "rar");
    }
  }
  return path;
}

std::string nextVolume(const std::string& path) {
  size_t b, e;
  if (partDigits(path, b, e)) return increment(path, b, e);
  size_t ext;
  if (endsWithNoCase(path, ".rar", ext)) {
    bool upper = std::isupper(static_cast<unsigned char>(path[ext + 1]));
    return path.substr(0, ext) + (upper ? ".R00" : ".r00");
  }
  if (path.size() >= 4 && path[path.size() - 4] == '.') {
    std::string s = path;
    char& l = s[s.size() - 3];
    char& d1 = s[s.size() - 2];
    char& d2 = s[s.size() - 1];
    if (!std::isalpha(static_cast<unsigned char>(l)) || !std::isdigit(static_cast<unsigned char>(d1)) ||
        !std::isdigit(static_cast<unsigned char>(d2)))
      return {};
    // Counts like a number whose top digit is a letter: ".r09" to ".r10", ".r99" to ".s00"; after
    // ".z99" no name is left, so empty is returned.
    if (d2 != '9') {
      ++d2;
    } else if (d1 != '9') {
      d2 = '0';
      ++d1;
    } else {
      if (l == 'z' || l == 'Z') return {};
      d1 = d2 = '0';
      ++l;
    }
    return s;
  }
  return {};
}

}  // namespace unrar::volumes
