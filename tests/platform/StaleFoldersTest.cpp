// Stale private folders after a killed run: the old ones of this user are
// removed, nothing else, and never through a link.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempCleanup.h"
#include "TestFiles.h"

namespace {

// A file with a byte in it where only its being there counts.
void writeFile(const QString& path, const QByteArray& data = "x") { testfiles::writeFile(path, data); }

using testfiles::makeOld;

}  // namespace

TEST(TempCleanupTest, StaleFoldersOfThisUserGoAndNothingElse) {
  QTemporaryDir base, outside;
  const QString b = base.path();
  writeFile(outside.path() + "/precious.txt", "keep");
  struct Case {
    const char* name;
    bool gone;
  } cases[] = {
      {"tovrik-Old123", true},          // old, ours: with a link to the outside folder in it
      {"tovrik-Deep12", true},          // old, 2,000 folders deep
      {"tovrik-New123", false},         // in use: changed an hour ago
      {"tovrik-edited-Ab12Cd", false},  // an edit kept for the user
      {"tovrik-Lnk123", false},         // a link named like one, to the outside folder
      {"tovrik-Oth123", false},         // someone else's
      {"tovrik-File12", false},         // a file
      {"other-Old123", false},          // another program's
      {"tovrik-Ab1", false},            // not a name mkdtemp makes
  };
  writeFile(b + "/tovrik-Old123/x/docs/a.txt");
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                      QFile::encodeName(b + "/tovrik-Old123/x/out").constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path() + "/precious.txt").constData(),
                      QFile::encodeName(b + "/tovrik-Old123/file-link").constData()),
            0);
  {
    QDir().mkpath(b + "/tovrik-Deep12");
    int fd = ::open(QFile::encodeName(b + "/tovrik-Deep12").constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 2000; ++i) {
      ::mkdirat(fd, "d", 0700);
      const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = sub;
    }
    ::close(::openat(fd, "f", O_WRONLY | O_CREAT, 0600));
    ::close(fd);
  }
  writeFile(b + "/tovrik-New123/f");
  writeFile(b + "/tovrik-edited-Ab12Cd/n.txt");
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(b + "/tovrik-Lnk123").constData()), 0);
  writeFile(b + "/tovrik-Oth123/f");
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown(QFile::encodeName(b + "/tovrik-Oth123").constData(), nobody->pw_uid, nobody->pw_gid), 0);
  writeFile(b + "/tovrik-File12");
  writeFile(b + "/other-Old123/f");
  writeFile(b + "/tovrik-Ab1/f");
  for (const Case& c : cases)
    if (QString(c.name) != "tovrik-New123") makeOld(b + '/' + c.name);
  const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ::utimensat(AT_FDCWD, QFile::encodeName(b + "/tovrik-New123").constData(), hourAgo, 0);

  EXPECT_EQ(tovrik::RemoveStalePrivateFolders(b, "tovrik-", 86400), 2);
  for (const Case& c : cases) {
    struct stat st {};
    const bool there = ::lstat(QFile::encodeName(b + '/' + c.name).constData(), &st) == 0;
    EXPECT_EQ(there, !c.gone) << c.name;
  }
  EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList({"precious.txt"}));
  QFile precious(outside.path() + "/precious.txt");
  ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
  EXPECT_EQ(precious.readAll(), "keep");
  ::chown(QFile::encodeName(b + "/tovrik-Oth123").constData(), 0, 0);
}
