/*
 * Turns termination signals into a normal quit, and removes private temporary folders that a
 * killed run left behind. The signal handler only writes one byte into a non-blocking pipe; a
 * QSocketNotifier on the event loop drains the pipe and quits the application. Stale folders are
 * picked by name, owner and age in one pass over base, checked again once opened, then removed by
 * RemoveTreeAt, which walks by folder descriptors and compares device and inode so it never climbs
 * out of the tree it entered.
 */
#include "TempCleanup.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovrik {

namespace {

// Both ends stay -1 until QuitOnTerminationSignals makes the pipe; an open read end is what stops
// a second call from installing everything again.
int signalPipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

void onSignal(int sig) {
  // Only async-signal-safe calls: a byte into the pipe; the next signal gets
  // the default action.
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  // The result is ignored: on a full non-blocking pipe the byte is dropped, and the bytes already
  // waiting wake the loop anyway.
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &b, 1);
  ::signal(sig, SIG_DFL);
  errno = saved;
}

// Device and inode of an open folder, which tell folders apart even after a rename or a
// replacement under the same name.
struct Identity {
  dev_t dev;
  ino_t ino;
};

// A negative descriptor counts as a mismatch, so a failed openat of ".." stops the climb.
bool same(int fd, const Identity& id) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
}

}  // namespace

void QuitOnTerminationSignals() {
  QCoreApplication* app = QCoreApplication::instance();
  // Needs the application as the notifier's owner; returns quietly when the pipe cannot be made,
  // leaving the signals at their old handling.
  if (!app || signalPipe[0] >= 0) return;
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    unsigned char b;
    // Reads every queued byte, so several signals make one quit and the notifier does not fire
    // again for the same bytes.
    while (::read(signalPipe[0], &b, 1) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted blocking calls resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

bool IsPrivateFolderName(const QString& name, const QString& prefix) {
  // Example: with prefix "tovrik-" (7 characters) the name must be 13 long; "tovrik-Ab12Cd"
  // passes, "tovrik-Ab12C_" fails at its last character.
  if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) return false;
  for (int i = prefix.size(); i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool RemoveTreeAt(int parentFd, const char* name) {
  // Goes down into the first subfolder it meets, removes the files of a
  // folder without subfolders, then climbs back through "..", checked to be
  // the folder it came from, and removes the emptied folder.
  struct Level {
    std::string name;
    Identity id;
  };
  std::vector<Level> path;
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  // One level per folder from name down to the current one: its name for unlinkat from the parent,
  // its identity to check ".." against.
  path.push_back({name, {st.st_dev, st.st_ino}});
  bool ok = true;
  while (!path.empty()) {
    // A separate descriptor for the listing, because closedir closes the one fdopendir took, while
    // fd must stay open for unlinkat and openat.
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
      if (listFd >= 0) ::close(listFd);
      ok = false;
      break;
    }
    std::string sub;
    while (const dirent* e = ::readdir(dir)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      if (S_ISDIR(st.st_mode)) {
        // Listing stops at the first subfolder; the rest of this folder is listed again when the
        // walk climbs back to it.
        sub = n;
        break;
      }
      // Links and other non-folders are unlinked themselves; a link's target is left alone.
      if (::unlinkat(fd, n, 0) != 0) ok = false;
    }
    ::closedir(dir);
    if (!ok) break;
    if (!sub.empty()) {
      const int down = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (down < 0 || ::fstat(down, &st) != 0) {
        if (down >= 0) ::close(down);
        ok = false;
        break;
      }
      ::close(fd);
      fd = down;
      path.push_back({sub, {st.st_dev, st.st_ino}});
      continue;
    }
    // Empty now: up, and remove it there.
    const Level done = path.back();
    path.pop_back();
    int up;
    if (path.empty()) {
      up = -1;
      ok = ::unlinkat(parentFd, done.name.c_str(), AT_REMOVEDIR) == 0;
    } else {
      up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (!same(up, path.back().id)) {
        // Moved meanwhile: stop rather than remove in an unknown place.
        if (up >= 0) ::close(up);
        up = -1;
        ok = false;
      } else if (::unlinkat(up, done.name.c_str(), AT_REMOVEDIR) != 0) {
        ok = false;
      }
    }
    ::close(fd);
    // At the top up is -1 and path is empty, so the loop ends with nothing left to close.
    fd = up;
    if (!ok) break;
  }
  if (fd >= 0) ::close(fd);
  return ok;
}

int RemoveStalePrivateFolders(const QString& base, const QString& prefix, int64_t olderThanSeconds) {
  const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing or unreadable base removes nothing and returns 0.
  if (baseFd < 0) return 0;
  const int listFd = ::openat(baseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!dir) {
    if (listFd >= 0) ::close(listFd);
    ::close(baseFd);
    return 0;
  }
  // Names are gathered first and removed after closedir, so entries are not deleted from a listing
  // still being read.
  std::vector<std::string> stale;
  const time_t now = ::time(nullptr);
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(dir)) {
    if (!IsPrivateFolderName(QFile::decodeName(e->d_name), prefix)) continue;
    struct stat st {};
    if (::fstatat(baseFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    // With olderThanSeconds 3600, a folder changed exactly 3600 seconds ago stays and one changed
    // 3601 seconds ago goes.
    if (int64_t(now) - int64_t(st.st_mtim.tv_sec) <= olderThanSeconds) continue;
    stale.emplace_back(e->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : stale) {
    // Checked again on the folder itself, now that it is open.
    const int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    const bool mine = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == me;
    if (fd >= 0) ::close(fd);
    if (mine && RemoveTreeAt(baseFd, name.c_str())) ++removed;
  }
  ::close(baseFd);
  return removed;
}

}  // namespace tovrik
