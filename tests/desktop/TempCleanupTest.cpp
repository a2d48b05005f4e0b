// Private temporary folders when the program ends by a signal and after a
// run that was killed: a child process told to quit by SIGTERM removes its
// kept folders; stale folders of this user are removed at start, nothing
// else, and never through a link.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFolder.h"
#include "TempCleanup.h"
#include "TestFiles.h"

namespace {

// A file with a byte in it where only its being there counts.
void writeFile(const QString& path, const QByteArray& data = "x") { testfiles::writeFile(path, data); }

// Dates the entry itself (a link as a link) two days back.
void makeOld(const QString& path) {
  const timespec old[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, AT_SYMLINK_NOFOLLOW), 0);
}

QString selfExe() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

}  // namespace

// Run by KeptFoldersGoWhenTheProgramIsToldToTerminate: keeps a folder until
// exit, says where, and waits in the event loop for a signal.
TEST(ExitChild, DISABLED_KeepAFolderAndWait) {
  const char* base = std::getenv("TOVRIK_TEST_BASE");
  ASSERT_NE(base, nullptr);
  tovrik::QuitOnTerminationSignals();
  PrivateFolder folder(QString::fromLocal8Bit(base));
  ASSERT_TRUE(folder.ok());
  const QString path = folder.path();
  writeFile(path + "/x/edited.txt", "edit");
  folder.keepUntilExit();
  std::printf("READY %s\n", QFile::encodeName(path).constData());
  std::fflush(stdout);
  QCoreApplication::exec();
  std::printf("QUIT\n");
}

TEST(TempCleanupTest, KeptFoldersGoWhenTheProgramIsToldToTerminate) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    QTemporaryDir base;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOVRIK_TEST_BASE", base.path());
    child.setProcessEnvironment(env);
    child.start(selfExe(), {"--gtest_also_run_disabled_tests", "--gtest_filter=ExitChild.DISABLED_KeepAFolderAndWait"});
    QByteArray line;
    while (!line.startsWith("READY ") && child.waitForReadyRead(20000)) {
      while (child.canReadLine() && !line.startsWith("READY ")) line = child.readLine().trimmed();
    }
    ASSERT_TRUE(line.startsWith("READY ")) << child.readAllStandardOutput().toStdString();
    const QString kept = QFile::decodeName(line.mid(6));
    ASSERT_TRUE(QFileInfo(kept + "/x/edited.txt").isFile());
    ::kill(pid_t(child.processId()), sig);
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(child.readAllStandardOutput().contains("QUIT"));
    EXPECT_FALSE(QFileInfo::exists(kept));
  }
}

TEST(TempCleanupTest, StaleFoldersOfThisUserGoAndNothingElse) {
  QTemporaryDir base, outside;
  const QString b = base.path();
  writeFile(outside.path() + "/precious.txt", "keep");
  struct Case {
    const char* name;
    bool gone;
  } cases[] = {
      {"tovrik-Old123", true},         // old, ours: with a link to the outside folder in it
      {"tovrik-Deep12", true},         // old, 2,000 folders deep
      {"tovrik-New123", false},        // in use: changed an hour ago
      {"tovrik-edited-Ab12Cd", false}, // an edit kept for the user
      {"tovrik-Lnk123", false},        // a link named like one, to the outside folder
      {"tovrik-Oth123", false},        // someone else's
      {"tovrik-File12", false},        // a file
      {"other-Old123", false},         // another program's
      {"tovrik-Ab1", false},           // not a name mkdtemp makes
  };
  writeFile(b + "/tovrik-Old123/x/docs/a.txt");
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(b + "/tovrik-Old123/x/out").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path() + "/precious.txt").constData(),
                      QFile::encodeName(b + "/tovrik-Old123/file-link").constData()), 0);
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
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(b + "/tovrik-Lnk123").constData()), 0);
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

// The program itself: at start it removes a stale folder in the temporary
// folder, and SIGTERM ends it as Exit does (normally, exit code 0).
TEST(TempCleanupTest, TheProgramCleansUpAtStartAndQuitsOnSigterm) {
  QTemporaryDir home;
  const QString tmp = home.filePath("tmp");
  writeFile(tmp + "/tovrik-Stale1/x/a.txt");
  makeOld(tmp + "/tovrik-Stale1");
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", tmp);
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_CACHE_HOME", home.filePath("cache"));
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(home.path());
  program.start(QStringLiteral(TOVRIK_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(20000));
  for (int i = 0; i < 200 && QFileInfo::exists(tmp + "/tovrik-Stale1"); ++i) QThread::msleep(100);
  EXPECT_FALSE(QFileInfo::exists(tmp + "/tovrik-Stale1"));
  // Until the window runs its event loop the signal would wait; give it a
  // moment past the clean-up.
  QThread::msleep(500);
  ::kill(pid_t(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}
