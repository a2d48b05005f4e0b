// Self-extractors made by the engine from real archives, run as programs:
// extraction of a folder tree, tests, peers reading the ".exe", the command
// line afterwards, the header's defaults without a terminal, hostile names,
// and the terminal dialogue through a pseudo-terminal.
#include <QDirIterator>
#include <QTemporaryDir>
#include <random>
#include <sys/stat.h>

#include "SfxFixture.h"
#include "Zip64Sources.h"

class SfxStubTest : public SfxTest {
 protected:
  // Zips the folder src (Info-ZIP, deflated) into name.zip and converts it
  // with the real stub; returns the ".exe".
  QString makeSfx(const QString& src, const QString& name) {
    const QString zip = path(name + ".zip");
    EXPECT_EQ(run("zip", {"-qr", "-X", zip, "."}, nullptr, src), 0);
    return convert(zip);
  }
  QString convert(const QString& zip) {
    engine.setZipFileName(zip);
    engine.SFXPath = realStub();
    EXPECT_EQ(engine.ZipToSFX(), 0) << messages.join('\n').toStdString();
    return engine.ZipFileName();
  }
  // Runs the script of "expected<TAB>reply" lines through a pseudo-terminal.
  int dialogue(const QString& exe, const QStringList& args, const QString& script, QString* out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("python3", QStringList{SFX_PTY_SCRIPT, dir.path(), exe} + args);
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return -1;
    *out = QString::fromUtf8(p.readAll());
    return p.exitCode();
  }
};

