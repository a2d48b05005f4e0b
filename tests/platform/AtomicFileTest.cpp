// A file written through AtomicFile shows up whole or not at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "AtomicFile.h"

namespace {

// Hidden entries are included, so a temporary file left beside the target would show up.
QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
  QTemporaryDir dir;
  const QString target = dir.filePath("a.txt");
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();

  AtomicFile f(target);
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.write("new data", 8));
  EXPECT_EQ(entries(dir.path()), QStringList{"a.txt"});  // nothing named yet
  QFile check(target);
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  // Before commit, readers of the target still see the old content.
  EXPECT_EQ(check.readAll(), QByteArray("old"));
  check.close();

  QString error;
  ASSERT_TRUE(f.commit(0640, &error)) << error.toStdString();
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), QByteArray("new data"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  // Masking with 07777 compares only the permission bits that commit was given.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir.path()), QStringList{"a.txt"});
}

// Destroying an uncommitted file and discarding one must both leave the folder empty.
TEST(AtomicFile, DiscardedOrDestroyedLeavesNothing) {
  QTemporaryDir dir;
  {
    AtomicFile f(dir.filePath("b.txt"));
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.write("x", 1));
  }
  AtomicFile g(dir.filePath("c.txt"));
  ASSERT_TRUE(g.open());
  g.discard();
  EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(AtomicFile, MissingFolderIsAnError) {
  QTemporaryDir dir;
  AtomicFile f(dir.filePath("no/such/d.txt"));
  QString error;
  // A missing parent folder makes open fail and fills the error text.
  EXPECT_FALSE(f.open(&error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
