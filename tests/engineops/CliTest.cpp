// tovrik-cli a, x, t and d end to end, and what `a` writes checked by the
// Info-ZIP and 7-Zip testers when they are installed.
#include <QProcess>
#include <QStandardPaths>

#include "OpsFixture.h"
#include "ZipFixture.h"
#include "TestFiles.h"

namespace {

// Result of one child run: the exit status plus all of stdout and stderr decoded as UTF-8, which
// the tables compare against the tool's codes 0, 1 and 2 and against substrings.
struct CliRun {
  int status;
  QString out, err;
};

// Every run uses the scratch folder as its working directory, so relative names such as t.zip, src
// and out in the command lines resolve inside it.
class CliTest : public OpsFixture {
 protected:
  // Three source files, one of them in src/sub; skip.o exists only so that the `-x *.o` exclusion
  // has something to drop, which leaves exactly two files to add.
  void SetUp() override {
    OpsFixture::SetUp();
    QDir(tmp.path()).mkpath(QStringLiteral("src/sub"));
    put(QStringLiteral("src/a.txt"), "alpha\n");
    put(QStringLiteral("src/sub/b.txt"), "beta beta beta\n");
    put(QStringLiteral("src/skip.o"), "object");
  }
  void put(const QString& rel, const QByteArray& data) { testfiles::writeFile(tmp.filePath(rel), data); }
  // The arguments are split by QProcess::splitCommand and not by a shell, so a pattern like *.o
  // reaches the tool unexpanded. The wait is capped at 60 s, after which whatever output exists is
  // read.
  CliRun cli(const QString& args) {
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    p.start(QStringLiteral(TOVRIK_CLI), QProcess::splitCommand(args));
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }
  // A shell command line, with $CLI standing for the program.
  CliRun shell(const QString& command) {
    // The program path goes in through the environment instead of being pasted into the command
    // text, so it needs no shell quoting.
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CLI"), QStringLiteral(TOVRIK_CLI));
    p.setProcessEnvironment(env);
    // Running through /bin/sh -c gives the pipes, here-documents and descriptor redirections that
    // the password cases rely on.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }
  // Runs an outside archive tester; only its exit code matters, and its output is discarded.
  int peer(const QString& program, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    p.start(program, args);
    p.waitForFinished(60000);
    return p.exitCode();
  }
};

// The steps share one folder and run in order, each relying on what the earlier ones left. Step 4
// repeats step 3's extraction into out: without -o the existing files are not overwritten, so 0
// are extracted and the status is 1. Step 5 adds -o and names one member, so exactly 1 file is
// extracted.
TEST_F(CliTest, CommandsInSequence) {
  struct Step {
    const char* args;
    int status;
    const char* outHas;
    const char* errHas;
  };
  // Columns: arguments, exit status, and text required in stdout and in stderr. An empty string is
  // contained in any text, so "" means no check. Rows with status 2 are refused before any work is
  // done.
  const Step steps[] = {
      {"a t.zip -r -x *.o src", 0, "2 file(s) added", ""},
      {"t t.zip", 0, "2 file(s) tested OK", ""},
      {"x -d out t.zip", 0, "2 file(s) extracted", ""},
      {"x t.zip -d out", 1, "0 file(s) extracted", ""},  // exists, no -o
      {"x t.zip -o -d out src/a.txt", 0, "1 file(s) extracted", ""},
      {"x t.zip -j -d flat", 0, "2 file(s) extracted", ""},
      {"d t.zip src/a.txt", 0, "1 member(s) deleted", ""},
      {"a -9 -e -p pw enc.zip src/a.txt", 0, "1 file(s) added", ""},
      {"t enc.zip -p pw", 0, "1 file(s) tested OK", ""},
      {"t enc.zip -p nope", 1, "0 file(s) tested OK", ""},
      {"a -e enc2.zip src/a.txt", 2, "", "Unattended action not possible without a password"},
      {"t missing.zip", 2, "", "Error - no zip file specified!"},
      {"a t.zip", 2, "", "usage"},
      {"x", 2, "", "usage"},
      {"a t.zip -q src", 2, "", "usage"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    const CliRun r = cli(QString::fromLatin1(s.args));
    EXPECT_EQ(r.status, s.status) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromLatin1(s.outHas))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(s.errHas))) << r.err.toStdString();
  }
  // These checks cover earlier steps. Step 3 put a.txt under out/src with its original bytes. Step
  // 6's -j dropped folder names, so b.txt lands directly in flat. skip.o was excluded when adding,
  // so it can never be extracted.
  QFile a(tmp.filePath(QStringLiteral("out/src/a.txt"))), flat(tmp.filePath(QStringLiteral("flat/b.txt")));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), QByteArray("alpha\n"));
  EXPECT_TRUE(flat.exists());
  EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("out/src/skip.o"))));
  // The tab-separated listing confirms that the delete step removed src/a.txt and left
  // src/sub/b.txt in place.
  const CliRun list = cli(QStringLiteral("l --tsv t.zip"));
  EXPECT_FALSE(list.out.contains(QStringLiteral("src/a.txt")));
  EXPECT_TRUE(list.out.contains(QStringLiteral("src/sub/b.txt")));
}

