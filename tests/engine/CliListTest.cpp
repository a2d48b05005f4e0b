// tovrik-cli l: the TSV and table output, messages on standard error, exit codes.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <zlib.h>

#include "ZipFixture.h"

namespace {

struct CliRun {
  int exitCode;
  QString out;
  QString err;
};

// Standard output and standard error are captured separately, so tests can demand an empty error
// stream.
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

// Three members: a plain one; an encrypted one with a tab in its name and date word 0; and one
// with the UTF-8 flag. The last has no content given, and the expected output shows 4 bytes whose
// CRC equals that of "data".
QByteArray sample() {
  fx::Member a = fx::member("a.txt", "alpha");
  fx::Member b = fx::member("dir/tab\there.txt", "");
  b.flags = zipformat::FlagEncrypted;
  b.dosDateTime = 0;  // month 0: no valid date
  fx::Member c = fx::member(
      "gr\xC3\xBC\xC3\x9F"
      "e");
  c.flags = zipformat::FlagUtf8;
  return fx::build({a, b, c}).bytes;
}

TEST_F(CliList, TsvHasHeaderAndOneLinePerEntry) {
  const CliRun r = cli({QStringLiteral("l"), QStringLiteral("--tsv"), write(QStringLiteral("s.zip"), sample())});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, QString());
  // The tab in the name is printed as a backslash followed by t, which keeps each line at seven
  // fields. CRCs are eight zero-padded lowercase hex digits.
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
  // Warnings keep exit code 0 and the listing on standard output. Errors give exit code 2 and an
  // empty standard output.
  const ExitCase cases[] = {
      {"garbage behind", sample() + QByteArray(300, 'g'), 0,
       QStringLiteral("Warning - Garbage at the end of the zipfile!\n")},
      {"ten bytes", QByteArray("0123456789"), 2, QStringLiteral("Error while reading the End Of Central Directory\n")},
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
  // A missing archive argument and an unknown command also give exit code 2.
  EXPECT_EQ(cli({QStringLiteral("l")}).exitCode, 2);
  EXPECT_EQ(cli({QStringLiteral("nonsense")}).exitCode, 2);
}

TEST_F(CliList, TableShowsEntriesAndTotals) {
  const CliRun r = cli({QStringLiteral("l"), write(QStringLiteral("s.zip"), sample())});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("a.txt\n")));
  EXPECT_TRUE(r.out.contains(QStringLiteral(" Unknown ")));
  // The totals line shows 9 = 5 + 0 + 4 for both size and packed, 100%, and 3 entries.
  EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("\\n +9 +9 +100% +3 entries\\n"))));
}

}  // namespace

