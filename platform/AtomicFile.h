// A file that appears under its name only when it is complete.
//
// The data goes into an unnamed file in the target's folder (O_TMPFILE), so
// a crash or a kill leaves nothing behind; commit() flushes it, links it to
// a temporary name and renames that over the target, then flushes the
// folder. Where the file system refuses O_TMPFILE a named temporary file
// ".tovrikXXXXXX" in the same folder stands in, removed again on discard.
#pragma once

#include <QString>
#include <sys/types.h>

class AtomicFile {
 public:
  explicit AtomicFile(const QString& target);
  ~AtomicFile();  // discards what was not committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool open(QString* error = nullptr);
  int fd() const { return fd_; }
  const QString& target() const { return target_; }
  bool write(const void* data, size_t len, QString* error = nullptr);
  // mode is applied as given (callers pass defaultMode() for a new file).
  bool commit(mode_t mode, QString* error = nullptr);
  void discard();

  // 0666 through the process umask, read without changing it.
  static mode_t defaultMode();
  // The mode of the file a commit replaces, defaultMode() when there is none.
  static mode_t modeFor(const QString& target);
  // Writes data as the whole new content of target (open, write, commit).
  static bool replaceContent(const QString& target, const QByteArray& data, QString* error = nullptr);

  // The file a write through target's symbolic links reaches, for a file
  // kept elsewhere under a link (a settings file among the user's dotfiles):
  // replacing the link itself would cut it off. target itself when it is not
  // a link (also when it does not exist). A link to a missing file gives
  // that file's path, so that a write creates it where the link says (it
  // fails as usual if that folder is missing). Empty, with errno and error
  // set, for a link to anything but a regular file (a folder, a device) and
  // for a loop of links; nothing is written then. Relative link contents
  // are read against the link's own folder.
  static QString resolveLinks(const QString& target, QString* error = nullptr);

 private:
  QString target_;
  QByteArray namedTemp_;  // set only for the named fallback
  int fd_ = -1;
};
