/*
 * Answers questions about the mounts of the running system from /proc/self/mountinfo. For a path
 * it gives the mount that holds it, with its type and device, the kind of drive, the free space
 * and the udev label. It also lists the mount points worth browsing. Each query rereads the table,
 * so mounts made meanwhile count. drives() gives the Drives set by installDrives, or a built-in
 * one when none is set.
 */
#include "Drives.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace tovrik {

namespace {

Drives* installed = nullptr;

// mountinfo escapes blanks and a few other characters as \ooo.
QString unescapeOctal(const QByteArray& field) {
  QByteArray out;
  for (int i = 0; i < field.size(); ++i) {
    // mountinfo writes a blank as \040. Only a backslash followed by three octal digits is
    // decoded, and any other backslash stays.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int v = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out += char(v);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return QString::fromUtf8(out);
}

// udev writes blanks and other characters of a label as \xHH.
QString unescapeHex(const QString& name) {
  QByteArray in = name.toUtf8(), out;
  for (int i = 0; i < in.size(); ++i) {
    bool ok = false;
    // A label "My\x20Disk" becomes "My Disk". i += 3 skips the x and both digits.
    if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
      const int v = in.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        out += char(v);
        i += 3;
        continue;
      }
    }
    out += in[i];
  }
  return QString::fromUtf8(out);
}

QString withSlash(QString p) {
  if (!p.endsWith('/')) p += '/';
  return p;
}

// The nearest existing ancestor of a path, canonical.
QString existingAncestor(const QString& path) {
  QFileInfo info(QDir::cleanPath(path));
  QString p = info.absoluteFilePath();
  // Strips the last component until the path exists, so a file not yet created still finds its
  // mount. Reaching the top gives "/".
  while (!p.isEmpty() && !QFileInfo::exists(p)) {
    const int slash = p.lastIndexOf('/');
    if (slash <= 0) return QStringLiteral("/");
    p = p.left(slash);
  }
  // Resolving links places a path where it really lies.
  const QString canonical = QFileInfo(p).canonicalFilePath();
  return canonical.isEmpty() ? p : canonical;
}

const QSet<QString>& networkTypes() {
  static const QSet<QString> types = {"nfs",         "nfs4",  "cifs",       "smb3",          "smbfs",       "9p",
                                      "ceph",        "afs",   "fuse.sshfs", "sshfs",         "fuse.rclone", "davfs",
                                      "fuse.davfs2", "ncpfs", "glusterfs",  "fuse.glusterfs"};
  return types;
}

// sysfs removable flag of the device's disk, or a USB/SD/MMC bus in its path.
bool isRemovableDevice(const QString& device) {
  if (!device.startsWith("/dev/")) return false;
  const QString real = QFileInfo(device).canonicalFilePath();
  const QString name = QFileInfo(real.isEmpty() ? device : real).fileName();
  const QString sys = QFileInfo("/sys/class/block/" + name).canonicalFilePath();
  if (sys.isEmpty()) return false;
  // The canonical sysfs path runs through the disk's bus, so a usb or mmc part marks the device
  // removable even when its flag says 0.
  if (sys.contains("/usb") || sys.contains("/mmc")) return true;
  QString disk = sys;
  // A partition has no removable file of its own, and its parent folder is the whole disk.
  if (QFile::exists(sys + "/partition")) disk = QFileInfo(sys).absolutePath();
  QFile f(disk + "/removable");
  return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

}  // namespace

std::vector<MountInfo> parseMountInfo(const QByteArray& text) {
  std::vector<MountInfo> out;
  for (const QByteArray& line : text.split('\n')) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superopts
    const QList<QByteArray> f = line.split(' ');
    const int dash = f.indexOf("-");
    // The number of optional fields before "-" varies, and with none the dash is field 6. The type
    // and the source must follow it, and blank or short lines are skipped. Example: "36 35 98:0 /
    // /mnt\040x rw - ext4 /dev/sda1 rw" gives "/mnt x/", ext4, /dev/sda1.
    if (f.size() < 7 || dash < 6 || dash + 2 >= f.size()) continue;
    MountInfo m;
    // The trailing slash makes prefix tests match whole components, so "/media/usb/" is no prefix
    // of "/media/usb2/".
    m.mountPoint = withSlash(unescapeOctal(f[4]));
    m.fsType = QString::fromUtf8(f[dash + 1]);
    m.device = unescapeOctal(f[dash + 2]);
    out.push_back(m);
  }
  return out;
}