// The archive mixes recursively added plain members with a stored (-0), encrypted member added
// with -j. Each tester that is installed must accept the whole archive using password pw. The test
// is skipped only when neither tester is found.
TEST_F(CliTest, PeersAcceptWhatAddWrites) {
  ASSERT_EQ(cli(QStringLiteral("a p.zip -r src")).status, 0);
  ASSERT_EQ(cli(QStringLiteral("a p.zip -e -p pw -0 src/a.txt -j")).status, 0);
  bool any = false;
  // `unzip -tq -P pw` tests quietly, with the password given on its command line.
  if (const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip")); !unzip.isEmpty()) {
    any = true;
    EXPECT_EQ(peer(unzip, {QStringLiteral("-tq"), QStringLiteral("-P"), QStringLiteral("pw"), QStringLiteral("p.zip")}),
              0);
  }
  if (const QString sz = QStandardPaths::findExecutable(QStringLiteral("7zz")); !sz.isEmpty()) {
    any = true;
    // 7zz takes the password glued to -p, so pw becomes -ppw.
    EXPECT_EQ(peer(sz, {QStringLiteral("t"), QStringLiteral("-ppw"), QStringLiteral("p.zip")}), 0);
  }
  if (!any) GTEST_SKIP() << "neither unzip nor 7zz installed";
}

// Runs the program on a terminal of its own (a pty), types the lines of
// TYPED ("|" between them) as it asks for each, and returns everything the
// terminal showed after.
const char* const kOnTerminal = R"(
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
seen = b''
for n, line in enumerate(os.environ['TYPED'].split('|')):
    while seen.count(b': ') <= n:
        d = os.read(fd, 1024)
        if not d:
            break
        seen += d
    os.write(fd, line.encode() + b'\n')
rest = b''
while True:
    try:
        d = os.read(fd, 1024)
    except OSError:
        break
    if not d:
        break
    rest += d
_, status = os.waitpid(pid, 0)
sys.stdout.write(rest.decode(errors='replace'))
sys.exit(os.waitstatus_to_exitcode(status))
)";

