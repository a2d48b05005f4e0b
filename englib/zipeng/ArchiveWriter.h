// Buffered, position-tracking output for the new archive.  Unchanged
// members are copied from the old archive in-kernel; neighbouring copies
// are merged into one.  Write-back to the disk is started every
// kWriteBehind bytes, so that the flush to disk before the archive is
// renamed finds little left to write.  A long copy calls the tick after
// each kWriteBehind slice, so the caller's window stays alive and a cancel
// stops it (the copy then fails with ECANCELED).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace englib {

class ArchiveWriter {
 public:
  explicit ArchiveWriter(int fd);
  bool write(const void* data, size_t len);
  bool write(const std::string& s) { return write(s.data(), s.size()); }
  // Writes out everything buffered or pending.
  bool flush();
  // Copies len bytes of another file at offset, unchanged.
  bool copyFrom(int in, uint64_t offset, uint64_t len);
  // Overwrites bytes already written (a local header completed afterwards).
  bool patch(uint64_t position, const std::string& bytes);
  // Drops everything from position on.
  bool truncateTo(uint64_t position);
  uint64_t position() const { return pos_; }
  // Called between copy slices; false stops the copy.
  void setTick(std::function<bool()> tick) { tick_ = std::move(tick); }

  static constexpr uint64_t kWriteBehind = 32u << 20;

 private:
  bool flushBuffer();
  bool copyPending();
  void startWriteBack(bool all);
  int fd_;
  std::vector<char> buf_;
  size_t used_ = 0;
  uint64_t pos_ = 0;
  uint64_t onDisk_ = 0;   // bytes handed to the file so far (sequential part)
  uint64_t started_ = 0;  // write-back started up to here
  std::function<bool()> tick_;
  int copyIn_ = -1;
  uint64_t copyOffset_ = 0, copyLen_ = 0;
};

}  // namespace englib
