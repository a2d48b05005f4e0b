// Where user files go: beside a portable copy, in the XDG folders for an
// installed one; where shipped files are found.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "UserPaths.h"

namespace {

// Records at construction whether the variable was set and its value, and on destruction puts that
// value back or unsets it, so a variable set to an empty value is not confused with one that was
// never set.
struct EnvGuard {
  explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
  ~EnvGuard() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }
  const char* name_;
  bool had_;
  QByteArray old_;
};

class UserPathsTest : public ::testing::Test {
 protected:
  // Points both XDG folders into the temporary folder, so that the folders the installed cases
  // create land there and are removed with it.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp.filePath("cache")));
  }
  // Makes the folder with its parents and returns it with a trailing '/', the form in which these
  // tests pass program folders and expect user folders back.
  QString make(const QString& rel) {
    QDir().mkpath(tmp.filePath(rel));
    return tmp.filePath(rel) + '/';
  }
  // The guards are built before SetUp overwrites the variables, so they hold the values from
  // before the test. HOME is guarded because a test sets it.
  EnvGuard config{"XDG_CONFIG_HOME"}, cache{"XDG_CACHE_HOME"}, home{"HOME"};
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(UserPathsTest, PortableAndInstalledCopiesKeepUserFilesApart) {
  struct Case {
    const char* what;
    QStringList folders;  // made under tmp
    QString program;
    bool beside;
  };
  // The only installed cases are those where the bin folder's parent also holds lib/tovrik or
  // share/tovrik. For example, "usr/bin" beside "usr/lib/tovrik" is installed, while "p/bin" alone
  // is portable.
  const Case cases[] = {
      {"source build", {"build/bin"}, "build/bin", true},
      {"portable copy in a folder of its own", {"Tovrik"}, "Tovrik", true},
      {"installed: bin beside lib/tovrik", {"usr/bin", "usr/lib/tovrik"}, "usr/bin", false},
      {"installed: bin beside share/tovrik", {"opt/bin", "opt/share/tovrik"}, "opt/bin", false},
      {"a bin folder alone is a portable copy", {"p/bin"}, "p/bin", true},
  };
  // All cases share one temporary folder and their folders stay made, but each case uses its own
  // top folder, so no case sees another's lib or share.
  for (const Case& c : cases) {
    for (const QString& f : c.folders) make(f);
    const QString program = tmp.filePath(c.program) + '/';
    EXPECT_EQ(tovrik::isInstalledLayout(program), !c.beside) << c.what;
    EXPECT_EQ(tovrik::userConfigFolder(program), c.beside ? program : tmp.filePath("config/tovrik/")) << c.what;
    EXPECT_EQ(tovrik::userCacheFolder(program), c.beside ? program : tmp.filePath("cache/tovrik/")) << c.what;
  }
  EXPECT_TRUE(QDir(tmp.filePath("config/tovrik")).exists());  // made when first needed
}

// An unset XDG_CONFIG_HOME and a relative XDG_CACHE_HOME both end up under HOME, in .config and
// .cache respectively.
TEST_F(UserPathsTest, UnsetOrRelativeXdgVariablesFallBackToTheHomeFolder) {
  const QString program = make("usr/bin");
  make("usr/lib/tovrik");
  qputenv("HOME", QFile::encodeName(tmp.filePath("home")));
  qunsetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(tovrik::userConfigFolder(program), tmp.filePath("home/.config/tovrik/"));
  EXPECT_EQ(tovrik::userCacheFolder(program), tmp.filePath("home/.cache/tovrik/"));
}

TEST_F(UserPathsTest, ShippedFilesBesideTheProgramComeFirstThenLibAndShare) {
  const QString program = make("p/bin");
  make("p/lib/tovrik");
  make("p/share/tovrik");
  // A failed ASSERT here returns only from the lambda, not from the test.
  auto touch = [&](const QString& rel) {
    QFile f(tmp.filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  // libzipeng.so is in both lib and share, and the expectation has lib win. tvrksx.bin is in share
  // only, until a copy placed beside the program takes precedence.
  touch("p/lib/tovrik/libzipeng.so");
  touch("p/share/tovrik/tvrksx.bin");
  touch("p/share/tovrik/libzipeng.so");
  EXPECT_EQ(tovrik::findShippedFile(program, "libzipeng.so"), tmp.filePath("p/lib/tovrik/libzipeng.so"));
  EXPECT_EQ(tovrik::findShippedFile(program, "tvrksx.bin"), tmp.filePath("p/share/tovrik/tvrksx.bin"));
  EXPECT_EQ(tovrik::findShippedFile(program, "missing.dat"), QString());
  touch("p/bin/tvrksx.bin");
  EXPECT_EQ(tovrik::findShippedFile(program, "tvrksx.bin"), program + "tvrksx.bin");
}

TEST_F(UserPathsTest, ProgramFolderIsTheFolderOfTheRunningFile) {
  struct Case {
    const char* what;
    bool throughLink;  // started through a link in another folder
    bool replaced;     // its file replaced while it runs, as an update does
  };
  const Case cases[] = {
      {"started by its own path", false, false},
      {"started through a link", true, false},
      {"replaced while it runs", false, true},
      {"started through a link and replaced while it runs", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own cN tree, so a program replaced in one case cannot affect the next.
    // The link in cN/links is relative and points at the copy in cN/usr/bin.
    const QString bin = make(QString("c%1/usr/bin").arg(++n));
    make(QString("c%1/usr/lib/tovrik").arg(n));
    const QString program = bin + "tovrik";
    ASSERT_TRUE(QFile::copy(PROGRAM_FOLDER_PROBE, program)) << c.what;
    const QString link = make(QString("c%1/links").arg(n)) + "tovrik";
    ASSERT_TRUE(QFile::link("../usr/bin/tovrik", link)) << c.what;

    QProcess run;
    run.start(c.throughLink ? link : program, {});
    ASSERT_TRUE(run.waitForStarted()) << c.what;
    // This runs after start but before the probe is sent its line, and the probe asks for its
    // folder only after reading that line. Removing the file and renaming a new one into place
    // leaves the running process on an unlinked file.
    if (c.replaced) {
      ASSERT_TRUE(QFile::copy(PROGRAM_FOLDER_PROBE, program + ".new")) << c.what;
      ASSERT_TRUE(QFile::remove(program)) << c.what;
      ASSERT_TRUE(QFile::rename(program + ".new", program)) << c.what;
    }
    run.write("\n");
    run.closeWriteChannel();
    ASSERT_TRUE(run.waitForFinished()) << c.what;
    const QList<QByteArray> lines = run.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 2) << c.what;
    // The expected value is the canonical path of bin with '/' added, so the folder of the link is
    // never the right answer.
    EXPECT_EQ(lines[0].toStdString(), QFile::encodeName(QFileInfo(bin).canonicalFilePath() + '/').toStdString())
        << c.what;
    EXPECT_EQ(lines[1].toStdString(), "1") << c.what << ": an installed layout";
  }
}
