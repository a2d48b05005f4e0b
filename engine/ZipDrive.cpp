// The drive that holds the archive: whether it can be read, its label and space.
#include <QDir>

#include "ZipEng.h"
#include "ZipEngMsg.h"

bool TZipEngine::CheckDrive() {
  volumeLabel_.clear();
  diskSize_ = 0;
  // A drive root here is the absolute path of a mount point.
  if (driveRoot_.isEmpty() || !QDir::isAbsolutePath(driveRoot_))
    throw EZipEngine(zipmsg::InvalidDrive, driveRoot_);

  tovrik::Drives& d = tovrik::drives();
  int64_t freeBytes = -1, totalBytes = -1;
  if (d.diskSpace(driveRoot_, freeBytes, totalBytes)) {
    volumeLabel_ = d.volumeLabel(driveRoot_).left(255);
    DiskSpace(3);
    return d.driveType(driveRoot_) == tovrik::DriveType::Remote || diskSize_ != -1;
  }
  // An unreadable removable disk is fine when it is about to be formatted.
  return AddOptions.contains(AddDiskSpanErase) &&
         d.driveType(driveRoot_) == tovrik::DriveType::Removable;
}

void TZipEngine::DiskSpace(int which) {
  int64_t freeBytes = -1, totalBytes = -1;
  if (!tovrik::drives().diskSpace(driveRoot_, freeBytes, totalBytes)) freeBytes = totalBytes = -1;
  if (which & 1) freeOnDisk_ = freeBytes;
  if (which & 2) diskSize_ = totalBytes;
}
