// The stub against archives and surroundings made to mislead it: folders
// whose names hold blanks, quotes or bars in the command line run afterwards,
// folders planted in the shared temporary folder, members longer than they
// say, sizes whose sum wraps, and header texts that would rewrite the
// terminal. Every case runs a real ".exe" made by the engine; the dialogue
// cases go through a pseudo-terminal.
#include <QDirIterator>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "SfxFixture.h"

namespace {

// The file, with these permissions when some are given.
void writeBytes(const QString& p, const QByteArray& b, QFile::Permissions perms = {}) {
  if (writeFile(p, b) && perms) QFile::setPermissions(p, perms);
}

constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// A shell script that touches the file marker.
QByteArray touchScript(const QString& marker) { return "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"; }

QByteArray rawDeflate(const QByteArray& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(int(z.total_out));
  deflateEnd(&z);
  return out;
}

// The bytes of the terminal's output that are control characters or not
// UTF-8 (the output is read as UTF-8, so the latter show as U+FFFD).
QString controlsIn(const QString& s) {
  QString found;
  for (QChar c : s)
    if ((c.unicode() < 0x20 && c != '\n' && c != '\r' && c != '\t') || c.unicode() == 0x7F ||
        (c.unicode() >= 0x80 && c.unicode() <= 0x9F) || c.unicode() == 0xFFFD)
      found += QString("U+%1 ").arg(c.unicode(), 4, 16, QChar('0'));
  return found;
}

}  // namespace

class StubHardeningTest : public SfxTest {
 protected:
  // Zips the folder src (Info-ZIP, deflated) into name.zip and converts it
  // with the real stub; returns the ".exe".
  QString makeSfx(const QString& src, const QString& name) {
    const QString zip = path(name + ".zip");
    EXPECT_EQ(run("zip", {"-qr", "-X", zip, "."}, nullptr, src), 0);
    return convert(zip);
  }
  QString convert(const QString& zip) {
    messages.clear();
    engine.setZipFileName(zip);
    engine.SFXPath = realStub();
    EXPECT_EQ(engine.ZipToSFX(), 0) << messages.join('\n').toStdString();
    return engine.ZipFileName();
  }
  // Runs exe through a pseudo-terminal with the script of "expected<TAB>
  // reply" lines (see pty_dialogue.py), env added to the environment.
  int dialogue(const QString& exe, const QStringList& args, const QString& script, QString* out,
               const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("python3", QStringList{SFX_PTY_SCRIPT, dir.path(), exe} + args);
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return -1;
    *out = QString::fromUtf8(p.readAll());
    return p.exitCode();
  }
};

