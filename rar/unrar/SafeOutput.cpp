#include "SafeOutput.h"

#include "PathRules.h"
#include "unrar.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace unrar {

namespace {

std::string tempName(const std::string& leaf) {
  static std::atomic<unsigned> counter{0};
  char tail[48];
  std::snprintf(tail, sizeof tail, ".%d.%u.part", int(::getpid()), counter++);
  std::string base = leaf.size() > 150 ? leaf.substr(0, 150) : leaf;
  return "." + base + tail;
}

int createTemp(int dirFd, const std::string& leaf, OutputFile& out, std::string& tmp, int& fd) {
  (void)out;
  for (int i = 0; i < 100; ++i) {
    tmp = tempName(leaf);
    fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return ERAR_ECREATE;
  }
  return ERAR_ECREATE;
}

using pathrules::components;
using pathrules::MemberPath;

// The shared name rules; a name that names nothing (only "." parts) is
// refused too, so it never stands for the target folder itself.
bool splitName(const std::string& name, MemberPath& out) {
  return pathrules::splitMemberName(name, out) && !(out.folders.empty() && out.leaf.empty());
}

// A drive-relative target ("c:x") from a Windows archive is refused as well.
bool linkStaysInside(const std::string& target, size_t depth) {
  return !(target.size() >= 2 && target[1] == ':') && pathrules::linkTargetStaysInside(target, depth);
}

// Read once: the library writes many files and the mask does not change under it.
unsigned processUmask() {
  static const unsigned mask = pathrules::processUmask();
  return mask;
}

}  // namespace

// ---- OutputFile ----

OutputFile::~OutputFile() {
  discard();
}

namespace {
bool allZero(const char* p, size_t n) {
  static const char zeros[4096] = {};
  while (n) {
    size_t k = n < sizeof zeros ? n : sizeof zeros;
    if (std::memcmp(p, zeros, k) != 0) return false;
    p += k;
    n -= k;
  }
  return true;
}
}  // namespace

int OutputFile::write(const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  // Large blocks go out from where they are; small ones are gathered.
  if (buf_.empty() && n >= kPiece) {
    size_t whole = n - n % kPiece;
    if (int rc = put(p, whole)) return rc;
    p += whole;
    n -= whole;
  }
  while (n) {
    if (buf_.capacity() < kBuffer) buf_.reserve(kBuffer);
    size_t k = std::min(n, kBuffer - buf_.size());
    buf_.insert(buf_.end(), p, p + k);
    p += k;
    n -= k;
    if (buf_.size() == kBuffer) {
      if (int rc = put(buf_.data(), buf_.size())) return rc;
      buf_.clear();
    }
  }
  return 0;
}

int OutputFile::flush() {
  int rc = put(buf_.data(), buf_.size());
  buf_.clear();
  return rc;
}

int OutputFile::put(const char* p, size_t n) {
  // Runs of zeros become holes, as archivers make them.
  while (n) {
    size_t piece = std::min(n, kPiece);
    if (piece == kPiece && allZero(p, piece)) {
      if (::lseek(fd_, off_t(piece), SEEK_CUR) < 0) return ERAR_EWRITE;
    } else {
      for (size_t left = piece; left;) {
        ssize_t w = ::write(fd_, p + (piece - left), left);
        if (w < 0) {
          if (errno == EINTR) continue;
          return ERAR_EWRITE;
        }
        left -= size_t(w);
      }
    }
    size_ += piece;
    p += piece;
    n -= piece;
  }
  return 0;
}

int OutputFile::commit(unsigned mode, int64_t mtime, long mtimeNsec) {
  if (fd_ < 0) return ERAR_ECREATE;
  if (flush() != 0 || ::ftruncate(fd_, off_t(size_)) != 0) {
    discard();
    return ERAR_EWRITE;
  }
  ::fchmod(fd_, (mode & 0777) & ~processUmask());
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = time_t(mtime);
  ts[1].tv_nsec = mtime == kNoUnixTime ? UTIME_OMIT : mtimeNsec;
  ::futimens(fd_, ts);
  int rc = ::close(fd_) == 0 ? 0 : ERAR_EWRITE;
  fd_ = -1;
  if (rc == 0 && ::renameat(dirFd_, tmp_.c_str(), dirFd_, leaf_.c_str()) != 0) rc = ERAR_ECREATE;
  if (rc) ::unlinkat(dirFd_, tmp_.c_str(), 0);
  tmp_.clear();
  ::close(dirFd_);
  dirFd_ = -1;
  return rc;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  buf_.clear();
  if (dirFd_ >= 0) {
    if (!tmp_.empty()) ::unlinkat(dirFd_, tmp_.c_str(), 0);
    ::close(dirFd_);
  }
  dirFd_ = -1;
  tmp_.clear();
}

// ---- ExtractTarget ----

ExtractTarget::~ExtractTarget() {
  if (root_ >= 0) ::close(root_);
}

