// tovrik-cli l: the TSV and table output, messages on standard error, exit codes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ZipFixture.h"

namespace {

struct CliRun {
  int exitCode;
  QString out;
  QString err;
};

CliRun cli(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(TOVRIK_CLI_PATH), args);
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class CliList : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) { return fx::writeFile(dir, name, bytes); }
  QTemporaryDir dir;
};

QByteArray sample() {
  fx::Member a = fx::member("a.txt", "alpha");
  fx::Member b = fx::member("dir/tab\there.txt", "");
  b.flags = zipformat::FlagEncrypted;
  b.dosDateTime = 0;  // month 0: no valid date
  fx::Member c = fx::member("gr\xC3\xBC\xC3\x9F" "e");
  c.flags = zipformat::FlagUtf8;
  return fx::build({a, b, c}).bytes;
}

TEST_F(CliList, TsvHasHeaderAndOneLinePerEntry) {
  const CliRun r = cli({QStringLiteral("l"), QStringLiteral("--tsv"), write(QStringLiteral("s.zip"), sample())});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, QString());
  const QString expected = QStringLiteral(
      "Name\tSize\tPacked\tCRC32\tMethod\tModified\tEncrypted\n"
      "a.txt\t5\t5\t%1\t0\t2021-06-15 12:30:20\t0\n"
      "dir/tab\\there.txt\t0\t0\t00000000\t0\tUnknown\t1\n"
      "gr\u00FC\u00DFe\t4\t4\t%2\t0\t2021-06-15 12:30:20\t0\n")
                               .arg(fx::crc32Of("alpha"), 8, 16, QLatin1Char('0'))
                               .arg(fx::crc32Of("data"), 8, 16, QLatin1Char('0'));
  EXPECT_EQ(r.out, expected);
}

struct ExitCase {
  const char* title;
  QByteArray bytes;
  int exitCode;
  QString err;
};

TEST_F(CliList, WarningsKeepSuccessErrorsGiveTwo) {
  const ExitCase cases[] = {
      {"garbage behind", sample() + QByteArray(300, 'g'), 0,
       QStringLiteral("Warning - Garbage at the end of the zipfile!\n")},
      {"ten bytes", QByteArray("0123456789"), 2,
       QStringLiteral("Error while reading the End Of Central Directory\n")},
      {"not an archive", QByteArray(1000, 'x'), 2, QStringLiteral("This archive is not a valid Zip archive\n")},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.title);
    const CliRun r = cli({QStringLiteral("l"), QStringLiteral("--tsv"), write(QStringLiteral("e.zip"), c.bytes)});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    if (c.exitCode == 0) EXPECT_TRUE(r.out.startsWith(QStringLiteral("Name\t")));
    else EXPECT_EQ(r.out, QString());
  }
  const CliRun missing = cli({QStringLiteral("l"), dir.filePath(QStringLiteral("none.zip"))});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "Input file does not exist\n");
  EXPECT_EQ(cli({QStringLiteral("l")}).exitCode, 2);
  EXPECT_EQ(cli({QStringLiteral("nonsense")}).exitCode, 2);
}

TEST_F(CliList, TableShowsEntriesAndTotals) {
  const CliRun r = cli({QStringLiteral("l"), write(QStringLiteral("s.zip"), sample())});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("a.txt\n")));
  EXPECT_TRUE(r.out.contains(QStringLiteral(" Unknown ")));
  EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("\\n +9 +9 +100% +3 entries\\n"))));
}

}  // namespace