TEST_F(SfxStubTest, FolderTreeRoundTripsThroughTheProgram) {
  const QString src = path("src");
  writeFile(src + "/top.txt", "top level\n");
  writeFile(src + "/empty", "");
  writeFile(src + QString::fromUtf8("/Ordner ä/Grüße 日本.txt"), "utf-8 names\n");
  writeFile(src + "/a/b/c/deep.txt", "deep\n");
  QDir().mkpath(src + "/emptydir");
  QByteArray big(20 * 1024 * 1024, '\0');
  std::mt19937 rng(7);
  for (int i = 0; i < big.size(); i += 4) big[i] = char(rng() % 16);  // compressible, not trivial
  writeFile(src + "/a/big.bin", big);

  const QString exe = makeSfx(src, "tree");
  ASSERT_TRUE(QFileInfo(exe).isExecutable());
  QString out;
  ASSERT_EQ(run(exe, {"-d", path("out"), "-y"}, &out), 0) << out.toStdString();
  EXPECT_EQ(run("diff", {"-r", src, path("out")}, &out), 0) << out.toStdString();
  EXPECT_EQ(run(exe, {"-t"}, &out), 0) << out.toStdString();
  EXPECT_EQ(run("unzip", {"-tq", exe}, &out), 0) << out.toStdString();
  EXPECT_EQ(run("7zz", {"t", exe}, &out), 0) << out.toStdString();
  EXPECT_EQ(run(exe, {"-l"}, &out), 0);
  EXPECT_TRUE(out.contains(QString::fromUtf8("Ordner ä/Grüße 日本.txt"))) << out.toStdString();

  // A flipped byte in the middle of the big member fails the test.
  QFile f(exe);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const qint64 mid = f.size() / 2;
  f.seek(mid);
  char c;
  f.getChar(&c);
  f.seek(mid);
  f.putChar(char(c ^ 0x55));
  f.close();
  EXPECT_NE(run(exe, {"-t"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("big.bin")) << out.toStdString();
  // Extracting it leaves no damaged file and no temporary behind.
  EXPECT_NE(run(exe, {"-d", path("out2"), "-y"}, &out), 0);
  EXPECT_FALSE(QFile::exists(path("out2/a/big.bin")));
  EXPECT_EQ(QDir(path("out2/a")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// The command line runs afterwards as an argument list, "><" naming the
// extract folder; quotes group words, nothing goes through a shell.
TEST_F(SfxStubTest, CommandLineRunsAfterExtraction) {
  writeFile(path("src/readme.txt"), "read me\n");
  engine.SFXCommandLine = "touch|><ran.txt \"><with space.txt\" \"><a;b\"";
  const QString exe = makeSfx(path("src"), "cmd");
  QString out;
  EXPECT_EQ(run(exe, {"-d", path("out"), "-y"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(QFile::exists(path("out/ran.txt"))) << out.toStdString();
  EXPECT_TRUE(QFile::exists(path("out/with space.txt")));
  EXPECT_TRUE(QFile::exists(path("out/a;b")));  // no shell read the ";"
  EXPECT_TRUE(QFile::exists(path("out/readme.txt")));
}

// Without a terminal nothing is asked: the header's folder ("~" the user's
// home, "><" a new folder in the temporary folder) and overwrite mode decide.
TEST_F(SfxStubTest, WithoutATerminalTheHeaderDecides) {
  struct Case {
    const char* what;
    QString defaultDir;
    OvrOpts mode;
    QString target;  // below the test folder
    QByteArray existingAfter;
    bool fresh = false;  // extracted into a new folder in target instead
  };
  const std::vector<Case> cases = {
      {"home, ask (kept)", "~/inhome", OvrConfirm, "home/inhome", "old"},
      {"temporary folder, always", "><", OvrAlways, "tmp", "old", true},
      {"temporary subfolder, never", "><sub", OvrNever, "tmp/sub", "old"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(path("home")).removeRecursively();
    QDir(path("tmp")).removeRecursively();
    QDir().mkpath(path("home"));
    QDir().mkpath(path("tmp"));
    const QString src = path(QString("src%1").arg(n));
    writeFile(src + "/f.txt", "new");
    writeFile(src + "/other.txt", "other");
    engine.SFXDefaultDir = c.defaultDir;
    engine.SFXOverWriteMode = c.mode;
    const QString exe = makeSfx(src, QString("d%1").arg(n++));
    writeFile(path(c.target + "/f.txt"), "old");
    QString out;
    EXPECT_EQ(run(exe, {}, &out, QString(), {"HOME=" + path("home"), "TMPDIR=" + path("tmp")}), 0) << out.toStdString();
    EXPECT_EQ(readFile(path(c.target + "/f.txt")), c.existingAfter) << out.toStdString();
    QString target = path(c.target);
    if (c.fresh) {
      const QStringList made = QDir(target).entryList({"tvrksx-*"}, QDir::Dirs);
      ASSERT_EQ(made.size(), 1) << out.toStdString();
      target += "/" + made[0];
      EXPECT_EQ(readFile(target + "/f.txt"), "new");
    }
    EXPECT_EQ(readFile(target + "/other.txt"), "other");
  }
}

// Names that would write outside the folder are refused, the rest is
// extracted, and set-user-ID bits are not restored.
TEST_F(SfxStubTest, HostileNamesAreRefused) {
  const QString outside = path("outside.txt");
  fx::Archive a = fx::build({fx::member("../escape.txt", "x"), fx::member(outside.toUtf8(), "x"),
                             fx::member("link", "../../"), fx::member("link/through.txt", "x"),
                             fx::member("inner/up", ".."), fx::member("ok.txt", "fine"),
                             fx::member("suid", "#!/bin/sh\n"), fx::member("esc\x1b]0;owned\x07.txt", "x")});
  fx::put32(a.bytes, a.centralPos[2] + 38, 0120777u << 16);
  fx::put32(a.bytes, a.centralPos[4] + 38, 0120777u << 16);
  fx::put32(a.bytes, a.centralPos[6] + 38, 0104755u << 16);
  const QString exe = convert(fx::writeFile(dir, "hostile.zip", a.bytes));
  QDir().mkpath(path("sub/out"));
  QString out;
  EXPECT_NE(run(exe, {"-d", path("sub/out"), "-y"}, &out), 0);
  EXPECT_FALSE(QFile::exists(path("sub/escape.txt")));
  EXPECT_FALSE(QFile::exists(outside));
  EXPECT_FALSE(QFileInfo(path("sub/out/link")).isSymLink()) << out.toStdString();
  EXPECT_FALSE(QFile::exists(path("through.txt")));
  EXPECT_TRUE(QFileInfo(path("sub/out/inner/up")).isSymLink());  // ".." from inner/ stays inside
  EXPECT_EQ(readFile(path("sub/out/ok.txt")), "fine");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path("sub/out/suid")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
  EXPECT_EQ(st.st_mode & 0700, 0700u);
  EXPECT_TRUE(out.contains("refused: ../escape.txt")) << out.toStdString();
  // Control characters in names do not reach the terminal.
  EXPECT_TRUE(out.contains("esc?]0;owned?.txt")) << out.toStdString();
  EXPECT_FALSE(out.contains(QChar(0x1b)));
}

// On a terminal: the message is confirmed, the folder, the overwrite mode
// and the files are asked, an existing file is asked about, and the command
// line may be declined.
TEST_F(SfxStubTest, TerminalDialogue) {
  writeFile(path("src/a.txt"), "new a");
  writeFile(path("src/b.txt"), "new b");
  writeFile(path("src/c.txt"), "new c");
  engine.SFXCaption = "Demo setup";
  engine.SFXMessage = "Read me first";
  engine.SFXOptions = SFXOpts{SFXAskFiles, SFXAskCmdLine};
  engine.SFXCommandLine = "touch|><cmd-ran";
  const QString exe = makeSfx(path("src"), "tty");
  // zip stores the files in directory order; ask for the list's numbers.
  writeFile(path("out/a.txt"), "old a");
  QString out;
  const QString script = QString(
                             "Continue?\ty\nExtract to [\t%1\nExisting files:\ta\n"
                             "Files to extract\t%2\nReplace existing a.txt?\tn\nRun \tn\n")
                             .arg(path("out"));
  // Find the numbers of a.txt and c.txt in the list the stub shows.
  QString listing;
  run(exe, {"-l"}, &listing);
  QStringList names;
  for (const QString& line : listing.split('\n'))
    if (line.endsWith(".txt")) names << line.section(' ', -1);
  const QString pick = QString("%1,%2").arg(names.indexOf("a.txt") + 1).arg(names.indexOf("c.txt") + 1);
  ASSERT_EQ(dialogue(exe, {}, script.arg(pick), &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Demo setup")) << out.toStdString();
  EXPECT_TRUE(out.contains("Read me first"));
  EXPECT_EQ(readFile(path("out/a.txt")), "old a");
  EXPECT_FALSE(QFile::exists(path("out/b.txt")));
  EXPECT_EQ(readFile(path("out/c.txt")), "new c");
  EXPECT_FALSE(QFile::exists(path("out/cmd-ran")));

  // Declining the message extracts nothing.
  ASSERT_EQ(dialogue(exe, {"-d", path("out3")}, "Continue?\tn\n", &out), 1) << out.toStdString();
  EXPECT_FALSE(QFile::exists(path("out3")));
}

// Adding to a new ".exe" starts from the empty shell; the library's archive
// behind it is a working self-extractor.
TEST_F(SfxStubTest, AddToANewExeStartsFromTheEmptyShell) {
  writeFile(path("in/hello.txt"), "hello");
  engine.setDLLDirectory(TOVRIK_BIN_DIR);
  engine.SFXPath = realStub();
  engine.SFXCaption = "New one";
  engine.setZipFileName(path("new.exe"));
  engine.FSpecArgs = {path("in/hello.txt")};
  engine.Add();
  ASSERT_EQ(engine.SuccessCount(), 1) << messages.join('\n').toStdString();
  const QString exe = path("new.exe");
  QString out;
  EXPECT_EQ(run("unzip", {"-tq", exe}, &out), 0) << out.toStdString();
  ASSERT_EQ(run(exe, {"-d", path("out"), "-y"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.startsWith("New one")) << out.toStdString();
  EXPECT_EQ(readFile(path("out/hello.txt")), "hello");
}

// ZIP64 archives of several writers become self-extractors whose every
// offset moved (central headers, ZIP64 fields, ZIP64 end record, locator,
// end record): the peers test them, the stub lists, tests and extracts
// them, and the conversion back gives the source's bytes.
TEST_F(SfxStubTest, Zip64ArchivesConvertAndExtract) {
  zip64src::forEachSource("sfx64-XXXXXX", QStringLiteral(TOVRIK_CLI_PATH), [&](const zip64src::Made& m) {
    const zip64src::Source& src = m.src;
    const QString& tree = m.tree;
    const QString& zip = m.zip;
    QString out;
    const QByteArray original = readFile(zip);
    ASSERT_FALSE(original.isEmpty());

    messages.clear();
    const QString exe = convert(zip);
    ASSERT_TRUE(exe.endsWith(".exe")) << exe.toStdString();
    EXPECT_EQ(run("unzip", {"-tq", exe}, &out), 0) << out.left(2000).toStdString();
    EXPECT_EQ(run("7zz", {"t", exe}, &out), 0) << out.left(2000).toStdString();
    EXPECT_EQ(run(exe, {"-t"}, &out), 0) << out.right(2000).toStdString();
    EXPECT_EQ(run(exe, {"-l"}, &out), 0);
    EXPECT_TRUE(out.contains(src.big                           ? "4500000000"
                             : std::string(src.tree) == "many" ? "70000 files"
                                                               : "text.txt"))
        << out.right(500).toStdString();
    const QString target = m.base + QStringLiteral("/out%1").arg(m.n);
    EXPECT_EQ(run(exe, {"-d", target, "-y"}, &out), 0) << out.right(2000).toStdString();
    EXPECT_EQ(run("diff", {"-r", tree, target}, &out), 0) << out.left(2000).toStdString();
    QDir(target).removeRecursively();

    engine.setZipFileName(exe);
    ASSERT_EQ(engine.SFXToZip(), 0) << messages.join('\n').toStdString();
    EXPECT_EQ(engine.ZipFileName(), zip);
    EXPECT_TRUE(readFile(zip) == original) << "back from the self-extractor, the archive differs from its source";
  });
}
