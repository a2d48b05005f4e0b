#include "ArchiveWriter.h"

#include "File.h"

#include <cstring>
#include <unistd.h>

namespace englib {

ArchiveWriter::ArchiveWriter(int fd) : fd_(fd), buf_(1 << 20) {}

bool ArchiveWriter::write(const void *data, size_t len) {
  if (copyLen_ && !flush()) return false;
  auto p = static_cast<const char *>(data);
  pos_ += len;
  if (len >= buf_.size()) return flushBuffer() && writeAll(fd_, p, len);
  if (used_ + len > buf_.size() && !flushBuffer()) return false;
  std::memcpy(buf_.data() + used_, p, len);
  used_ += len;
  return true;
}

bool ArchiveWriter::flushBuffer() {
  if (used_ == 0) return true;
  bool ok = writeAll(fd_, buf_.data(), used_);
  used_ = 0;
  return ok;
}

bool ArchiveWriter::flush() {
  if (!flushBuffer()) return false;
  if (copyLen_ == 0) return true;
  uint64_t len = copyLen_;
  copyLen_ = 0;
  return copyRange(copyIn_, copyOffset_, fd_, len);
}

bool ArchiveWriter::copyFrom(int in, uint64_t offset, uint64_t len) {
  if (copyLen_ && (in != copyIn_ || offset != copyOffset_ + copyLen_) && !flush()) return false;
  if (copyLen_ == 0) {
    copyIn_ = in;
    copyOffset_ = offset;
  }
  copyLen_ += len;
  pos_ += len;
  return true;
}

bool ArchiveWriter::patch(uint64_t position, const std::string &bytes) {
  return flush() && pwriteAll(fd_, bytes.data(), bytes.size(), position);
}

bool ArchiveWriter::truncateTo(uint64_t position) {
  if (!flush() || ::ftruncate(fd_, off_t(position)) != 0 || ::lseek(fd_, off_t(position), SEEK_SET) < 0)
    return false;
  pos_ = position;
  return true;
}

} // namespace englib
