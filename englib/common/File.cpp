#include "File.h"

#include "Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace englib {

Fd &Fd::operator=(Fd &&o) noexcept {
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

int openScannedFile(const std::string &path, bool followLink) {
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
// Repeats a transfer (op(done) moves bytes from position done on) until
// len bytes are moved; a transfer of nothing fails with errno zeroErrno.
template <typename Op> bool transferAll(size_t len, int zeroErrno, Op op) {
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
} // namespace

bool writeAll(int fd, const void *data, size_t len) {
  auto p = static_cast<const char *>(data);
  return transferAll(len, ENOSPC, [&](size_t done) { return ::write(fd, p + done, len - done); });
}

bool pwriteAll(int fd, const void *data, size_t len, uint64_t offset) {
  auto p = static_cast<const char *>(data);
  return transferAll(len, ENOSPC,
                     [&](size_t done) { return ::pwrite(fd, p + done, len - done, off_t(offset + done)); });
}

bool preadAll(int fd, void *data, size_t len, uint64_t offset) {
  auto p = static_cast<char *>(data);
  return transferAll(len, 0, [&](size_t done) { return ::pread(fd, p + done, len - done, off_t(offset + done)); });
}

ssize_t readUpTo(int fd, void *data, size_t len) {
  auto p = static_cast<char *>(data);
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
    size_t chunk = len > (1u << 30) ? (1u << 30) : size_t(len);
    ssize_t n = ::copy_file_range(in, &off, out, nullptr, chunk, 0);
    if (n > 0) {
      len -= uint64_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      errno = 0;
      return false; // the source ended early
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

std::string dirName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TempFile::~TempFile() { discard(); }

bool TempFile::create(const std::string &folder) {
  discard();
  std::string tmpl = folder;
  if (tmpl.empty()) tmpl = ".";
  if (tmpl.back() != '/') tmpl += '/';
  tmpl += "zipXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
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

bool TempFile::commit(const std::string &target, mode_t mode, std::string &error) {
  // The file replaced keeps its owner and group (as far as we may give
  // them away); the mode is set after, as a change of owner clears set-ID bits.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
    if (::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) (void)::fchown(fd_.get(), uid_t(-1), old.st_gid);
  // The data must be on the disk before the rename can replace the old
  // file; the name itself needs no flush for that.
  ::fchmod(fd_.get(), mode);
  if (::fdatasync(fd_.get()) != 0 && errno != EINVAL) {
    error = "cannot write " + path_ + ": " + errnoText(errno);
    return false;
  }
  if (!fd_.close()) {
    error = "cannot write " + path_ + ": " + errnoText(errno);
    return false;
  }
  if (::rename(path_.c_str(), target.c_str()) == 0) {
    path_.clear();
    return true;
  }
  if (errno != EXDEV) {
    error = "cannot rename " + path_ + " to " + target + ": " + errnoText(errno);
    return false;
  }
  // Another file system: copy beside the target, then rename there.
  Fd src(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  TempFile near;
  if (!src.valid() || ::fstat(src.get(), &st) != 0 || !near.create(dirName(target)) ||
      !copyRange(src.get(), 0, near.fd(), uint64_t(st.st_size))) {
    error = "cannot copy " + path_ + " to " + dirName(target) + ": " + errnoText(errno);
    return false;
  }
  if (!near.commit(target, mode, error)) return false;
  discard();
  return true;
}

} // namespace englib