// The stored command line is split into words before "><" becomes the
// folder: a folder with blanks, quotes or a bar stays one argument, and a
// program planted under the folder name's first part never runs.
TEST_F(StubHardeningTest, FolderInTheCommandLineIsOneArgument) {
  struct Case {
    const char* what;
    QString folder;  // below base
    QString command;
    QStringList madeInFolder;  // files the command must make there
    QString decoy;             // a program planted below base that must not run
  };
  const std::vector<Case> cases = {
      {"blank, argument", "My Programs", "touch|><ran.txt", {"ran.txt"}, "My"},
      {"blank, program", "My Programs", "><run.sh", {"script-ran"}, "My"},
      {"bar, program", "a|b", "><run.sh", {"script-ran"}, "a"},
      {"bar, argument", "c|d", "touch|><ran.txt", {"ran.txt"}, "c"},
      {"quotes", "q\"x y\"", "touch|><ran.txt", {"ran.txt"}, "q"},
      {"quoted words beside plain ones",
       "My Files",
       "touch|\"><two words.txt\" ><plain.txt",
       {"two words.txt", "plain.txt"},
       "My"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString base = path(QString("base%1").arg(n));
    const QString target = base + "/" + c.folder;
    const QString src = path(QString("src%1").arg(n));
    writeBytes(src + "/run.sh", touchScript(target + "/script-ran"), kExecutable);
    writeBytes(base + "/" + c.decoy, touchScript(path("decoy-ran")), kExecutable);
    QDir().mkpath(path("cwd"));
    engine.SFXCommandLine = c.command;
    const QString exe = makeSfx(src, QString("cmd%1").arg(n++));
    QString out;
    EXPECT_EQ(run(exe, {"-d", target, "-y"}, &out, path("cwd")), 0) << out.toStdString();
    for (const QString& f : c.madeInFolder)
      EXPECT_TRUE(QFile::exists(target + "/" + f)) << f.toStdString() << "\n" << out.toStdString();
    EXPECT_FALSE(QFile::exists(path("decoy-ran"))) << out.toStdString();
    EXPECT_EQ(readFile(base + "/" + c.decoy), touchScript(path("decoy-ran")));  // touch made nothing new there
    EXPECT_EQ(QDir(path("cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    QFile::remove(path("decoy-ran"));
  }
}

// "><NAME" in the shared temporary folder: only this user's own real folder
// that nobody else may write into is used (a new one is made private), "><"
// alone gets a new private folder whose name is shown; a planted link, file
// or folder is refused and nothing is extracted or run.
TEST_F(StubHardeningTest, TemporaryFolderIsPrivate) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  enum Plant { None, Link, DeepLink, File, OthersFolder, OpenFolder, OwnFolder };
  struct Case {
    const char* what;
    QString defaultDir;
    Plant plant;
    QString refusal;  // empty: extracted, and the command ran
  };
  const std::vector<Case> cases = {
      {"link", "><inst", Link, "it is a link or not a folder"},
      {"link below an own folder", "><inst/sub", DeepLink, "it is a link or not a folder"},
      {"file", "><inst", File, "it is a link or not a folder"},
      {"another user's folder", "><inst", OthersFolder, "it belongs to another user"},
      {"folder anyone may write into", "><inst", OpenFolder, "other users may write into it"},
      {"own private folder", "><inst", OwnFolder, ""},
      {"nothing there", "><inst/sub", None, ""},
      {"the temporary folder itself", "><", None, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.plant == OthersFolder && geteuid() != 0) {
      ADD_FAILURE() << "giving a folder to another user needs root; case not run";
      continue;
    }
    const QString tmp = path(QString("tmp%1").arg(n));
    const QString elsewhere = path(QString("elsewhere%1").arg(n));
    const QString marker = path(QString("setup-ran%1").arg(n));
    QDir().mkpath(tmp);
    QDir().mkpath(elsewhere);
    const QByteArray inst = QFile::encodeName(tmp + "/inst");
    switch (c.plant) {
      case None: break;
      case Link: ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), inst.constData()), 0); break;
      case DeepLink:
        ASSERT_EQ(::mkdir(inst.constData(), 0700), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), (inst + "/sub").constData()), 0);
        break;
      case File: writeBytes(tmp + "/inst", "planted"); break;
      case OthersFolder:
        ASSERT_EQ(::mkdir(inst.constData(), 0755), 0);
        ASSERT_EQ(::chown(inst.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        break;
      case OpenFolder:
        ASSERT_EQ(::mkdir(inst.constData(), 0700), 0);
        ASSERT_EQ(::chmod(inst.constData(), 0777), 0);
        break;
      case OwnFolder: ASSERT_EQ(::mkdir(inst.constData(), 0700), 0); break;
    }
    const QString src = path(QString("src%1").arg(n));
    writeBytes(src + "/setup.sh", touchScript(marker), kExecutable);
    writeBytes(src + "/data.txt", "data");
    engine.SFXDefaultDir = c.defaultDir;
    engine.SFXCommandLine = "><setup.sh";
    const QString exe = makeSfx(src, QString("tmp%1").arg(n++));
    QString out;
    const int code = run(exe, {}, &out, QString(), {"TMPDIR=" + tmp});
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{}) << out.toStdString();
    if (!c.refusal.isEmpty()) {
      EXPECT_EQ(code, 1) << out.toStdString();
      EXPECT_TRUE(out.contains("refused the folder " + tmp + "/inst")) << out.toStdString();
      EXPECT_TRUE(out.contains(c.refusal)) << out.toStdString();
      EXPECT_FALSE(QFile::exists(marker)) << out.toStdString();
      EXPECT_FALSE(QFile::exists(tmp + "/inst/data.txt"));
      continue;
    }
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(QFile::exists(marker)) << out.toStdString();
    QString target = tmp + "/" + c.defaultDir.mid(2);
    if (c.defaultDir == "><") {
      const QStringList made = QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
      ASSERT_EQ(made.size(), 1) << out.toStdString();
      EXPECT_TRUE(made[0].startsWith("tvrksx-"));
      target = tmp + "/" + made[0];
      EXPECT_TRUE(out.contains("Extracting into the new folder " + target + "\n")) << out.toStdString();
      // Once more: another new folder.
      EXPECT_EQ(run(exe, {}, &out, QString(), {"TMPDIR=" + tmp}), 0) << out.toStdString();
      EXPECT_EQ(QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    }
    EXPECT_EQ(readFile(target + "/data.txt"), "data");
    // Every folder the stub made below the temporary folder is private.
    for (QString d = target; d != tmp; d = QFileInfo(d).path()) {
      struct stat st {};
      ASSERT_EQ(::lstat(QFile::encodeName(d).constData(), &st), 0) << d.toStdString();
      EXPECT_EQ(st.st_mode & 0777, 0700u) << d.toStdString();
    }
  }
}

