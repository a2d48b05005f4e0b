#include "ZipInput.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZipInput::ZipInput(size_t bufferSize) : buf_(bufferSize) {}

ZipInput::~ZipInput() { close(); }

bool ZipInput::open(const QString& fileName) {
  close();
  // Only a regular file is read: a named pipe or a device named like an
  // archive would block the open or never end. O_NONBLOCK keeps the open
  // itself from waiting for a writer; the flag is cleared for the reads.
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  if (!file_.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  name_ = fileName;
  size_ = file_.size();
  pos_ = 0;
  bufStart_ = 0;
  bufLen_ = 0;
  return true;
}

void ZipInput::close() {
  if (file_.isOpen()) file_.close();
  size_ = pos_ = bufStart_ = 0;
  bufLen_ = 0;
}

bool ZipInput::seek(int64_t position) {
  if (!isOpen() || position < 0 || position > size_) return false;
  pos_ = position;
  return true;
}

// Loads the block that starts at pos_; never reads past the size the file
// had when it was opened.
bool ZipInput::fill() {
  if (pos_ >= size_) return false;
  if (!file_.seek(pos_)) return false;
  const int64_t want = std::min<int64_t>(int64_t(buf_.size()), size_ - pos_);
  const qint64 got = file_.read(buf_.data(), want);
  bufStart_ = pos_;
  bufLen_ = got > 0 ? size_t(got) : 0;
  return bufLen_ > 0;
}

size_t ZipInput::read(void* dst, size_t n) {
  auto* out = static_cast<char*>(dst);
  size_t done = 0;
  while (done < n && pos_ < size_) {
    if (pos_ < bufStart_ || pos_ >= bufStart_ + int64_t(bufLen_)) {
      // A large read goes straight to the caller's memory.
      if (n - done >= buf_.size()) {
        if (!file_.seek(pos_)) break;
        const int64_t want = std::min<int64_t>(int64_t(n - done), size_ - pos_);
        const qint64 got = file_.read(out + done, want);
        if (got <= 0) break;
        done += size_t(got);
        pos_ += got;
        continue;
      }
      if (!fill()) break;
    }
    const size_t offset = size_t(pos_ - bufStart_);
    const size_t take = std::min(n - done, bufLen_ - offset);
    std::memcpy(out + done, buf_.data() + offset, take);
    done += take;
    pos_ += int64_t(take);
  }
  return done;
}

size_t ZipInput::skip(size_t n) {
  const int64_t take = std::min<int64_t>(int64_t(n), std::max<int64_t>(0, size_ - pos_));
  pos_ += take;
  return size_t(take);
}
