// Deleting to the freedesktop trash, and replacing a file so that the old
// one goes there only after the new one is in place.
//
// The trash steps are the freedesktop ones, done here rather than through
// QFile::moveToTrash: that falls back to a folder relative to the current one
// when the data folder is missing (a new account), and cannot put a file in
// the trash while its name is still in use. A file goes to the home trash
// ($XDG_DATA_HOME/Trash) when it is on the same file system, else to the
// trash at the top of its own file system ($topdir/.Trash/$uid or
// $topdir/.Trash-$uid). The info file is created first (O_EXCL reserves the
// name), the file follows; every path is absolute.
#include "Shell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"

namespace tovrik {
namespace {

std::function<void(const char*)>& stepHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

void step(const char* name) {
  if (stepHook()) stepHook()(name);
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

// The user's data folder, always absolute: a relative XDG_DATA_HOME is
// ignored as the base directory rules say, and a missing or relative HOME
// gives way to the password database.
QByteArray dataHome() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  if (xdg.startsWith('/')) return xdg;
  QByteArray home = qgetenv("HOME");
  if (!home.startsWith('/')) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') home = pw->pw_dir;
    else return QByteArray();
  }
  return home + "/.local/share";
}

// mkdir -p with mode 0700 for what it creates; each existing part must be a
// folder (a symbolic link to one is followed, as the user may keep the data
// folder elsewhere).
bool makeFolders(const QByteArray& path, int* err) {
  QByteArray sofar;
  const QList<QByteArray> parts = path.split('/');
  for (const QByteArray& part : parts) {
    if (part.isEmpty()) continue;
    sofar += '/' + part;
    struct stat st {};
    if (::stat(sofar.constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        *err = ENOTDIR;
        return false;
      }
      continue;
    }
    if (::mkdir(sofar.constData(), 0700) != 0 && errno != EEXIST) {
      *err = errno;
      return false;
    }
  }
  return true;
}

// The folder holding path, or path itself, that exists: its device tells
// which file system a folder about to be made would be on.
bool deviceOfNearest(QByteArray path, dev_t* dev) {
  for (;;) {
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
      *dev = st.st_dev;
      return true;
    }
    const int slash = path.lastIndexOf('/');
    if (slash <= 0) return ::stat("/", &st) == 0 && ((*dev = st.st_dev), true);
    path.truncate(slash);
  }
}

// The top folder of the file system that holds folder.
QByteArray topFolderOf(QByteArray folder, dev_t dev) {
  while (folder.size() > 1) {
    const int slash = folder.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : folder.left(slash);
    struct stat st {};
    if (::stat(parent.constData(), &st) != 0 || st.st_dev != dev) break;
    folder = parent;
  }
  return folder;
}

bool isOwnPrivateFolder(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

struct Trash {
  QByteArray folder;  // holds files/ and info/
  QByteArray top;     // the file system's top folder for a top-folder trash, else empty
};

// Finds the trash for a file on device dev in folder parent, making the
// folders it needs.
bool trashFor(const QByteArray& parent, dev_t dev, Trash& t, QString* error) {
  const QByteArray data = dataHome();
  if (!data.isEmpty()) {
    const QByteArray home = data + "/Trash";
    dev_t homeDev{};
    if (deviceOfNearest(home, &homeDev) && homeDev == dev) {
      int err = 0;
      if (!makeFolders(home + "/files", &err) || !makeFolders(home + "/info", &err)) {
        setError(error, QStringLiteral("The trash %1 cannot be made: %2").arg(QFile::decodeName(home), errnoText(err)));
        return false;
      }
      t.folder = home;
      t.top.clear();
      return true;
    }
  }
  const QByteArray top = topFolderOf(parent, dev);
  const QByteArray uid = QByteArray::number(::getuid());
  const QByteArray base = top == "/" ? QByteArray() : top;
  // A shared .Trash must be a real folder with the sticky bit; its user
  // folder must be the user's own.
  struct stat st {};
  const QByteArray shared = base + "/.Trash";
  QByteArray candidates[2];
  int n = 0;
  if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
    candidates[n++] = shared + '/' + uid;
  candidates[n++] = base + "/.Trash-" + uid;
  int err = ENOENT;
  for (int i = 0; i < n; ++i) {
    const QByteArray& c = candidates[i];
    if (::mkdir(c.constData(), 0700) != 0 && errno != EEXIST) {
      err = errno;
      continue;
    }
    if (!isOwnPrivateFolder(c)) {
      err = EPERM;
      continue;
    }
    const QByteArray files = c + "/files", info = c + "/info";
    if ((::mkdir(files.constData(), 0700) != 0 && errno != EEXIST) ||
        (::mkdir(info.constData(), 0700) != 0 && errno != EEXIST)) {
      err = errno;
      continue;
    }
    if (!isOwnPrivateFolder(files) || !isOwnPrivateFolder(info)) {
      err = EPERM;
      continue;
    }
    t.folder = c;
    t.top = top;
    return true;
  }
  setError(error,
           QStringLiteral("There is no trash on the disk of %1: %2").arg(QFile::decodeName(parent), errnoText(err)));
  return false;
}

// A place in the trash: the info file is written, the file's place is free.
struct Slot {
  QByteArray info, file;
  void release() const {
    ::unlink(file.constData());
    ::unlink(info.constData());
  }
};

bool reserve(const Trash& t, const QByteArray& absPath, Slot& slot, QString* error) {
  const int slash = absPath.lastIndexOf('/');
  const QByteArray name = absPath.mid(slash + 1);
  QByteArray shownPath = absPath;
  if (!t.top.isEmpty() && t.top != "/" && absPath.startsWith(t.top + '/')) shownPath = absPath.mid(t.top.size() + 1);
  const QByteArray body = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QFile::decodeName(shownPath), "/") +
                          "\nDeletionDate=" +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                          "\n";
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const QByteArray candidate = attempt == 1 ? name : name + '.' + QByteArray::number(attempt);
    const QByteArray info = t.folder + "/info/" + candidate + ".trashinfo";
    const QByteArray file = t.folder + "/files/" + candidate;
    const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      setError(error,
               QStringLiteral("Cannot write to the trash %1: %2").arg(QFile::decodeName(t.folder), errnoText(errno)));
      return false;
    }
    struct stat st {};
    const bool taken = ::lstat(file.constData(), &st) == 0;
    const bool written = !taken && ::write(fd, body.constData(), size_t(body.size())) == ssize_t(body.size()) &&
                         ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (taken) {
      ::unlink(info.constData());
      continue;
    }
    if (!written) {
      ::unlink(info.constData());
      setError(error,
               QStringLiteral("Cannot write to the trash %1: %2").arg(QFile::decodeName(t.folder), errnoText(e)));
      return false;
    }
    slot.info = info;
    slot.file = file;
    step("trash-reserved");
    return true;
  }
  setError(error, QStringLiteral("The trash %1 is full").arg(QFile::decodeName(t.folder)));
  return false;
}