// The shell cases supply the password in several ways: through fd 0 from a pipe, or through fd 3
// from a here-document. A wrong password gives status 1. A descriptor the command never sets up
// gives status 2. With `setsid -w` the tool has no controlling terminal and stdin is /dev/null, so
// a bare -p has nowhere to prompt.
TEST_F(CliTest, PasswordsWithoutTheCommandLine) {
  ASSERT_EQ(cli(QStringLiteral("a enc.zip -e -p pw src/a.txt")).status, 0);
  struct Case {
    const char* command;
    int status;
    const char* outHas;
    const char* errHas;
  } cases[] = {
      {"printf 'pw\\n' | $CLI t enc.zip --password-fd 0", 0, "1 file(s) tested OK", ""},
      {"$CLI t enc.zip --password-fd 3 3<<EOF\npw\nEOF", 0, "1 file(s) tested OK", ""},
      {"printf 'nope\\n' | $CLI t enc.zip --password-fd 0", 1, "0 file(s) tested OK", ""},
      {"$CLI t enc.zip --password-fd 7", 2, "", "No password read from file descriptor 7"},
      {"setsid -w $CLI t enc.zip -p < /dev/null", 2, "", "No terminal to ask for the password on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CliRun r = shell(QString::fromLatin1(c.command));
    EXPECT_EQ(r.status, c.status) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromLatin1(c.outHas))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.errHas))) << r.err.toStdString();
  }
  // The remaining cases need python3 to run the pseudo-terminal script.
  if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) GTEST_SKIP() << "python3 not installed";
  // Typed on the terminal: asked for (twice to encrypt with), and not shown.
  struct Typed {
    const char* args;
    const char* lines;
    int status;
    const char* shows;
  } typed[] = {
      {"t enc.zip -p", "pw", 0, "1 file(s) tested OK"},
      {"x enc.zip -p -d typed", "pw", 0, "1 file(s) extracted"},
      {"a enc3.zip src/a.txt -e -p", "pw|pw", 0, "1 file(s) added"},
      {"a enc4.zip src/a.txt -e -p", "pw|wp", 2, "The passwords do not match"},
  };
  // The script forks the tool onto its own pty. Before typing line n it waits until ": " has
  // appeared n+1 times, so each line answers one prompt. It returns only what the terminal showed
  // after the last line and exits with the tool's status.
  for (const Typed& c : typed) {
    SCOPED_TRACE(c.args);
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TYPED"), QString::fromLatin1(c.lines));
    p.setProcessEnvironment(env);
    // After -c, sys.argv[1] is the tool path. execv receives sys.argv[1:], so the tool sees its
    // own path as argv[0]. The case arguments are split on single spaces.
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral("-c"), QString::fromLatin1(kOnTerminal), QStringLiteral(TOVRIK_CLI)} +
                QString::fromLatin1(c.args).split(u' '));
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString shown = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), c.status) << shown.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(shown.contains(QString::fromLatin1(c.shows))) << shown.toStdString();
    // A terminal echoes typed input unless the tool turns echo off, so seeing either typed
    // password in the shown output means it was echoed.
    EXPECT_FALSE(shown.contains(QStringLiteral("pw")) || shown.contains(QStringLiteral("wp")))
        << "the password was echoed: " << shown.toStdString();
  }
  // enc3.zip was made with the typed, confirmed password, so giving that same password on the
  // command line must open it. The mismatched case must not leave enc4.zip behind.
  EXPECT_EQ(cli(QStringLiteral("t enc3.zip -p pw")).status, 0);
  EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("enc4.zip"))));
}

// The limit is checked at 80 and 81 bytes, for both add and test. An 81-byte password is refused
// with status 2, and the refused add creates no archive. Exactly 80 bytes works. The characters
// are ASCII 'k', so characters and bytes count the same.
TEST_F(CliTest, PasswordsLongerThanTheRecordAreRefused) {
  const QString p81(81, u'k');
  const CliRun add = cli(QStringLiteral("a long.zip -e -p ") + p81 + QStringLiteral(" src/a.txt"));
  EXPECT_EQ(add.status, 2);
  EXPECT_TRUE(add.err.contains(QStringLiteral("Error - the password is longer than 80 bytes")))
      << add.err.toStdString();
  EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("long.zip"))));
  ASSERT_EQ(cli(QStringLiteral("a enc.zip -e -p ") + QString(80, u'k') + QStringLiteral(" src/a.txt")).status, 0);
  const CliRun test = cli(QStringLiteral("t enc.zip -p ") + p81);
  EXPECT_EQ(test.status, 2);
  EXPECT_TRUE(test.err.contains(QStringLiteral("Error - the password is longer than 80 bytes")))
      << test.err.toStdString();
  EXPECT_EQ(cli(QStringLiteral("t enc.zip -p ") + QString(80, u'k')).status, 0);
}

