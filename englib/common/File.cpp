#include "File.h"

#include "Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace englib {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

bool Fd::close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  fd_ = -1;
  return r == 0;
}

int openScannedFile(const std::string& path, bool followLink) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  Fd fd(::open(path.c_str(), flags));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

namespace {

// The test hook of File.h: a fault at a byte count of everything written.
struct Fault {
  enum Kind { None, Kill, NoSpace } kind = None;
  uint64_t at = 0;
};

const Fault& fault() {
  static const Fault f = [] {
    Fault r;
    const char* v = std::getenv("TOVRIK_IO_FAULT");
    if (!v) return r;
    std::string s(v);
    size_t colon = s.find(':');
    if (colon == std::string::npos) return r;
    std::string kind = s.substr(0, colon);
    r.at = std::strtoull(s.c_str() + colon + 1, nullptr, 10);
    r.kind = kind == "kill" ? Fault::Kill : kind == "nospace" ? Fault::NoSpace : Fault::None;
    return r;
  }();
  return f;
}

std::atomic<uint64_t> bytesWritten{0};

// How many of len bytes may go out now: len without a fault; up to the
// fault's byte; 0 (errno ENOSPC) at it, or the process is killed there.
size_t allowance(size_t len) {
  const Fault& f = fault();
  if (f.kind == Fault::None) return len;
  uint64_t done = bytesWritten.load();
  if (done >= f.at) {
    if (f.kind == Fault::Kill) ::raise(SIGKILL);
    errno = ENOSPC;
    return 0;
  }
  return size_t(std::min<uint64_t>(len, f.at - done));
}

void counted(ssize_t n) {
  if (n > 0 && fault().kind != Fault::None) bytesWritten += uint64_t(n);
}

// write or pwrite (offset >= 0) through the hook.
ssize_t hookedWrite(int fd, const char* p, size_t len, off_t offset) {
  size_t n = allowance(len);
  if (n == 0) return -1;
  ssize_t r = offset < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, offset);
  counted(r);
  return r;
}

// Repeats a transfer (op(done) moves bytes from position done on) until
// len bytes are moved; a transfer of nothing fails with errno zeroErrno.
template <typename Op>
bool transferAll(size_t len, int zeroErrno, Op op) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = op(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = zeroErrno;
      return false;
    }
    done += size_t(n);
  }
  return true;
}
}  // namespace

bool writeAll(int fd, const void* data, size_t len) {
  auto p = static_cast<const char*>(data);
  return transferAll(len, ENOSPC, [&](size_t done) { return hookedWrite(fd, p + done, len - done, -1); });
}

bool pwriteAll(int fd, const void* data, size_t len, uint64_t offset) {
  auto p = static_cast<const char*>(data);
  return transferAll(len, ENOSPC,
                     [&](size_t done) { return hookedWrite(fd, p + done, len - done, off_t(offset + done)); });
}

bool preadAll(int fd, void* data, size_t len, uint64_t offset) {
  auto p = static_cast<char*>(data);
  return transferAll(len, 0, [&](size_t done) { return ::pread(fd, p + done, len - done, off_t(offset + done)); });
}

ssize_t readUpTo(int fd, void* data, size_t len) {
  auto p = static_cast<char*>(data);
  size_t got = 0;
  while (got < len) {
    ssize_t n = ::read(fd, p + got, len - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

bool copyRange(int in, uint64_t inOffset, int out, uint64_t len) {
  loff_t off = loff_t(inOffset);
  while (len > 0) {
    size_t chunk = allowance(len > (1u << 30) ? (1u << 30) : size_t(len));
    if (chunk == 0) return false;
    ssize_t n = ::copy_file_range(in, &off, out, nullptr, chunk, 0);
    counted(n);
    if (n > 0) {
      len -= uint64_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      errno = 0;
      return false;  // the source ended early
    }
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    // No in-kernel copy between these files: copy through a buffer.
    std::vector<char> buf(1 << 20);
    while (len > 0) {
      size_t c = len > buf.size() ? buf.size() : size_t(len);
      if (!preadAll(in, buf.data(), c, uint64_t(off)) || !writeAll(out, buf.data(), c)) return false;
      off += loff_t(c);
      len -= c;
    }
  }
  return true;
}

std::string dirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TempFile::~TempFile() { discard(); }

namespace {
// Flushes a folder, so that a rename in it survives a power cut.
void syncFolder(const std::string& folder) {
  Fd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.valid()) ::fsync(d.get());
}

std::string withSlash(const std::string& folder) {
  std::string f = folder.empty() ? "." : folder;
  if (f.back() != '/') f += '/';
  return f;
}
}  // namespace

bool TempFile::create(const std::string& folder) {
  discard();
  std::string dir = withSlash(folder);
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fd_ = Fd(fd);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  // No unnamed files on this file system: a named one stands in.
  std::string tmpl = dir + "zipXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = Fd(fd);
  path_ = name.data();
  return true;
}

void TempFile::discard() {
  fd_.close();
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

// Links the unnamed file to a new name "zipXXXXXX" in folder (path_ then
// holds it, so that a failure later removes it again).
bool TempFile::nameIt(const std::string& folder, std::string& name) {
  static std::atomic<unsigned> counter{0};
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned v = unsigned(::getpid()) * 2654435761u + counter++ * 40503u + unsigned(attempt);
    char tag[8];
    for (int i = 0; i < 6; ++i, v /= 36) tag[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    tag[6] = '\0';
    name = withSlash(folder) + "zip" + tag;
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(fd_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
      path_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool TempFile::commit(const std::string& target, mode_t mode, std::string& error) {
  // The file replaced keeps its owner and group (as far as we may give
  // them away); the mode is set after, as a change of owner clears set-ID bits.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
    if (::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) (void)::fchown(fd_.get(), uid_t(-1), old.st_gid);
  // The data must be on the disk before the rename can replace the old
  // file.
  ::fchmod(fd_.get(), mode);
  std::string shown = path_.empty() ? "the new archive" : path_;
  if (::fdatasync(fd_.get()) != 0 && errno != EINVAL) {
    error = "cannot write " + shown + ": " + errnoText(errno);
    return false;
  }
  const std::string folder = dirName(target);
  if (path_.empty()) {
    std::string name;
    if (!nameIt(folder, name)) {
      if (errno == EXDEV) return commitElsewhere(target, mode, error);
      error = "cannot create a file in " + folder + ": " + errnoText(errno);
      return false;
    }
  }
  if (!fd_.close()) {
    error = "cannot write " + path_ + ": " + errnoText(errno);
    return false;
  }
  if (::rename(path_.c_str(), target.c_str()) == 0) {
    path_.clear();
    syncFolder(folder);
    return true;
  }
  if (errno != EXDEV) {
    error = "cannot rename " + path_ + " to " + target + ": " + errnoText(errno);
    return false;
  }
  return commitElsewhere(target, mode, error);
}

// Another file system: the data is copied into a new file beside target,
// which is then committed there.
bool TempFile::commitElsewhere(const std::string& target, mode_t mode, std::string& error) {
  Fd src;
  if (fd_.valid()) src = Fd(::dup(fd_.get()));
  else src = Fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  TempFile near;
  if (!src.valid() || ::fstat(src.get(), &st) != 0 || !near.create(dirName(target)) ||
      !copyRange(src.get(), 0, near.fd(), uint64_t(st.st_size))) {
    error = "cannot copy the new archive to " + dirName(target) + ": " + errnoText(errno);
    return false;
  }
  if (!near.commit(target, mode, error)) return false;
  discard();
  return true;
}

}  // namespace englib
