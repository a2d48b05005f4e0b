// tovrik-cli l, x and t on RAR archives: the output and exit statuses of the
// ZIP commands, RAR chosen by the file's signature.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

#ifdef TOVRIK_HAVE_RARWRITER
#include "RarWriter.h"
#include "TestFiles.h"
#endif

namespace {

QString fixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

struct CliRun {
  int status;
  QString out, err;
  bool finished = true;
};

class RarCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
  // A run that has not ended after `guardMs` is killed and marked
  // unfinished: a guard against a hang, not a measure of speed.
  CliRun cli(const QStringList& args, int guardMs = 60000) {
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    p.start(QStringLiteral(TOVRIK_CLI), args);
    const bool finished = p.waitForFinished(guardMs);
    if (!finished) {
      p.kill();
      p.waitForFinished();
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()),
            finished};
  }
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(RarCliTest, ListShowsTheZipListingsColumns) {
  const CliRun r = cli({"l", fixture("rar5_multiple_files.rar")});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("Archive: " + QFileInfo(fixture("rar5_multiple_files.rar")).absoluteFilePath() + "\n"))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("      Size     Packed Ratio Modified            CRC-32   M E Name\n"));
  EXPECT_TRUE(r.out.contains(
      QRegularExpression("\n      4096 +\\d+ +\\d+% 2018-09-\\d\\d \\d\\d:\\d\\d:\\d\\d [0-9a-f]{8} R   test1.bin\n")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.trimmed().endsWith("4 entries")) << r.out.toStdString();

  const CliRun tsv = cli({"l", "--tsv", fixture("rar5_stored.rar")});
  EXPECT_EQ(tsv.status, 0);
  const QStringList lines = tsv.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "Name\tSize\tPacked\tCRC32\tMethod\tModified\tEncrypted");
  EXPECT_TRUE(lines[1].startsWith("helloworld.txt\t29\t29\t")) << lines[1].toStdString();
}

TEST_F(RarCliTest, RarIsKnownByItsSignatureWhateverItsName) {
  ASSERT_TRUE(QFile::copy(fixture("rar.rar"), tmp.filePath("disguised.zip")));
  const CliRun r = cli({"t", "disguised.zip"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "3 file(s) tested OK\n");
}

TEST_F(RarCliTest, ExitStatuses) {
  QFile bad(tmp.filePath("not.rar"));
  bad.open(QIODevice::WriteOnly);
  bad.write("no archive here");
  bad.close();
  struct Case {
    QStringList args;
    int status;
    const char* errHas;
  } cases[] = {
      {{"t", fixture("rar_compress_normal.rar")}, 0, ""},
      {{"t", "missing.rar"}, 2, "File open error"},
      {{"t", "not.rar"}, 2, "File is not valid RAR archive"},
      {{"l", "not.rar"}, 2, "File is not valid RAR archive"},
      {{"t", fixture("rar_encryption_data.rar")}, 1, "Password required"},
      {{"t", fixture("rar_encryption_data.rar"), "-p", "12345678"}, 0, ""},
      {{"x", fixture("rar_encryption_data.rar"), "-d", "wrong", "-p", "nope"}, 1, "foo.txt: "},
      {{"l", fixture("rar_encryption_header.rar")}, 2, "Password required"},
      {{"l", "-p", "12345678", fixture("rar_encryption_header.rar")}, 0, ""},
      {{"x", fixture("rar.rar"), "-j"}, 2, "-j"},
  };
  for (const Case& c : cases) {
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.errHas)) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(tmp.filePath("wrong/foo.txt")));
}

