// Reading, writing and listing the files a test makes and checks, in the Qt
// form (QString paths, QByteArray contents) and in the standard library's
// (std::filesystem paths, std::string contents) for the tests without Qt.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace testfiles {

// The whole content; empty when the file cannot be read.
inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the missing folders above the file, then the file with exactly these
// bytes. A file that cannot be written fails the running test (it goes on).
inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
  if (!ok) ADD_FAILURE() << "cannot write " << path.toStdString();
  return ok;
}

// The files (not folders) anywhere below root, relative to it and sorted.
// Hidden and system files (sockets, fifos, broken links) only when asked by
// `extra` (QDir::Hidden, QDir::System).
inline QStringList filesUnder(const QString& root, QDir::Filters extra = {}) {
  QStringList out;
  QDirIterator it(root, QDir::Files | extra, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

// Dates the entry itself (a link as a link) two days back.
inline void makeOld(const QString& path) {
  const timespec old[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, AT_SYMLINK_NOFOLLOW), 0);
}

// The whole content; empty when the file cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the missing folders above the file, then the file with exactly these
// bytes.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace testfiles
