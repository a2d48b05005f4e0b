#include "NewArchive.h"

#include "DosFileTime.h"
#include "Text.h"
#include "ZipFormat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace englib {

// Writes a new archive into a temporary file. open creates the file and its writer, and nextOffset
// and addMember are called for each member as its data is written. commit then appends the
// collected central directory and end record and puts the file at the target. Calls must come in
// that order, since writer_ is set only by open.
bool NewArchive::open(const std::string& archive, const std::string& tempDir, std::string& error) {
  std::string folder = tempDir.empty() ? dirName(archive) : tempDir;
  if (!temp_.create(folder)) {
    error = "cannot create a temporary file in " + folder + ": " + errnoText(errno);
    return false;
  }
  writer_ = std::make_unique<ArchiveWriter>(temp_.fd());
  return true;
}

bool NewArchive::nextOffset(uint64_t& offset, std::string&) const {
  offset = writer_->position();
  return true;
}

bool NewArchive::addMember(const std::string& centralHeader, uint32_t dosTime, std::string&) {
  central_ += centralHeader;
  ++count_;
  if (dosTime > newest_) newest_ = dosTime;
  return true;
}

bool NewArchive::commit(const std::string& target, const std::string& comment, mode_t mode, bool setArchiveTime,
                        std::string& error) {
  const uint64_t cdOffset = writer_->position();
  // The comment is cut to 65535 bytes, the most its 16-bit length field in the end record can
  // hold.
  std::string end = endRecord(count_, central_.size(), cdOffset, comment.substr(0, 0xFFFF));
  if (!writer_->write(central_) || !writer_->write(end) || !writer_->flush()) {
    error = "write error on the new archive: " + errnoText(errno);
    return false;
  }
  if (!temp_.commit(target, mode, error)) return false;
  // The file takes the newest member time. With no members it keeps the time of the write.
  if (setArchiveTime && count_ > 0) {
    time_t t = fromDosDateTime(newest_);
    if (t != time_t(-1)) {
      struct timespec times[2] = {{t, 0}, {t, 0}};
      ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
  }
  return true;
}

}  // namespace englib
