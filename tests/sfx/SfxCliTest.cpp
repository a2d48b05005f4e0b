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
  ASSERT_EQ(cli({"sfx", "p.zip", "--caption", "Setup", "--dir", "><p", "--command", "ls|-l ><",
                 "--overwrite", "never"},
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
  EXPECT_EQ(readAll(path("p.zip")), zip);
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
    EXPECT_EQ(readAll(path("r.zip")), zip);
    EXPECT_FALSE(QFile::exists(path("r.exe")));
  }
}
