/*
 * Reads a volume set through one descriptor at a time. pos_ is the descriptor's offset and
 * buf_[bufAt_, bufEnd_) holds bytes read but not yet handed out; read, skip and seekTo keep these
 * in step so offset() stays the caller's position. readAt uses pread and moves neither. nextVolume
 * forms the next name and opens it through openFile, asking the callback while it is missing.
 */
#include "VolumeReader.h"

#include "VolumeNames.h"
#include "unrar.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unrar {

VolumeReader::~VolumeReader() {
  if (fd_ >= 0) ::close(fd_);
  delete[] buf_;
}

bool VolumeReader::openFile(const std::string& path) {
  // Opened without blocking and checked before anything is read: a FIFO or
  // a device named like a volume would otherwise hold the open (a FIFO
  // until someone writes to it). Only regular files are volumes.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  int fl = -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (fl = ::fcntl(fd, F_GETFL)) < 0 ||
      ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  // The old volume is closed only after the new one passed every check, so a failed open leaves
  // the current volume, name and position as they were.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  name_ = path;
  size_ = uint64_t(st.st_size);
  pos_ = 0;
  bufAt_ = bufEnd_ = 0;
  if (!buf_) buf_ = new uint8_t[kBuf];
  return true;
}

bool VolumeReader::open(const std::string& path) {
  index_ = 0;
  return openFile(path);
}

long VolumeReader::read(uint8_t* dst, size_t n) {
  if (fd_ < 0) return 0;
  // Buffered bytes go out first even when fewer than n, so a call can return short before the
  // volume ends.
  if (bufAt_ < bufEnd_) {
    size_t k = std::min(n, bufEnd_ - bufAt_);
    std::memcpy(dst, buf_ + bufAt_, k);
    bufAt_ += k;
    return long(k);
  }
  // With kBuf at 64 KiB the bypass starts at 16 KiB, and is taken only with the buffer empty, so
  // no buffered bytes are passed over.
  if (n >= kBuf / 4) {  // large reads bypass the buffer
    for (;;) {
      ssize_t r = ::read(fd_, dst, n);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) pos_ += uint64_t(r);
      return long(r);
    }
  }
  ssize_t r;
  do r = ::read(fd_, buf_, kBuf);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return long(r);
  pos_ += uint64_t(r);
  bufAt_ = 0;
  bufEnd_ = size_t(r);
  size_t k = std::min(n, bufEnd_);
  std::memcpy(dst, buf_, k);
  bufAt_ = k;
  return long(k);
}

size_t VolumeReader::readFull(uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = read(dst + got, n - got);
    // A read failure and the volume's end both just stop the loop; the returned count cannot tell
    // them apart.
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}

uint64_t VolumeReader::skip(uint64_t n) {
  if (fd_ < 0) return 0;
  uint64_t done = 0;
  size_t inBuf = bufEnd_ - bufAt_;
  if (inBuf) {
    size_t k = size_t(std::min<uint64_t>(n, inBuf));
    bufAt_ += k;
    done += k;
    n -= k;
  }
  if (n) {
    // Clamped to the size seen at open: skipping past the end stops there and returns less than n.
    uint64_t room = size_ > pos_ ? size_ - pos_ : 0;
    uint64_t k = std::min(n, room);
    if (k && ::lseek(fd_, off_t(pos_ + k), SEEK_SET) >= 0) {
      pos_ += k;
      done += k;
    }
  }
  return done;
}

size_t VolumeReader::readAt(uint64_t offset, uint8_t* dst, size_t n) const {
  size_t got = 0;
  while (fd_ >= 0 && got < n) {
    ssize_t r = ::pread(fd_, dst + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}

bool VolumeReader::seekTo(uint64_t offset) {
  if (fd_ < 0 || ::lseek(fd_, off_t(offset), SEEK_SET) < 0) return false;
  pos_ = offset;
  bufAt_ = bufEnd_ = 0;
  return true;
}

int VolumeReader::nextVolume() {
  std::string next = volumes::nextVolume(name_);
  if (next.empty()) return ERAR_EOPEN;
  for (;;) {
    if (openFile(next)) break;
    if (!change_) return ERAR_EOPEN;
    std::string asked = next;
    if (change_(asked, RAR_VOL_ASK) == -1) return ERAR_EOPEN;
    // An empty name from the callback keeps the same name, and the loop tries it again.
    if (!asked.empty()) next = asked;
  }
  ++index_;
  if (notify_ && change_) {
    // name_ already names the new volume, so NOTIFY reports the volume just entered.
    std::string told = name_;
    if (change_(told, RAR_VOL_NOTIFY) == -1) return ERAR_EOPEN;
  }
  return 0;
}

}  // namespace unrar
