// Deleting to the trash on an account that has none yet, and where none can
// be made: the file goes to an absolute trash folder that is made when
// missing, or it stays where it was and the reason is given. Nothing ever
// lands in a "files" or "info" folder under the current one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include "Shell.h"
#include "TestFiles.h"

using namespace testfiles;

namespace {

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    savedHome = qgetenv("HOME");
    savedXdg = qgetenv("XDG_DATA_HOME");
    hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    savedCwd = QDir::currentPath();
    QDir().mkpath(tmp.filePath("cwd"));
    QDir().mkpath(tmp.filePath("home"));
    QDir().mkpath(tmp.filePath("work"));
    QDir::setCurrent(tmp.filePath("cwd"));
  }
  void TearDown() override {
    QDir::setCurrent(savedCwd);
    qputenv("HOME", savedHome);
    if (hadXdg) qputenv("XDG_DATA_HOME", savedXdg);
    else qunsetenv("XDG_DATA_HOME");
  }
  QString path(const QString& name) const { return tmp.filePath(name); }
  QTemporaryDir tmp;
  QByteArray savedHome, savedXdg;
  bool hadXdg = false;
  QString savedCwd;
};

TEST_F(TrashTest, ANewAccountGetsItsTrashMade) {
  struct Case {
    const char* title;
    const char* xdg;    // nullptr: unset; relative values are ignored
    const char* trash;  // below the test folder
  } cases[] = {
      {"XDG_DATA_HOME names a folder that does not exist", "xdg/data", "xdg/data/Trash"},
      {"no XDG_DATA_HOME and no ~/.local/share", nullptr, "home/.local/share/Trash"},
      {"a relative XDG_DATA_HOME", "rel/data", "home/.local/share/Trash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    QDir(path("xdg")).removeRecursively();
    QDir(path("home")).removeRecursively();
    QDir().mkpath(path("home"));
    qputenv("HOME", QFile::encodeName(path("home")));
    if (!c.xdg) qunsetenv("XDG_DATA_HOME");
    else if (c.xdg[0] == 'r') qputenv("XDG_DATA_HOME", c.xdg);
    else qputenv("XDG_DATA_HOME", QFile::encodeName(path(c.xdg)));
    const QString file = path("work/old archive.zip");
    writeFile(file, "first");
    QString error;
    ASSERT_EQ(tovrik::shellRemoveFile(file, true, &error), 0) << error.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    const QString trash = path(c.trash);
    EXPECT_EQ(readFile(trash + "/files/old archive.zip"), "first");
    const QByteArray info = readFile(trash + "/info/old archive.zip.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(file, "/") + "\nDeletionDate="))
        << info.toStdString();
    EXPECT_EQ(tovrik::shellTrashFolderFor(path("work")), trash);
    // A second file of that name gets a name of its own in the trash.
    writeFile(file, "second");
    ASSERT_EQ(tovrik::shellRemoveFile(file, true, &error), 0) << error.toStdString();
    EXPECT_EQ(readFile(trash + "/files/old archive.zip"), "first");
    EXPECT_EQ(readFile(trash + "/files/old archive.zip.2"), "second");
    EXPECT_TRUE(QFile::exists(trash + "/info/old archive.zip.2.trashinfo"));
    EXPECT_EQ(QDir(path("cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    EXPECT_FALSE(QFile::exists(path("work/files")));
  }
}

// A trash that cannot be made (its folder would have to be made inside a
// file): the file stays, and the reason says which trash.
TEST_F(TrashTest, NoTrashKeepsTheFile) {
  writeFile(path("plain"), "a file, not a folder");
  qputenv("XDG_DATA_HOME", QFile::encodeName(path("plain/data")));
  const QString file = path("work/keep.zip");
  writeFile(file, "keep me");
  QString error;
  EXPECT_EQ(tovrik::shellRemoveFile(file, true, &error), 1);
  EXPECT_EQ(readFile(file), "keep me");
  EXPECT_TRUE(error.contains(path("plain/data/Trash"))) << error.toStdString();
  EXPECT_TRUE(tovrik::shellTrashFolderFor(file).isEmpty());
  // For good, it goes.
  EXPECT_EQ(tovrik::shellRemoveFile(file, false, &error), 0);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(tovrik::shellRemoveFile(file, true, &error), -1);
}

// A file on another file system than the home goes to the trash at the top
// of its own (".Trash-UID"), its path there relative to that top.
TEST_F(TrashTest, AnotherFileSystemUsesItsOwnTrash) {
  struct stat a {
  }, b{};
  if (::stat("/dev/shm", &b) != 0 || ::stat(QFile::encodeName(tmp.path()).constData(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  qputenv("XDG_DATA_HOME", QFile::encodeName(path("xdg")));
  QTemporaryDir shm(QStringLiteral("/dev/shm/tovrik-trash-XXXXXX"));
  ASSERT_TRUE(shm.isValid());
  const QString name = QFileInfo(shm.path()).fileName() + "-a.zip";
  const QString file = shm.filePath(name);
  writeFile(file, "on tmpfs");
  QString error;
  ASSERT_EQ(tovrik::shellRemoveFile(file, true, &error), 0) << error.toStdString();
  const QString trash = "/dev/shm/.Trash-" + QString::number(::getuid());
  EXPECT_EQ(readFile(trash + "/files/" + name), "on tmpfs");
  const QByteArray info = readFile(trash + "/info/" + name + ".trashinfo");
  EXPECT_TRUE(
      info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(shm.path().mid(9) + "/" + name, "/") + "\n"))
      << info.toStdString();
  EXPECT_FALSE(QFile::exists(path("xdg/Trash/files/" + name)));
  QFile::remove(trash + "/files/" + name);
  QFile::remove(trash + "/info/" + name + ".trashinfo");
}

}  // namespace
