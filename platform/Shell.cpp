#include "Shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace tovrik {

namespace {
std::function<void(const QString&)>& shellOpenHandler() {
  static std::function<void(const QString&)> handler;
  return handler;
}
}  // namespace

void setShellOpenHandler(std::function<void(const QString& target)> handler) { shellOpenHandler() = std::move(handler); }

void shellOpenTarget(const QString& target) {
  if (shellOpenHandler()) return shellOpenHandler()(target);
  const QUrl url = QUrl::fromUserInput(target, QString(), QUrl::AssumeLocalFile);
  QDesktopServices::openUrl(url);
}

int shellRemoveFile(const QString& path, bool toTrash) {
  const QFileInfo info(path);  // a name without a folder is relative to the current folder
  if (!info.exists() && !info.isSymLink()) return -1;
  if (toTrash && QFile::moveToTrash(info.absoluteFilePath())) return 0;
  // No trash on this file system (or asked for a final delete): unlink.
  return QFile::remove(info.absoluteFilePath()) ? 0 : 1;
}

}  // namespace tovrik
