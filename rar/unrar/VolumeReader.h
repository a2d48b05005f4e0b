#pragma once
// Sequential reading across the volumes of a set: one volume file open at a
// time, a small buffer for header reads, large reads straight into the
// caller's buffer. Moving to the next volume is asked for by the block
// walker, which knows from the headers whether the set goes on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace unrar {

class VolumeReader {
 public:
  // Asked with a volume name and RAR_VOL_ASK / RAR_VOL_NOTIFY; may rewrite
  // the name (ASK); returns -1 to stop.
  using ChangeVolume = std::function<int(std::string& name, int mode)>;

  VolumeReader() = default;
  ~VolumeReader();
  VolumeReader(const VolumeReader&) = delete;
  VolumeReader& operator=(const VolumeReader&) = delete;

  // Opens the first volume; false with errno-style failure when it cannot.
  bool open(const std::string& path);
  void setChangeVolume(ChangeVolume cb) { change_ = std::move(cb); }
  // When false, entering a volume raises no RAR_VOL_NOTIFY (re-reading
  // volumes already announced).
  void setNotify(bool on) { notify_ = on; }

  // Reads up to n bytes of the current volume; 0 at its end, -1 on a read
  // failure.
  long read(uint8_t* dst, size_t n);
  // Reads exactly n bytes unless the volume ends first; returns the count.
  size_t readFull(uint8_t* dst, size_t n);
  // Skips forward within the volume; returns the bytes skipped.
  uint64_t skip(uint64_t n);
  // Reads at an offset of the current volume without moving; bytes read.
  size_t readAt(uint64_t offset, uint8_t* dst, size_t n) const;
  // Moves to an absolute offset of the current volume.
  bool seekTo(uint64_t offset);
  // Opens the next volume of the set (asking through the callback while it
  // is missing). Returns 0 or an ERAR_ code.
  int nextVolume();

  const std::string& currentName() const { return name_; }
  int volumeIndex() const { return index_; }
  uint64_t offset() const { return pos_ - (bufEnd_ - bufAt_); }  // within the volume
  uint64_t volumeSize() const { return size_; }

 private:
  bool openFile(const std::string& path);
  int fd_ = -1;
  std::string name_;
  int index_ = 0;
  uint64_t pos_ = 0;  // file offset of the next read(2)
  uint64_t size_ = 0;
  static constexpr size_t kBuf = 64 * 1024;
  uint8_t* buf_ = nullptr;
  size_t bufAt_ = 0, bufEnd_ = 0;
  ChangeVolume change_;
  bool notify_ = true;
};

}  // namespace unrar
