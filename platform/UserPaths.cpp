#include "UserPaths.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tovrik {

namespace {

QString withSlash(const QString& folder) { return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/'; }

// An XDG base folder: the variable when it names an absolute path (relative
// ones are to be ignored), otherwise the fallback under the home folder.
QString xdgFolder(const char* variable, const char* fallback) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return withSlash(value);
  return withSlash(QDir::homePath() + u'/' + QLatin1String(fallback));
}

QString ensured(const QString& folder) {
  QDir().mkpath(folder);
  return folder;
}

QString& programFolderOverride() {
  static QString folder;
  return folder;
}

bool keepsUserFilesBeside(const QString& programFolder) {
  if (programFolder.isEmpty() || isInstalledLayout(programFolder)) return false;
  // A folder that does not exist yet is the caller's business (and reported
  // when a file is written there); one that exists must be writable.
  const QFileInfo info(programFolder);
  if (!info.exists()) return true;
  return ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
}

}  // namespace

QString programFolder() {
  if (!programFolderOverride().isEmpty()) return programFolderOverride();
  // The link itself is read, not resolved again: its target already has
  // every link resolved, and a program file replaced while it runs (an
  // update) reads as "/path/tovrik (deleted)", which has no real path but
  // still names the right folder.
  static const QString real = [] {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe.isEmpty() ? QString() : withSlash(QFileInfo(exe).absolutePath());
  }();
  if (!real.isEmpty()) return real;
  // Without /proc, Qt's own search (the start command along PATH).
  if (QCoreApplication::instance()) return withSlash(QCoreApplication::applicationDirPath());
  return {};
}

void setProgramFolder(const QString& folder) { programFolderOverride() = withSlash(folder); }

bool isInstalledLayout(const QString& programFolder) {
  const QDir bin(programFolder);
  if (bin.dirName() != QLatin1String("bin")) return false;
  return QFileInfo(bin.filePath(QStringLiteral("../lib/tovrik"))).isDir() ||
         QFileInfo(bin.filePath(QStringLiteral("../share/tovrik"))).isDir();
}

QString userConfigFolder(const QString& programFolder) {
  if (keepsUserFilesBeside(programFolder)) return withSlash(programFolder);
  return ensured(xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("tovrik/"));
}

QString userCacheFolder(const QString& programFolder) {
  if (keepsUserFilesBeside(programFolder)) return withSlash(programFolder);
  return ensured(xdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("tovrik/"));
}

QStringList shippedFileFolders(const QString& programFolder) {
  if (programFolder.isEmpty()) return {};
  const QString app = withSlash(programFolder);
  return {app, QDir::cleanPath(app + QStringLiteral("../lib/tovrik")) + u'/',
          QDir::cleanPath(app + QStringLiteral("../share/tovrik")) + u'/'};
}

QString findShippedFile(const QString& programFolder, const QString& name) {
  for (const QString& folder : shippedFileFolders(programFolder))
    if (QFileInfo(folder + name).isFile()) return folder + name;
  return {};
}

}  // namespace tovrik
