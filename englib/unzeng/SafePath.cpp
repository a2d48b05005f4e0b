#include "SafePath.h"

#include "Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace englib {

namespace {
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
} // namespace

bool splitMemberName(const std::string &name, MemberPath &out) {
  out = MemberPath{};
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::string s = slashes(name);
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

FolderWalker::FolderWalker() : root_(::open(".", O_DIRECTORY | O_RDONLY | O_CLOEXEC)) {}

FolderWalker::Result FolderWalker::open(const std::vector<std::string> &folders, bool create, int &dirFd,
                                        std::string &error) {
  std::string key;
  for (const auto &c : folders) key += c + "/";
  if (folders.empty()) {
    dirFd = root_.get();
    return Result::Ok;
  }
  if (cached_.valid() && key == cachedPath_) {
    dirFd = cached_.get();
    return Result::Ok;
  }
  cached_.close();
  Fd cur;
  int at = root_.get();
  for (const auto &c : folders) {
    int fd = ::openat(at, c.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(at, c.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot create folder " + key + ": " + errnoText(errno);
        return Result::Error;
      }
      fd = ::openat(at, c.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      int err = errno;
      struct stat st {};
      if (::fstatat(at, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        error = "path passes through a symbolic link: " + key;
        return Result::ThroughLink;
      }
      error = "cannot open folder " + key + ": " + errnoText(err);
      return Result::Error;
    }
    cur = Fd(fd);
    at = fd;
  }
  cached_ = std::move(cur);
  cachedPath_ = key;
  dirFd = cached_.get();
  return Result::Ok;
}

} // namespace englib