// Names are printed with every control character escaped, C1 ones (U+0080 to
// U+009F, among them U+009B, a control sequence introducer) like C0 ones, in
// the table and in the TSV.
TEST_F(CliList, ControlCharactersInNamesAreEscaped) {
  struct Case {
    const char* stored;  // UTF-8
    const char* shown;
  } cases[] = {
      {"csi\xC2\x9B"
       "2J.txt",
       "csi\\x9b2J.txt"},
      {"nel\xC2\x85.txt", "nel\\x85.txt"},
      {"pad\xC2\x80.txt", "pad\\x80.txt"},
      {"esc\x1B[2J.txt", "esc\\x1b[2J.txt"},
      {"del\x7F.txt", "del\\x7f.txt"},
      {"nbsp\xC2\xA0.txt", "nbsp\u00A0.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    fx::Member m = fx::member(c.stored);
    m.flags = zipformat::FlagUtf8;
    const QString path = write(QStringLiteral("c.zip"), fx::build({m}).bytes);
    const CliRun tsv = cli({QStringLiteral("l"), QStringLiteral("--tsv"), path});
    EXPECT_EQ(tsv.exitCode, 0);
    // In the TSV the escaped name follows a line break and ends at a tab; in the table it follows
    // a space and ends the line.
    EXPECT_TRUE(tsv.out.contains(QStringLiteral("\n%1\t").arg(QString::fromUtf8(c.shown)))) << tsv.out.toStdString();
    const CliRun table = cli({QStringLiteral("l"), path});
    EXPECT_TRUE(table.out.contains(QStringLiteral(" %1\n").arg(QString::fromUtf8(c.shown)))) << table.out.toStdString();
    // No raw C1 character may appear anywhere in either output. The non-breaking space, not a
    // control character, is printed as it is.
    for (char16_t u = 0x80; u <= 0x9F; ++u) {
      EXPECT_FALSE(tsv.out.contains(QChar(u)));
      EXPECT_FALSE(table.out.contains(QChar(u)));
    }
  }
}

// A member whose data expands beyond its stated size is a damaged member
// (status 1), whether or not another member of the run succeeds; an archive
// that cannot be read is an error of the run (2).
TEST_F(CliList, ADamagedMemberIsStatusOne) {
  auto expanding = [](bool withGoodMember) {
    // A deflated member of 400 bytes whose headers state 4.
    const QByteArray plain(400, 'a');
    QByteArray deflated(1024, '\0');
    z_stream z{};
    // A window-bits value of -15 makes raw deflate data with no zlib header, which is the form a
    // ZIP member stores.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = uInt(deflated.size());
    deflate(&z, Z_FINISH);
    // The buffer is cut to the bytes deflate actually wrote.
    deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    std::vector<fx::Member> members{fx::member("big.txt", deflated)};
    if (withGoodMember) members.push_back(fx::member("ok.txt", "fine"));
    fx::Archive a = fx::build(members);
    // The fixture writes members as stored, so the method is patched to 8 at ZIP offset 8 of the
    // local header and offset 10 of the central entry. The uncompressed size is patched to 4 at
    // offsets 22 and 24 respectively.
    fx::put16(a.bytes, 8, 8);  // method: deflated
    fx::put16(a.bytes, a.centralPos[0] + 10, 8);
    fx::put32(a.bytes, 22, 4);  // uncompressed size
    fx::put32(a.bytes, a.centralPos[0] + 24, 4);
    return a.bytes;
  };
  struct Case {
    const char* title;
    QByteArray bytes;
    const char* command;
    int exitCode;
    const char* message;
  } cases[] = {
      {"x, the only member", expanding(false), "x", 1, "big.txt: data expands beyond its stated size"},
      {"t, the only member", expanding(false), "t", 1, "big.txt: data expands beyond its stated size"},
      {"x, beside a good member", expanding(true), "x", 1, "big.txt: data expands beyond its stated size"},
      {"x, not an archive", QByteArray(1000, 'x'), "x", 2, "This archive is not a valid Zip archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    QTemporaryDir out;
    QStringList args{QLatin1String(c.command), write(QStringLiteral("d.zip"), c.bytes)};
    // Only "x" writes files, so only it gets a target folder; "t" tests without writing.
    if (QLatin1String(c.command) == QLatin1String("x")) args << QStringLiteral("-d") << out.path();
    const CliRun r = cli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
  }
}

// The message about a refused name with an embedded NUL shows the whole
// name, the NUL escaped as the listing shows it.
TEST_F(CliList, ARefusedNameWithANulIsShownWhole) {
  struct Case {
    QByteArray stored;
    const char* shown;
  } cases[] = {
      {QByteArray("evil\0../../etc/passwd", 21), "evil\\x00../../etc/passwd"},
      {QByteArray("a\0\0b.txt", 8), "a\\x00\\x00b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    QTemporaryDir out;
    const QString path = write(QStringLiteral("n.zip"), fx::build({fx::member(c.stored)}).bytes);
    const CliRun r = cli({QStringLiteral("x"), path, QStringLiteral("-d"), out.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("unsafe name refused: %1\n").arg(QLatin1String(c.shown))))
        << r.err.toStdString();
    const CliRun list = cli({QStringLiteral("l"), path});
    // The listing escapes the NUL the same way as the refusal message.
    EXPECT_TRUE(list.out.contains(QStringLiteral(" %1\n").arg(QLatin1String(c.shown)))) << list.out.toStdString();
    EXPECT_TRUE(QDir(out.path()).isEmpty());
  }
}
