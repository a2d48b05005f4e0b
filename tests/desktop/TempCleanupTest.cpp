// Private temporary folders when the program ends by a signal and after a
// run that was killed: a child process told to quit by SIGTERM removes its
// kept folders, and the program removes a stale folder at start (which
// folders count as stale is tested in tests/platform/StaleFoldersTest.cpp).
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

using testfiles::makeOld;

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