bool reserveFor(const QByteArray& absPath, Slot& slot, QString* error) {
  struct stat st {};
  if (::lstat(absPath.constData(), &st) != 0) {
    setError(error, errnoText(errno));
    return false;
  }
  const int slash = absPath.lastIndexOf('/');
  const QByteArray parent = slash <= 0 ? QByteArray("/") : absPath.left(slash);
  Trash t;
  return trashFor(parent, st.st_dev, t, error) && reserve(t, absPath, slot, error);
}

// Moves the file into the trash; on failure it stays where it was.
bool moveToTrash(const QByteArray& absPath, QString* error) {
  Slot slot;
  if (!reserveFor(absPath, slot, error)) return false;
  if (::rename(absPath.constData(), slot.file.constData()) != 0) {
    const int e = errno;
    ::unlink(slot.info.constData());
    setError(error, QStringLiteral("Cannot move %1 to the trash: %2").arg(QFile::decodeName(absPath), errnoText(e)));
    return false;
  }
  step("trashed");
  return true;
}

}  // namespace

void installShellStepHook(std::function<void(const char*)> hook) { stepHook() = std::move(hook); }

QString shellTrashFolderFor(const QString& path, QString* error) {
  const QByteArray abs = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  struct stat st {};
  if (::lstat(abs.constData(), &st) != 0) {
    setError(error, errnoText(errno));
    return QString();
  }
  const int slash = abs.lastIndexOf('/');
  Trash t;
  if (!trashFor(slash <= 0 ? QByteArray("/") : abs.left(slash), st.st_dev, t, error)) return QString();
  return QFile::decodeName(t.folder);
}

int shellRemoveFile(const QString& path, bool toTrash, QString* error) {
  const QFileInfo info(path);  // a name without a folder is relative to the current folder
  if (!info.exists() && !info.isSymLink()) return -1;
  const QByteArray abs = QFile::encodeName(info.absoluteFilePath());
  if (toTrash) return moveToTrash(abs, error) ? 0 : 1;
  if (::unlink(abs.constData()) == 0) return 0;
  setError(error, QStringLiteral("Cannot delete %1: %2").arg(info.absoluteFilePath(), errnoText(errno)));
  return 1;
}

bool shellReplaceWith(AtomicFile& out, mode_t mode, bool toTrash, QString* error) {
  const QByteArray abs = QFile::encodeName(QFileInfo(out.target()).absoluteFilePath());
  struct stat st {};
  if (!toTrash || ::lstat(abs.constData(), &st) != 0) {
    // Nothing to keep: the rename replaces the old file in one step.
    if (!out.commit(mode, error)) return false;
    step("committed");
    return true;
  }
  Slot slot;
  if (!reserveFor(abs, slot, error)) return false;
  // A second name for the old file in the trash while the new one takes
  // its place; a kill now leaves the old file under its name.
  if (::link(abs.constData(), slot.file.constData()) == 0) {
    step("old-linked");
    if (!out.commit(mode, error)) {
      slot.release();
      return false;
    }
    step("committed");
    return true;
  }
  // A file system without hard links (FAT disks): the old file goes to the
  // trash first and comes back when the new one cannot take its place.
  if (::rename(abs.constData(), slot.file.constData()) != 0) {
    const int e = errno;
    ::unlink(slot.info.constData());
    setError(error, QStringLiteral("Cannot move %1 to the trash: %2").arg(QFile::decodeName(abs), errnoText(e)));
    return false;
  }
  step("trashed");
  if (!out.commit(mode, error)) {
    if (::rename(slot.file.constData(), abs.constData()) == 0) ::unlink(slot.info.constData());
    return false;
  }
  step("committed");
  return true;
}

}  // namespace tovrik