TEST_F(RarCliTest, ExtractAllSelectedAndExisting) {
  CliRun r = cli({"x", fixture("rar_compress_normal.rar"), "-d", "all"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "4 file(s) extracted\n");
  EXPECT_EQ(QFileInfo(tmp.filePath("all/testdir/LibarchiveAddingTest.html")).size(), 20111);

  r = cli({"x", fixture("rar_compress_normal.rar"), "-d", "some", "TESTDIR/*.txt"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "1 file(s) extracted\n");
  EXPECT_TRUE(QFile::exists(tmp.filePath("some/testdir/test.txt")));
  EXPECT_FALSE(QFile::exists(tmp.filePath("some/LibarchiveAddingTest.html")));

  // An existing file stays without -o and is replaced with it.
  QFile f(tmp.filePath("some/testdir/test.txt"));
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write("mine");
  f.close();
  r = cli({"x", fixture("rar_compress_normal.rar"), "-d", "some", "testdir/test.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("exists")) << r.err.toStdString();
  EXPECT_EQ(QFileInfo(f.fileName()).size(), 4);
  r = cli({"x", fixture("rar_compress_normal.rar"), "-o", "-d", "some", "testdir/test.txt"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(QFileInfo(f.fileName()).size(), 20);
}

// A FIFO named like an archive is refused without being opened for reading
// (which would wait for a writer).
TEST_F(RarCliTest, FifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(QFile::encodeName(tmp.filePath("fifo.rar")).constData(), 0600), 0);
  for (const char* command : {"l", "x", "t"}) {
    const CliRun r = cli({command, "fifo.rar"}, 20000);
    ASSERT_TRUE(r.finished) << command;
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_TRUE(r.err.contains("is not a regular file")) << command << ": " << r.err.toStdString();
  }
}

#ifdef TOVRIK_HAVE_RARWRITER
namespace {
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) c = char((x = x * 1103515245u + 12345u) >> 24);
  return s;
}
void writeBytes(const QString& path, const std::string& bytes) {
  testfiles::writeFile(path, QByteArray::fromStdString(bytes));
}
}  // namespace

// A six-part set with part 4 missing: every command reports the missing
// volume, fails the entry that needs it and ends (it used to look for the
// volume again for ever). With all parts, a split entry lists the packed
// size of all of them.
TEST_F(RarCliTest, MissingMiddleVolumeEndsTheRun) {
  for (rarwriter::Format f : {rarwriter::Format::Rar4, rarwriter::Format::Rar5}) {
    const char* fmt = f == rarwriter::Format::Rar4 ? "RAR4" : "RAR5";
    rarwriter::Options o;
    o.format = f;
    const auto volumes = rarwriter::writeVolumes(
        {rarwriter::file("a.bin", pattern(2500, 1)), rarwriter::file("b.bin", pattern(2500, 2)),
         rarwriter::file("c.bin", pattern(2500, 3))},
        1250, o);
    ASSERT_EQ(volumes.size(), 6u);
    QTemporaryDir set;
    for (size_t i = 0; i < volumes.size(); ++i)
      writeBytes(set.filePath(QStringLiteral("set.part%1.rar").arg(i + 1)), volumes[i]);
    const QString first = set.filePath("set.part1.rar");

    const CliRun whole = cli({"l", first});
    EXPECT_EQ(whole.status, 0) << fmt << whole.err.toStdString();
    EXPECT_TRUE(whole.out.contains(QRegularExpression("\n      2500       2500  100% [^\n]* b\\.bin\n")))
        << fmt << whole.out.toStdString();

    ASSERT_TRUE(QFile::remove(set.filePath("set.part4.rar")));
    for (const char* command : {"l", "x", "t"}) {
      QStringList args = {command, first};
      if (QByteArray(command) == "x") args << "-d" << tmp.filePath(QStringLiteral("out-%1").arg(fmt));
      const CliRun r = cli(args, 20000);
      ASSERT_TRUE(r.finished) << fmt << " " << command << " did not end";
      EXPECT_NE(r.status, 0) << fmt << " " << command;
      EXPECT_EQ(r.err.count(set.filePath("set.part4.rar") + ": volume not found"), 1)
          << fmt << " " << command << ": " << r.err.toStdString();
    }
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("out-%1/a.bin").arg(fmt))));
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("out-%1/b.bin").arg(fmt))));
  }
}

// A RAR 5 archive zeroed after its main header is damaged, not empty.
TEST_F(RarCliTest, ZeroedTailIsDamaged) {
  std::string bytes = rarwriter::write({rarwriter::file("a.txt", "some text"), rarwriter::file("b.txt", "more")});
  std::fill(bytes.begin() + 16, bytes.end(), '\0');
  writeBytes(tmp.filePath("z.rar"), bytes);
  const CliRun r = cli({"t", "z.rar"});
  EXPECT_NE(r.status, 0) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("CRC error, data damaged")) << r.err.toStdString();
}
#endif

// An archive comment is the archive's text like a name: escape sequences in
// it reach the terminal escaped. The stand-in library (beside a copy of the
// program, where the program looks first) hands out a scripted comment.
TEST_F(RarCliTest, CommentReachesTheTerminalEscaped) {
  const QString dir = tmp.filePath("fake");
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(QFile::copy(QStringLiteral(TOVRIK_CLI), dir + "/tovrik-cli"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(TOVRIK_FAKE_UNRAR_DIR "/libunrar.so"), dir + "/libunrar.so"));
  QFile script(tmp.filePath("c.rar"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(
      "open 0\ncomment \x1b[2Jcleared\x9b"
      "31m\nentry a.txt 3 0\n");
  script.close();

  QProcess p;
  p.start(dir + "/tovrik-cli", {"l", tmp.filePath("c.rar")});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QByteArray out = p.readAllStandardOutput();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_FALSE(out.contains('\x1b')) << out.toStdString();
  EXPECT_TRUE(out.contains("Comment: \\x1b[2Jcleared")) << out.toStdString();
}
