#pragma once
// Finding the file an extraction wrote for one member, without trusting the
// member's name: the name is split by the extraction's own rules (absolute
// names, drive prefixes and ".." are refused), and every folder on the way is
// opened from its parent with openat and O_NOFOLLOW, so neither a name nor a
// symbolic link leads outside the extraction folder. The commands that hand
// an extracted member to a viewer or start it (View, Run) use only what this
// returns.
#include <QString>
#include <sys/types.h>

namespace tovrik {

class ExtractedMember {
 public:
  ExtractedMember() = default;
  ~ExtractedMember();
  ExtractedMember(ExtractedMember&& o) noexcept;
  ExtractedMember& operator=(ExtractedMember&& o) noexcept;
  ExtractedMember(const ExtractedMember&) = delete;
  ExtractedMember& operator=(const ExtractedMember&) = delete;

  // The regular file below folder that the member stored as storedName was
  // extracted to (with its folder names). Not ok() when the name is unsafe,
  // when a folder on the way is a link or missing, or when the file is not a
  // regular file (or not there).
  static ExtractedMember find(const QString& folder, const QString& storedName);

  bool ok() const { return fd_ >= 0; }
  // The file, open read-only; valid while this object lives.
  int fd() const { return fd_; }
  // folder followed by the checked components.
  const QString& path() const { return path_; }
  mode_t mode() const { return mode_; }
  off_t size() const { return size_; }

 private:
  int fd_ = -1;
  QString path_;
  mode_t mode_ = 0;
  off_t size_ = 0;
};

}  // namespace tovrik