// A member whose data is longer than its stated size ends there: the stub
// writes no byte past the stated size (run under a file size limit far
// below the real length) and reports the member as damaged.
TEST_F(StubHardeningTest, MemberLongerThanStatedStopsAtTheStatedSize) {
  const QByteArray real(4 * 1024 * 1024, 'z');
  struct Case {
    const char* what;
    bool deflated;
  };
  const std::vector<Case> cases = {{"stored", false}, {"deflated", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx::Archive a = fx::build(
        {fx::member("ok.txt", "fine"), fx::member("big.bin", c.deflated ? rawDeflate(real) : real)});
    const int64_t local = fx::build({fx::member("ok.txt", "fine")}).directoryPos;  // the second local header
    const int64_t central = a.centralPos[1];
    if (c.deflated) {
      fx::put16(a.bytes, local + 8, 8);
      fx::put16(a.bytes, central + 10, 8);
    }
    fx::put32(a.bytes, local + 14, fx::crc32Of(real));
    fx::put32(a.bytes, central + 16, fx::crc32Of(real));
    fx::put32(a.bytes, local + 22, 10);
    fx::put32(a.bytes, central + 24, 10);
    const QString exe = convert(fx::writeFile(dir, QString("long%1.zip").arg(n), a.bytes));
    const QString target = path(QString("out%1").arg(n++));
    QString out;
    EXPECT_EQ(run("prlimit", {"--fsize=1048576", "--", exe, "-d", target, "-y"}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("failed: big.bin (size does not match)")) << out.toStdString();
    EXPECT_EQ(readFile(target + "/ok.txt"), "fine");
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"ok.txt"});
    EXPECT_EQ(run("prlimit", {"--fsize=1048576", "--", exe, "-t"}, &out), 2) << out.toStdString();
    EXPECT_TRUE(out.contains("size does not match")) << out.toStdString();
  }
}

// The free-space check adds stated sizes without wrapping: sizes whose sum
// passes 2^64 are more than any disk holds.
TEST_F(StubHardeningTest, StatedSizesDoNotWrapInTheSpaceCheck) {
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
  };
  const std::vector<Case> cases = {
      {"one of 2^63", {uint64_t(1) << 63}},
      {"two of 2^63", {uint64_t(1) << 63, uint64_t(1) << 63}},
      {"2^64 - 1 and 1", {~uint64_t(0), 1}},
      {"three that wrap to 2", {~uint64_t(0), ~uint64_t(0), 4}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<fx::Member> ms;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      fx::Member m = fx::member(QByteArray("m") + QByteArray::number(int(i)), "x");
      m.extra = QByteArray(12, '\0');
      fx::put16(m.extra, 0, 0x0001);
      fx::put16(m.extra, 2, 8);
      fx::put32(m.extra, 4, uint32_t(c.sizes[i]));
      fx::put32(m.extra, 8, uint32_t(c.sizes[i] >> 32));
      ms.push_back(m);
    }
    fx::Archive a = fx::build(ms);
    for (int64_t pos : a.centralPos) fx::put32(a.bytes, pos + 24, 0xFFFFFFFFu);
    const QString exe = convert(fx::writeFile(dir, QString("huge%1.zip").arg(n), a.bytes));
    const QString target = path(QString("out%1").arg(n++));
    QString out;
    EXPECT_EQ(run(exe, {"-d", target, "-y"}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("not enough space in " + target + ": 18446744073709551615 bytes needed") ||
                (c.sizes.size() == 1 && out.contains("not enough space")))
        << out.toStdString();
    EXPECT_FALSE(QFile::exists(target)) << out.toStdString();
  }
}