int ExtractTarget::openRoot(const std::string& destPath) {
  if (root_ >= 0) ::close(root_);
  std::string p = destPath.empty() ? "." : destPath;
  root_ = ::open(p.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (root_ < 0 && errno == ENOENT) {
    // Make the target folder itself (and its parents) as asked.
    std::string cur = p[0] == '/' ? "/" : "";
    for (const auto& c : components(p)) {
      cur += c;
      if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) break;
      cur += "/";
    }
    root_ = ::open(p.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  }
  if (root_ < 0) {
    error_ = "cannot open folder " + p + ": " + std::strerror(errno);
    return ERAR_ECREATE;
  }
  return 0;
}

int ExtractTarget::openFolders(const std::vector<std::string>& folders, bool create) {
  int at = ::dup(root_);
  if (at < 0) return -1;
  for (const auto& c : folders) {
    int fd = ::openat(at, c.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(at, c.c_str(), 0777) != 0 && errno != EEXIST) {
        error_ = "cannot create folder " + c + ": " + std::strerror(errno);
        ::close(at);
        return -1;
      }
      fd = ::openat(at, c.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      error_ = (errno == ELOOP || errno == ENOTDIR) ? "path passes through a symbolic link or file: " + c
                                                     : "cannot open folder " + c + ": " + std::strerror(errno);
      ::close(at);
      return -1;
    }
    ::close(at);
    at = fd;
  }
  return at;
}

int ExtractTarget::createFile(const std::string& name, OutputFile& out) {
  out.discard();
  MemberPath mp;
  if (!splitName(name, mp) || mp.leaf.empty()) {
    error_ = "unsafe name refused: " + name;
    return ERAR_ECREATE;
  }
  int dir = openFolders(mp.folders, true);
  if (dir < 0) return ERAR_ECREATE;
  out.dirFd_ = dir;
  out.leaf_ = mp.leaf;
  if (createTemp(dir, mp.leaf, out, out.tmp_, out.fd_)) {
    error_ = "cannot create " + name + ": " + std::strerror(errno);
    out.discard();
    return ERAR_ECREATE;
  }
  return 0;
}

int ExtractTarget::createAt(const std::string& fullPath, OutputFile& out) {
  out.discard();
  size_t slash = fullPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : fullPath.substr(0, slash);
  std::string leaf = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return ERAR_ECREATE;
  int dfd = ::open(dir.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (dfd < 0) return ERAR_ECREATE;
  out.dirFd_ = dfd;
  out.leaf_ = leaf;
  if (createTemp(dfd, leaf, out, out.tmp_, out.fd_)) {
    out.discard();
    return ERAR_ECREATE;
  }
  return 0;
}

int ExtractTarget::makeFolder(const std::string& name, unsigned mode, int64_t mtime) {
  MemberPath mp;
  if (!splitName(name, mp)) {
    error_ = "unsafe name refused: " + name;
    return ERAR_ECREATE;
  }
  if (!mp.leaf.empty()) mp.folders.push_back(mp.leaf);
  int fd = openFolders(mp.folders, true);
  if (fd < 0) return ERAR_ECREATE;
  ::fchmod(fd, (mode & 0777 ? mode & 0777 : 0755) & ~processUmask());
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = time_t(mtime);
  ts[1].tv_nsec = mtime == kNoUnixTime ? UTIME_OMIT : 0;
  ::futimens(fd, ts);
  ::close(fd);
  return 0;
}

int ExtractTarget::makeSymlink(const std::string& name, const std::string& target) {
  MemberPath mp;
  if (!splitName(name, mp) || mp.leaf.empty()) {
    error_ = "unsafe name refused: " + name;
    return ERAR_ECREATE;
  }
  if (!linkStaysInside(target, mp.folders.size())) {
    error_ = "symbolic link pointing outside the target folder refused: " + name + " -> " + target;
    return ERAR_ECREATE;
  }
  int dir = openFolders(mp.folders, true);
  if (dir < 0) return ERAR_ECREATE;
  int rc = ERAR_ECREATE;
  for (int i = 0; i < 100; ++i) {
    std::string tmp = tempName(mp.leaf);
    if (::symlinkat(target.c_str(), dir, tmp.c_str()) == 0) {
      if (::renameat(dir, tmp.c_str(), dir, mp.leaf.c_str()) == 0)
        rc = 0;
      else
        ::unlinkat(dir, tmp.c_str(), 0);
      break;
    }
    if (errno != EEXIST) break;
  }
  if (rc) error_ = "cannot create link " + name + ": " + std::strerror(errno);
  ::close(dir);
  return rc;
}

int ExtractTarget::makeHardlink(const std::string& name, const std::string& targetMember) {
  MemberPath mp, tp;
  if (!splitName(name, mp) || mp.leaf.empty() || !splitName(targetMember, tp) || tp.leaf.empty()) {
    error_ = "unsafe link refused: " + name + " -> " + targetMember;
    return ERAR_ECREATE;
  }
  int tdir = openFolders(tp.folders, false);
  if (tdir < 0) return ERAR_ECREATE;
  int dir = openFolders(mp.folders, true);
  if (dir < 0) {
    ::close(tdir);
    return ERAR_ECREATE;
  }
  struct stat st {};
  int rc = ERAR_ECREATE;
  if (::fstatat(tdir, tp.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    std::string tmp = tempName(mp.leaf);
    if (::linkat(tdir, tp.leaf.c_str(), dir, tmp.c_str(), 0) == 0) {
      if (::renameat(dir, tmp.c_str(), dir, mp.leaf.c_str()) == 0)
        rc = 0;
      else
        ::unlinkat(dir, tmp.c_str(), 0);
    }
  }
  if (rc) error_ = "cannot create link " + name + " -> " + targetMember;
  ::close(tdir);
  ::close(dir);
  return rc;
}

}  // namespace unrar
