// File descriptors and the I/O primitives the engines build on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "PathRules.h"

namespace englib {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  // Closes and reports whether close succeeded (errors of delayed writes).
  bool close();

 private:
  int fd_ = -1;
};

// All return false and leave errno set on failure; a short read is a
// failure with errno 0 for the *All variants.
//
// Every byte written through writeAll, pwriteAll and copyRange is counted
// for a test hook: with TOVRIK_IO_FAULT=kill:N in the environment the
// process kills itself with SIGKILL once N bytes are written, with
// TOVRIK_IO_FAULT=nospace:N every write from byte N on fails with ENOSPC.
// Without the variable nothing changes.
bool writeAll(int fd, const void* data, size_t len);
bool pwriteAll(int fd, const void* data, size_t len, uint64_t offset);
bool preadAll(int fd, void* data, size_t len, uint64_t offset);
// Reads until len bytes or end of file; returns the count, -1 on error.
ssize_t readUpTo(int fd, void* data, size_t len);
// Copies len bytes from in at inOffset to out at its current position,
// in-kernel where possible.
bool copyRange(int in, uint64_t inOffset, int out, uint64_t len);

using pathrules::processUmask;

// Opens a file that was a regular file when the folders were scanned,
// without blocking: a FIFO, device or socket put in its place is refused
// (errno EINVAL), and so is a symbolic link unless followLink (ELOOP).
// The descriptor is blocking again when returned; -1 on failure.
int openScannedFile(const std::string& path, bool followLink);

std::string dirName(const std::string& path);  // "." for a bare name
std::string baseName(const std::string& path);

// A new file in a folder that has no name until it is committed: it is
// opened with O_TMPFILE, so a crash or a kill leaves nothing behind. Where
// the file system refuses unnamed files a named "zipXXXXXX" stands in,
// removed again unless committed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  bool create(const std::string& folder);
  int fd() const { return fd_.get(); }
  // The name of the stand-in file; empty for an unnamed one.
  const std::string& path() const { return path_; }
  // Flushes the file, links it to a temporary name beside target, renames
  // that over target and flushes the folder; when the folders are on
  // different file systems the data is copied beside target first.
  bool commit(const std::string& target, mode_t mode, std::string& error);
  void discard();

 private:
  bool nameIt(const std::string& folder, std::string& name);
  bool commitElsewhere(const std::string& target, mode_t mode, std::string& error);
  Fd fd_;
  std::string path_;
};

}  // namespace englib