// On a terminal, no header text reaches it unfiltered: escape sequences,
// C1 controls (as UTF-8 and as single bytes) and marks that reorder text in
// the caption, the message, the folder, the command line or a name show as
// '?', and the question shows the words that will run.
TEST_F(StubHardeningTest, HeaderTextsReachTheTerminalFiltered) {
  // Would clear the line and write a harmless question over the real one.
  // DEL stands for the single byte 0x9B (CSI on an 8-bit terminal), which
  // the engine cannot store from a string: it is put into the file after.
  const QByteArray evil =
      "\x1b[2K\r\xc2\x9b"
      "1A\x7f"
      "2J\xe2\x80\xae"
      "Run 'true' ?";
  const QByteArray shownEvil = "?[2K??1A?2J?Run 'true' ?";
  const QByteArray evilWord =
      "\x1b[8m\xc2\x9b"
      "2J\x7f";  // without blanks, for the command line
  const QByteArray shownWord = "?[8m?2J?";
  struct Case {
    const char* what;
    QByteArray caption, message, folder, command;
    QByteArray expected;  // what must appear on the terminal
  };
  const std::vector<Case> cases = {
      {"caption", "Setup" + evil, "", "out0", "touch|><ran", "Setup" + shownEvil + "\r\n===="},
      {"message", "Setup", "Hello" + evil, "out1", "touch|><ran", "Hello" + shownEvil + "\r\n"},
      {"message's line breaks stay", "Setup", "One\r\nTwo\nThree\rFour", "out4", "touch|><ran",
       "One\r\nTwo\r\nThree?Four\r\n"},
      {"folder", "Setup", "", "out2" + evil, "touch|><ran", "out2" + shownEvil + "]: "},
      {"command line", "Setup", "", "out3", "touch|><ran" + evilWord, "/out3/ran" + shownWord + "' ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString src = path("src");
    writeBytes(src + "/a.txt", "a");
    const QByteArray target = QFile::encodeName(dir.path()) + "/" + c.folder;
    engine.SFXCaption = QString::fromUtf8(c.caption);
    engine.SFXMessage = QString::fromUtf8(c.message);
    engine.SFXDefaultDir = QString::fromUtf8(target);
    engine.SFXCommandLine = QString::fromUtf8(c.command);
    engine.SFXOptions = SFXOpts{SFXAskCmdLine, SFXHideOverWriteBox, SFXCheckSize};
    const QString exe = makeSfx(src, "evil");
    QByteArray file = readFile(exe);
    for (const QByteArray& text : {c.caption, c.message, target, c.command}) {
      if (!text.contains('\x7f')) continue;
      const qsizetype at = file.lastIndexOf(text);
      ASSERT_GE(at, 0);
      file.replace(at, text.size(), QByteArray(text).replace('\x7f', '\x9b'));
    }
    writeBytes(exe, file, kExecutable);
    const QString script = QString(c.message.isEmpty() ? "" : "Continue?\ty\n") + "Extract to [\t\nRun 'touch'\ty\n";
    QString out;
    EXPECT_EQ(dialogue(exe, {}, script, &out), 0) << out.toStdString();
    QString screen = out;
    // The stub's own terminal title is the one escape sequence allowed.
    screen.remove("\x1b]0;" + QString::fromUtf8(c.caption == "Setup" ? QByteArray("Setup") : "Setup" + shownEvil) +
                  "\x07");
    EXPECT_EQ(controlsIn(screen), QString()) << out.toStdString();
    EXPECT_TRUE(out.toUtf8().contains(c.expected)) << out.toStdString();
    EXPECT_TRUE(out.toUtf8().contains("Run 'touch' '" + QFile::encodeName(dir.path()) + "/out")) << out.toStdString();
    QDir(src).removeRecursively();
  }
  // Folders whose names are not UTF-8 are beyond QDir: the shell's glob
  // removes them by their bytes.
  run("sh", {"-c", "rm -rf -- \"$1\"/out*", "sh", dir.path()});
  // Names with C1 controls, listed.
  fx::Archive a = fx::build({fx::member("n\xc2\x9b"
                                        "2J.txt",
                                        "x"),
                             fx::member("m\x9b"
                                        "2J.txt",
                                        "x")});
  const QString exe = convert(fx::writeFile(dir, "names.zip", a.bytes));
  QString out;
  EXPECT_EQ(run(exe, {"-l"}, &out), 0);
  EXPECT_TRUE(out.contains("n?2J.txt") && out.contains("m?2J.txt")) << out.toStdString();
  EXPECT_EQ(controlsIn(out), QString()) << out.toStdString();
}

// The question before the command shows its argument vector, quoted; a
// command the header does not let the user decline is shown before it runs.
TEST_F(StubHardeningTest, CommandIsShownAsItsArguments) {
  struct Case {
    const char* what;
    bool askFlag;
    QString reply;  // to "Run ... ?"; empty: not asked
    bool runs;
  };
  const std::vector<Case> cases = {
      {"declined", true, "n", false},
      {"accepted", true, "y", true},
      {"not to be declined", false, "", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString src = path(QString("src%1").arg(n));
    writeBytes(src + "/a.txt", "a");
    const QString target = path(QString("My Programs %1").arg(n));
    engine.SFXCommandLine = "touch|\"><it's here\" ><two";
    engine.SFXOptions = c.askFlag ? SFXOpts{SFXAskCmdLine, SFXHideOverWriteBox} : SFXOpts{SFXHideOverWriteBox};
    const QString exe = makeSfx(src, QString("ask%1").arg(n++));
    const QString words = "'touch' '" + target + "/it'\\''s here' '" + target + "/two'";
    const QString script = c.reply.isEmpty() ? QString("Running: " + words + "\t\n")
                                             : "Run " + words + " ? [Y/n]\t" + c.reply + "\n";
    QString out;
    EXPECT_EQ(dialogue(exe, {"-d", target}, script, &out), 0) << out.toStdString();
    EXPECT_EQ(QFile::exists(target + "/it's here"), c.runs) << out.toStdString();
    EXPECT_EQ(QFile::exists(target + "/two"), c.runs);
    EXPECT_EQ(out.contains("Running: "), !c.askFlag) << out.toStdString();
  }
}

// "><" typed at the folder question is a new private folder too, its name
// shown before anything is written.
TEST_F(StubHardeningTest, TypedTemporaryFolderIsNew) {
  const QString tmp = path("tmp");
  QDir().mkpath(tmp);
  writeBytes(tmp + "/a.txt", "planted");
  writeBytes(path("src/a.txt"), "a");
  engine.SFXDefaultDir = "~/x";
  engine.SFXOptions = SFXOpts{SFXHideOverWriteBox, SFXCheckSize};
  const QString exe = makeSfx(path("src"), "typed");
  QString out;
  ASSERT_EQ(dialogue(exe, {}, "Extract to [\t><\nExtracting into the new folder \t\n", &out, {"TMPDIR=" + tmp}), 0)
      << out.toStdString();
  const QStringList made = QDir(tmp).entryList({"tvrksx-*"}, QDir::Dirs);
  ASSERT_EQ(made.size(), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("Extracting into the new folder " + tmp + "/" + made[0])) << out.toStdString();
  EXPECT_EQ(readFile(tmp + "/" + made[0] + "/a.txt"), "a");
  EXPECT_EQ(readFile(tmp + "/a.txt"), "planted");
}
