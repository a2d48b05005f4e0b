#include "PrivateFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "DelTree.h"

namespace {
// Never destroyed: the exit handlers read it after static destruction began.
QStringList& keptFolders() {
  static auto* folders = new QStringList;
  return *folders;
}
void removeKeptAtExit() { RemoveFoldersKeptUntilExit(); }
}  // namespace

PrivateFolder::PrivateFolder(const QString& base, const QString& prefix) {
  QString root = base;
  while (root.size() > 1 && root.endsWith('/')) root.chop(1);
  QByteArray templ = QFile::encodeName(root + '/' + prefix + QStringLiteral("XXXXXX"));
  // mkdtemp makes the folder with mode 0700 whatever the umask.
  if (::mkdtemp(templ.data())) path_ = QFile::decodeName(templ);
}

PrivateFolder::~PrivateFolder() {
  if (!path_.isEmpty()) DeleteTree(path_, true);
}

void PrivateFolder::keepUntilExit() {
  if (path_.isEmpty()) return;
  static std::once_flag registered;
  std::call_once(registered, [] {
    qAddPostRoutine(removeKeptAtExit);  // when the application object goes
    std::atexit(removeKeptAtExit);      // and when the process ends without one
  });
  keptFolders() << path_;
  path_.clear();
}

void RemoveFoldersKeptUntilExit() {
  const QStringList folders = std::exchange(keptFolders(), QStringList());
  for (const QString& f : folders) DeleteTree(f, true);
}
