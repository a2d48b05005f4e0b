/*
 * The writer has three paths to the file. Small writes gather in a 1 MiB buffer, and writes of at
 * least the buffer's size go straight out after it. Copies from another file build up as one
 * pending range that only flush carries out. pos_ counts all three at once, so position() gives
 * the logical offset even while bytes are still waiting.
 */
#include "ArchiveWriter.h"

#include "File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace englib {

ArchiveWriter::ArchiveWriter(int fd) : fd_(fd), buf_(1 << 20) {}

bool ArchiveWriter::write(const void* data, size_t len) {
  // A pending copy comes before these bytes in the file, so it goes out first, or the order would
  // change.
  if (copyLen_ && !flush()) return false;
  auto p = static_cast<const char*>(data);
  pos_ += len;
  if (len >= buf_.size()) {
    if (!flushBuffer() || !writeAll(fd_, p, len)) return false;
    onDisk_ += len;
    startWriteBack(false);
    return true;
  }
  if (used_ + len > buf_.size() && !flushBuffer()) return false;
  std::memcpy(buf_.data() + used_, p, len);
  used_ += len;
  return true;
}

bool ArchiveWriter::flushBuffer() {
  if (used_ == 0) return true;
  bool ok = writeAll(fd_, buf_.data(), used_);
  onDisk_ += used_;
  used_ = 0;
  startWriteBack(false);
  return ok;
}

// Copies in slices so that write-back can start behind each of them.
bool ArchiveWriter::copyPending() {
  while (copyLen_ > 0) {
    uint64_t n = std::min<uint64_t>(copyLen_, kWriteBehind);
    if (!copyRange(copyIn_, copyOffset_, fd_, n)) return false;
    copyOffset_ += n;
    copyLen_ -= n;
    onDisk_ += n;
    startWriteBack(false);
    if (copyLen_ > 0 && tick_ && !tick_()) {
      errno = ECANCELED;
      return false;
    }
  }
  return true;
}

// Asks the kernel to start writing what was written so far, without
// waiting; the final fdatasync then only waits for the last part.
void ArchiveWriter::startWriteBack(bool all) {
  if (onDisk_ - started_ < (all ? 1 : kWriteBehind)) return;
  ::sync_file_range(fd_, off_t(started_), off_t(onDisk_ - started_), SYNC_FILE_RANGE_WRITE);
  started_ = onDisk_;
}

bool ArchiveWriter::flush() {
  if (!flushBuffer() || !copyPending()) return false;
  startWriteBack(true);
  return true;
}

bool ArchiveWriter::copyFrom(int in, uint64_t offset, uint64_t len) {
  // A copy extends the pending range only when it reads the same file at the byte right after it.
  // For example, with 100..300 pending, a copy at 300 makes it 100..400, while a copy at 500
  // flushes first.
  if (copyLen_ && (in != copyIn_ || offset != copyOffset_ + copyLen_) && !flush()) return false;
  if (copyLen_ == 0) {
    copyIn_ = in;
    copyOffset_ = offset;
  }
  copyLen_ += len;
  pos_ += len;
  return true;
}

bool ArchiveWriter::patch(uint64_t position, const std::string& bytes) {
  return flush() && pwriteAll(fd_, bytes.data(), bytes.size(), position);
}

bool ArchiveWriter::truncateTo(uint64_t position) {
  if (!flush() || ::ftruncate(fd_, off_t(position)) != 0 || ::lseek(fd_, off_t(position), SEEK_SET) < 0) return false;
  pos_ = onDisk_ = position;
  started_ = std::min(started_, position);
  return true;
}

}  // namespace englib
