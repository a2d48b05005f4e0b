// tovrik-cli l, x and t on RAR archives: the output and exit statuses of the
// ZIP commands, RAR chosen by the file's signature.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString fixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

struct CliRun {
  int status;
  QString out, err;
};

class RarCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
  CliRun cli(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    p.start(QStringLiteral(TOVRIK_CLI), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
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
  EXPECT_TRUE(r.out.contains(QRegularExpression("\n      4096 +\\d+ +\\d+% 2018-09-\\d\\d \\d\\d:\\d\\d:\\d\\d [0-9a-f]{8} R   test1.bin\n")))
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
