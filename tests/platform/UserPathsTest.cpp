// Where user files go: beside a portable copy, in the XDG folders for an
// installed one; where shipped files are found.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "UserPaths.h"

namespace {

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
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp.filePath("cache")));
  }
  QString make(const QString& rel) {
    QDir().mkpath(tmp.filePath(rel));
    return tmp.filePath(rel) + '/';
  }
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
  const Case cases[] = {
      {"source build", {"build/bin"}, "build/bin", true},
      {"portable copy in a folder of its own", {"Tovrik"}, "Tovrik", true},
      {"installed: bin beside lib/tovrik", {"usr/bin", "usr/lib/tovrik"}, "usr/bin", false},
      {"installed: bin beside share/tovrik", {"opt/bin", "opt/share/tovrik"}, "opt/bin", false},
      {"a bin folder alone is a portable copy", {"p/bin"}, "p/bin", true},
  };
  for (const Case& c : cases) {
    for (const QString& f : c.folders) make(f);
    const QString program = tmp.filePath(c.program) + '/';
    EXPECT_EQ(tovrik::isInstalledLayout(program), !c.beside) << c.what;
    EXPECT_EQ(tovrik::userConfigFolder(program), c.beside ? program : tmp.filePath("config/tovrik/")) << c.what;
    EXPECT_EQ(tovrik::userCacheFolder(program), c.beside ? program : tmp.filePath("cache/tovrik/")) << c.what;
  }
  EXPECT_TRUE(QDir(tmp.filePath("config/tovrik")).exists());  // made when first needed
}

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
  auto touch = [&](const QString& rel) {
    QFile f(tmp.filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  touch("p/lib/tovrik/libzipeng.so");
  touch("p/share/tovrik/tvrksx.bin");
  touch("p/share/tovrik/libzipeng.so");
  EXPECT_EQ(tovrik::findShippedFile(program, "libzipeng.so"), tmp.filePath("p/lib/tovrik/libzipeng.so"));
  EXPECT_EQ(tovrik::findShippedFile(program, "tvrksx.bin"), tmp.filePath("p/share/tovrik/tvrksx.bin"));
  EXPECT_EQ(tovrik::findShippedFile(program, "missing.dat"), QString());
  touch("p/bin/tvrksx.bin");
  EXPECT_EQ(tovrik::findShippedFile(program, "tvrksx.bin"), program + "tvrksx.bin");
}
