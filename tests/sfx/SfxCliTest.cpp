// tovrik-cli sfx and unsfx: the options reach the header, the way back gives
// the same archive, bad options are refused before anything is written.
#include "SfxFixture.h"

class SfxCliTest : public SfxTest {
 protected:
  int cli(const QStringList& args, QString* out = nullptr) {
    QDir().mkpath(path("xdg"));
    return run(QStringLiteral(TOVRIK_CLI_PATH), args, out, dir.path(), {"XDG_DATA_HOME=" + path("xdg")});
  }
};

TEST_F(SfxCliTest, SfxAndBack) {
  const QByteArray zip = fx::build({fx::member("a.txt", "alpha"), fx::member("b/c.txt", "gamma")}).bytes;
  fx::writeFile(dir, "p.zip", zip);
  QString out;
  ASSERT_EQ(cli({"sfx", "p.zip", "--caption", "Setup", "--dir", "><p", "--command", "ls|-l ><", "--overwrite", "never"},
                &out),
            0)
      << out.toStdString();
  EXPECT_EQ(out, "Successfully built: " + path("p.exe") + "\n");
  EXPECT_FALSE(QFile::exists(path("p.zip")));
  QString listing;
  EXPECT_EQ(run(path("p.exe"), {"-l"}, &listing), 0);
  EXPECT_TRUE(listing.contains("b/c.txt")) << listing.toStdString();

  // What the header says, read by the engine from a copy.
  QFile::copy(path("p.exe"), path("copy.exe"));
  engine.setZipFileName(path("copy.exe"));
  ASSERT_EQ(engine.SFXToZip(), 0);
  EXPECT_EQ(engine.SFXCaption, "Setup");
  EXPECT_EQ(engine.SFXDefaultDir, "><p");
  EXPECT_EQ(engine.SFXCommandLine, "ls|-l ><");
  EXPECT_EQ(engine.SFXOverWriteMode, OvrNever);

  ASSERT_EQ(cli({"unsfx", "p.exe"}, &out), 0) << out.toStdString();
  EXPECT_EQ(readFile(path("p.zip")), zip);
  EXPECT_FALSE(QFile::exists(path("p.exe")));
}

TEST_F(SfxCliTest, Refusals) {
  const QByteArray zip = fx::build({fx::member("a.txt", "alpha")}).bytes;
  fx::writeFile(dir, "r.zip", zip);
  struct Case {
    QStringList args;
    QString says;
  };
  const std::vector<Case> cases = {
      {{"sfx", "r.zip", "--overwrite", "sometimes"}, "usage: tovrik-cli sfx"},
      {{"sfx", "r.zip", "--caption", QString(300, u'c')}, "exceeds 245"},
      {{"sfx"}, "usage: tovrik-cli sfx"},
      {{"unsfx", "r.zip"}, "not an .EXE file"},
      {{"unsfx"}, "usage: tovrik-cli unsfx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QString out;
    EXPECT_EQ(cli(c.args, &out), 2);
    EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
    EXPECT_EQ(readFile(path("r.zip")), zip);
    EXPECT_FALSE(QFile::exists(path("r.exe")));
  }
}

// unsfx by a user without root, on an account whose home has no
// ~/.local/share: where the home can be written the trash is made and the
// ".exe" goes there; where it cannot, the ".exe" is kept and the message
// says so. Nothing goes to a "files" folder beside the archive or in the
// current folder.
TEST_F(SfxCliTest, TrashOfANewAccount) {
  const QByteArray zip = fx::build({fx::member("a.txt", "alpha")}).bytes;
  struct Case {
    const char* title;
    bool homeWritable;
  } cases[] = {{"a home of the user's own", true}, {"a home the user cannot write", false}};
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const QString home = path(c.homeWritable ? "home-own" : "home-root");
    const QString work = path(c.homeWritable ? "work-own" : "work-root");
    QDir().mkpath(home);
    QDir().mkpath(work);
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0777), 0);
    if (c.homeWritable) ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    fx::writeFile(dir, QFileInfo(work).fileName() + "/p.zip", zip);
    engine.SFXPath = fakeStub();
    engine.setZipFileName(work + "/p.zip");
    ASSERT_EQ(engine.ZipToSFX(), 0);
    const QByteArray exe = readFile(work + "/p.exe");
    ASSERT_EQ(::chmod(QFile::encodeName(work + "/p.exe").constData(), 0644), 0);
    QString out;
    const int status = run("setpriv",
                           {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-u", "XDG_DATA_HOME",
                            "HOME=" + home, QStringLiteral(TOVRIK_CLI_PATH), "unsfx", "p.exe"},
                           &out, work);
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_EQ(readFile(work + "/p.zip"), zip);
    const QString trashed = home + "/.local/share/Trash/files/p.exe";
    if (c.homeWritable) {
      EXPECT_FALSE(QFile::exists(work + "/p.exe"));
      EXPECT_EQ(readFile(trashed), exe);
      EXPECT_TRUE(QFile::exists(home + "/.local/share/Trash/info/p.exe.trashinfo"));
    } else {
      EXPECT_EQ(readFile(work + "/p.exe"), exe);
      EXPECT_TRUE(out.contains(work + "/p.exe was kept: The trash " + home + "/.local/share/Trash cannot be made"))
          << out.toStdString();
    }
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (c.homeWritable ? QStringList{"p.zip"} : QStringList{"p.exe", "p.zip"}));
  }
}