MountInfo Drives::mountInfoOf(const QString& path) {
  // A relative path gets an empty mount point, which driveType answers with NoRootDir.
  if (!QDir::isAbsolutePath(path)) return {};
  QFile f("/proc/self/mountinfo");
  const QString target = withSlash(existingAncestor(path));
  MountInfo best;
  if (f.open(QIODevice::ReadOnly))
    for (const MountInfo& m : parseMountInfo(f.readAll()))
      if (target.startsWith(m.mountPoint) && m.mountPoint.size() >= best.mountPoint.size()) best = m;
  // Without a readable table, every path counts as lying on "/".
  if (best.mountPoint.isEmpty()) best.mountPoint = QStringLiteral("/");
  return best;
}

QString Drives::mountPointOf(const QString& path) { return mountInfoOf(path).mountPoint; }

DriveType Drives::driveType(const QString& path) {
  const MountInfo m = mountInfoOf(path);
  if (m.mountPoint.isEmpty()) return DriveType::NoRootDir;
  if (networkTypes().contains(m.fsType)) return DriveType::Remote;
  if (m.fsType == "iso9660" || m.fsType == "udf") return DriveType::CdRom;
  if (isRemovableDevice(m.device)) return DriveType::Removable;
  return DriveType::Fixed;
}

bool Drives::diskSpace(const QString& path, int64_t& freeBytes, int64_t& totalBytes) {
  struct statvfs st {};
  if (statvfs(QFile::encodeName(path).constData(), &st) != 0) {
    freeBytes = totalBytes = -1;
    return false;
  }
  // f_bavail counts only blocks free to unprivileged users. On failure, both results are -1.
  freeBytes = int64_t(st.f_bavail) * int64_t(st.f_frsize);
  totalBytes = int64_t(st.f_blocks) * int64_t(st.f_frsize);
  return true;
}

QString Drives::volumeLabel(const QString& path) {
  const MountInfo m = mountInfoOf(path);
  if (!m.device.startsWith("/dev/")) return {};
  const QString device = QFileInfo(m.device).canonicalFilePath();
  QDir byLabel("/dev/disk/by-label");
  for (const QFileInfo& link : byLabel.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
    if (link.canonicalFilePath() == device) return unescapeHex(link.fileName());
  return {};
}

QStringList Drives::mountPoints() {
  static const QSet<QString> pseudo = {"proc",       "sysfs",    "devtmpfs",   "devpts",      "cgroup",  "cgroup2",
                                       "securityfs", "pstore",   "bpf",        "debugfs",     "tracefs", "mqueue",
                                       "hugetlbfs",  "configfs", "fusectl",    "binfmt_misc", "autofs",  "overlay",
                                       "nsfs",       "efivarfs", "rpc_pipefs", "squashfs"};
  QStringList out;
  QFile f("/proc/self/mountinfo");
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("/")};
  for (const MountInfo& m : parseMountInfo(f.readAll())) {
    // Pseudo file systems and system trees are left out, and /run is kept only below /run/media. A
    // mount point mounted twice is listed once.
    if (pseudo.contains(m.fsType) || m.mountPoint.startsWith("/proc/") || m.mountPoint.startsWith("/sys/") ||
        m.mountPoint.startsWith("/dev/") || m.mountPoint.startsWith("/run/") && !m.mountPoint.startsWith("/run/media/"))
      continue;
    if (!out.contains(m.mountPoint)) out << m.mountPoint;
  }
  // Added when no line names it, so the list always holds "/".
  if (!out.contains("/")) out.prepend(QStringLiteral("/"));
  return out;
}

QString Drives::firstRemovableOrHome() {
  // Each check rereads mountinfo. Home, with a slash, is the fallback.
  for (const QString& mp : mountPoints())
    if (driveType(mp) == DriveType::Removable) return mp;
  return withSlash(QDir::homePath());
}

Drives& drives() {
  static Drives real;
  // installDrives(nullptr) brings back the built-in Drives.
  return installed ? *installed : real;
}

void installDrives(Drives* d) { installed = d; }

}  // namespace tovrik
