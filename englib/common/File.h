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
  Fd(Fd &&o) noexcept : fd_(o.release()) {}
  Fd &operator=(Fd &&o) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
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
bool writeAll(int fd, const void *data, size_t len);
bool pwriteAll(int fd, const void *data, size_t len, uint64_t offset);
bool preadAll(int fd, void *data, size_t len, uint64_t offset);
// Reads until len bytes or end of file; returns the count, -1 on error.
ssize_t readUpTo(int fd, void *data, size_t len);
// Copies len bytes from in at inOffset to out at its current position,
// in-kernel where possible.
bool copyRange(int in, uint64_t inOffset, int out, uint64_t len);

using pathrules::processUmask;

// Opens a file that was a regular file when the folders were scanned,
// without blocking: a FIFO, device or socket put in its place is refused
// (errno EINVAL), and so is a symbolic link unless followLink (ELOOP).
// The descriptor is blocking again when returned; -1 on failure.
int openScannedFile(const std::string &path, bool followLink);

std::string dirName(const std::string &path);   // "." for a bare name
std::string baseName(const std::string &path);

// A new file "zipXXXXXX" in a folder, removed again unless committed.
class TempFile {
public:
  TempFile() = default;
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile();
  bool create(const std::string &folder);
  int fd() const { return fd_.get(); }
  const std::string &path() const { return path_; }
  // Closes the file (checking for delayed write errors) and renames it
  // over target; when the folders are on different file systems the data
  // is copied to a new temporary file beside target first.
  bool commit(const std::string &target, mode_t mode, std::string &error);
  void discard();

private:
  Fd fd_;
  std::string path_;
};

} // namespace englib
