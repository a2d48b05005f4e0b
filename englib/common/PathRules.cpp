#include "PathRules.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pathrules {

std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string c = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!c.empty() && c != ".") out.push_back(c);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

bool splitMemberName(const std::string &name, MemberPath &out, bool backslashSeparates) {
  if (!backslashSeparates) {
    // Safe only if it would be safe with "\" read as a separator too, so a
    // copy of the files on a system that reads it so stays safe as well.
    if (!splitMemberName(name, out, true)) return false;
    out = MemberPath{};
    std::vector<std::string> parts = components(name);
    if (name.back() != '/' && !parts.empty()) {
      out.leaf = parts.back();
      parts.pop_back();
    }
    out.folders = std::move(parts);
    return true;
  }
  out = MemberPath{};
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::string s = name;
  for (char &c : s)
    if (c == '\\') c = '/';
  if (s[0] == '/') return false;
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
  std::vector<std::string> parts = components(s);
  for (const auto &c : parts)
    if (c == "..") return false;
  bool isDir = s.back() == '/';
  if (!isDir && !parts.empty()) {
    out.leaf = parts.back();
    parts.pop_back();
  }
  out.folders = std::move(parts);
  return true;
}

bool linkTargetStaysInside(const std::string &target, size_t depth) {
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos ||
      target.find('\\') != std::string::npos)
    return false;
  size_t ups = 0;
  bool descended = false;
  for (const auto &c : components(target)) {
    if (c == "..") {
      if (descended) return false;
      ++ups;
    } else {
      descended = true;
    }
  }
  return ups <= depth;
}

mode_t processUmask() {
  constexpr mode_t fallback = 022;
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallback;
  char buf[4096];
  size_t n = 0;
  while (n < sizeof buf - 1) {
    ssize_t r = ::read(fd, buf + n, sizeof buf - 1 - n);
    if (r <= 0) break;
    n += size_t(r);
  }
  ::close(fd);
  if (n == 0) return fallback;
  buf[n] = '\0';
  const char *p = std::strstr(buf, "\nUmask:");
  if (!p) return fallback;
  p += 8;
  while (*p == ' ' || *p == '\t') ++p;
  mode_t v = 0;
  bool any = false;
  for (; *p >= '0' && *p <= '7'; ++p, any = true) v = mode_t(v * 8 + mode_t(*p - '0'));
  return any ? mode_t(v & 0777) : fallback;
}

} // namespace pathrules
