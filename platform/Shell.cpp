#include "Shell.h"

#include <QFile>
#include <QFileInfo>

namespace tovrik {

int shellRemoveFile(const QString& path, bool toTrash) {
  const QFileInfo info(path);  // a name without a folder is relative to the current folder
  if (!info.exists() && !info.isSymLink()) return -1;
  if (toTrash && QFile::moveToTrash(info.absoluteFilePath())) return 0;
  // No trash on this file system (or asked for a final delete): unlink.
  return QFile::remove(info.absoluteFilePath()) ? 0 : 1;
}

}  // namespace tovrik
