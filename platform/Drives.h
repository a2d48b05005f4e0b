#pragma once
// Drives and volumes: the mount point that holds a path, its kind, space and
// label, read from the real system (mountinfo, sysfs, statvfs, udisks2).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tovrik {

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

struct MountInfo {
  QString mountPoint;  // ends in "/"
  QString device;      // e.g. /dev/sdb1, or the source of a network mount
  QString fsType;
};

class Drives {
 public:
  virtual ~Drives() = default;
  // The mount point holding the path (existing or not: its nearest existing
  // ancestor is used), ending in "/". Empty for a relative path.
  virtual QString mountPointOf(const QString& path);
  virtual MountInfo mountInfoOf(const QString& path);
  virtual DriveType driveType(const QString& path);
  // statvfs: free and total bytes; false when the folder cannot be read.
  virtual bool diskSpace(const QString& path, int64_t& freeBytes, int64_t& totalBytes);
  // Label of the block device behind the mount; empty when none.
  virtual QString volumeLabel(const QString& path);
  // All mount points a user would pick from (real file systems), ending in "/".
  virtual QStringList mountPoints();
  // First removable mount point, else the home folder.
  QString firstRemovableOrHome();

  // Removable disks, through udisks2 (UDisks.cpp). Each is false when the
  // service refused or is missing.
  // Whether the service that labels, formats and unmounts disks is there.
  virtual bool removableService();
  // Sets the label of the file system mounted at root.
  virtual bool setVolumeLabel(const QString& root, const QString& label);
  // Formats the disk mounted at root (vfat, with the label) and mounts it
  // again; error gets the service's reason.
  virtual bool formatVolume(const QString& root, const QString& label, QString* error = nullptr);
  // Flushes and unmounts the disk at root so that it may be taken out.
  virtual bool unmount(const QString& root);
  // Where the disk now in the drive is mounted, for a removable root that
  // may have been unmounted since (a disk changed): root while it is still
  // mounted, else the mount point of a removable disk that is, else root.
  virtual QString currentDiskRoot(const QString& root);
};

Drives& drives();
void installDrives(Drives* d);  // not owned; nullptr restores the real one

// Parses /proc/self/mountinfo text: exposed for tests.
std::vector<MountInfo> parseMountInfo(const QByteArray& text);

}  // namespace tovrik