TEST_F(CliTest, ControlCharactersFromTheArchiveAreEscaped) {
  // A comment that would set the window title and clear the screen, and a
  // member with such a name whose CRC is wrong, so that a message names it.
  fx::Member bad = fx::member("\x1b[2Jbad\rname.txt", "data");
  // The comment mixes a title-setting sequence ending in BEL with a clear-screen sequence. The
  // member name holds clear-screen and a carriage return.
  fx::Archive a = fx::build({bad}, "\x1b]0;pwned\x07\x1b[2Jcomment");
  // In the ZIP layout, offset 14 of the first local header and offset 16 of the central entry hold
  // the member's CRC-32. Overwriting both with a value that does not match "data" makes test and
  // extract produce a message naming the member.
  fx::put32(a.bytes, 14, 0x12345678);
  fx::put32(a.bytes, a.centralPos[0] + 16, 0x12345678);
  fx::writeFile(tmp, QStringLiteral("esc.zip"), a.bytes);
  // List, test and extract all print text taken from the archive, so each is checked.
  for (const char* command : {"l esc.zip", "t esc.zip", "x esc.zip -d out"}) {
    SCOPED_TRACE(command);
    const CliRun r = cli(QString::fromLatin1(command));
    // No raw ESC, BEL or CR may reach either stream.
    for (const QString& text : {r.out, r.err}) {
      EXPECT_FALSE(text.contains(QChar(0x1B)) || text.contains(QChar(0x07)) || text.contains(u'\r'))
          << text.toStdString();
    }
    // The clear-screen sequence must appear as the visible text \x1b[2J, which shows the names are
    // escaped rather than dropped.
    EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("\\x1b[2J"))) << (r.out + r.err).toStdString();
  }
}

// Folder entries nested deep: each one costs a few system calls, not one
// per folder above it (counted with strace, where it is installed).
TEST_F(CliTest, DeepFoldersCostLinearly) {
  if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) GTEST_SKIP() << "strace not installed";
  // Builds 300 folder entries d/, d/d/, …, each nested one level deeper, with empty data, plus a
  // 6-byte file at the bottom.
  constexpr int kDepth = 300;
  std::vector<fx::Member> members;
  QByteArray path;
  for (int i = 0; i < kDepth; ++i) {
    path += "d/";
    members.push_back(fx::member(path, ""));
  }
  members.push_back(fx::member(path + "f.txt", "bottom"));
  fx::writeFile(tmp, QStringLiteral("deep.zip"), fx::build(members).bytes);
  // strace -f follows child processes, -c writes a per-call summary table to calls.txt, and only
  // openat and mkdirat are traced.
  const CliRun r = shell(QStringLiteral("strace -f -c -e trace=openat,mkdirat -o calls.txt $CLI x deep.zip -d out"));
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(QFile(tmp.filePath(QStringLiteral("out/") + QString::fromLatin1(path) + QStringLiteral("f.txt"))).size(),
            6);
  QFile calls(tmp.filePath(QStringLiteral("calls.txt")));
  ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
  // -1 marks "no openat row found", which the ASSERT_GE below turns into a failure.
  long opens = -1;
  // A summary row has the fields % time, seconds, usecs/call, calls, optional errors, and syscall.
  // That makes 5 or 6 fields, with the name last and the call count at index 3.
  for (const QByteArray& line : calls.readAll().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() >= 5 && f.last() == "openat") opens = f[3].toLong();
  }
  ASSERT_GE(opens, 0);
  // The program and its libraries open a few hundred files of their own.
  EXPECT_LT(opens, 4 * kDepth + 1000);
}

}  // namespace
