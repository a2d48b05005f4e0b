// tovrik-cli l on RAR archives: entry names are printed with every control
// character escaped, C1 ones (U+0080 to U+009F) like C0 ones.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "RarWriter.h"

namespace {

// Starts the CLI built at TOVRIK_CLI_PATH with the given arguments and waits up to 30 seconds. A
// failed wait or a non-zero exit code is recorded with EXPECT, and stderr is printed, so the
// caller still gets stdout decoded as UTF-8 to check.
QString listOutput(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(TOVRIK_CLI_PATH), args);
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// U+009B and U+0085 lie in the C1 range and must come out as lowercase \x escapes, like ESC from
// C0. U+00A0 is the first code point past that range, so it is printed unchanged.
TEST(CliRarNames, ControlCharactersInNamesAreEscaped) {
  struct Case {
    const char* stored;  // UTF-8
    const char* shown;
  } cases[] = {
      {"csi\xC2\x9B"
       "2J.txt",
       "csi\\x9b2J.txt"},
      {"nel\xC2\x85.txt", "nel\\x85.txt"},
      {"esc\x1B[2J.txt", "esc\\x1b[2J.txt"},
      {"nbsp\xC2\xA0.txt", "nbsp\u00A0.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.rar"));
    ASSERT_TRUE(rarwriter::writeFile(path.toStdString(), {rarwriter::file(c.stored, "x")}));
    const QString tsv = listOutput({QStringLiteral("l"), QStringLiteral("--tsv"), path});
    // In TSV output a name opens a row: it follows a newline and is ended by a tab. In the table
    // (41) it follows a space and ends its line.
    EXPECT_TRUE(tsv.contains(QStringLiteral("\n%1\t").arg(QString::fromUtf8(c.shown)))) << tsv.toStdString();
    const QString table = listOutput({QStringLiteral("l"), path});
    EXPECT_TRUE(table.contains(QStringLiteral(" %1\n").arg(QString::fromUtf8(c.shown)))) << table.toStdString();
    // Any raw C1 character in either output fails the case, whatever its position.
    for (char16_t u = 0x80; u <= 0x9F; ++u) {
      EXPECT_FALSE(tsv.contains(QChar(u)));
      EXPECT_FALSE(table.contains(QChar(u)));
    }
  }
}

}  // namespace
