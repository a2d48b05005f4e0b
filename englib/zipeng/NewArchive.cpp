#include "NewArchive.h"

#include "DosTime.h"
#include "Text.h"
#include "ZipFormat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace englib {

bool NewArchive::open(const std::string &archive, const std::string &tempDir, std::string &error) {
  std::string folder = tempDir.empty() ? dirName(archive) : tempDir;
  if (!temp_.create(folder)) {
    error = "cannot create a temporary file in " + folder + ": " + errnoText(errno);
    return false;
  }
  writer_ = std::make_unique<ArchiveWriter>(temp_.fd());
  return true;
}

bool NewArchive::nextOffset(uint32_t &offset, std::string &error) const {
  if (writer_->position() >= kMax32) {
    error = "the archive would grow past 4 GiB, which needs ZIP64";
    return false;
  }
  offset = uint32_t(writer_->position());
  return true;
}

bool NewArchive::addMember(const std::string &centralHeader, uint32_t dosTime, std::string &error) {
  if (count_ == 0xFFFF) {
    error = "more than 65535 members need ZIP64";
    return false;
  }
  central_ += centralHeader;
  ++count_;
  if (dosTime > newest_) newest_ = dosTime;
  return true;
}

bool NewArchive::commit(const std::string &target, const std::string &comment, mode_t mode, bool setArchiveTime,
                        std::string &error) {
  uint32_t cdOffset = 0;
  if (!nextOffset(cdOffset, error)) return false;
  if (uint64_t(cdOffset) + central_.size() >= kMax32) {
    error = "the archive would grow past 4 GiB, which needs ZIP64";
    return false;
  }
  std::string end = endRecord(count_, uint32_t(central_.size()), cdOffset, comment.substr(0, 0xFFFF));
  if (!writer_->write(central_) || !writer_->write(end) || !writer_->flush()) {
    error = "write error on the new archive: " + errnoText(errno);
    return false;
  }
  if (!temp_.commit(target, mode, error)) return false;
  if (setArchiveTime && count_ > 0) {
    time_t t = fromDosDateTime(newest_);
    if (t != time_t(-1)) {
      struct timespec times[2] = {{t, 0}, {t, 0}};
      ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
  }
  return true;
}

} // namespace englib
