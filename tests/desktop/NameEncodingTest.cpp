// Names written in another code page than IBM437, without the UTF-8 flag:
// the engine guesses the code page, an override reads them in the chosen one,
// extraction writes them as listed, and tovrik-cli -O does the same.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "CodePage.h"
#include "ZipEngine.h"
#include "TestFiles.h"

using namespace testfiles;

namespace {

// Each Legacy holds one archive's worth of names together with two code-page spellings: the name
// passed to the Python script and the name the engine is expected to report after guessing. The
// two can differ, as with "gbk" written and "GB18030" expected.
struct Legacy {
  const char* codePage;  // Python's name, for writing
  const char* detected;  // what the engine should guess
  QStringList names;
};

const Legacy& cyrillic() {
  // Function-local statics are built once and shared by every test, so the name lists keep the
  // same order wherever they are compared.
  static const Legacy l{"cp866",
                        "IBM866",
                        {QString::fromUtf8("Отчёт за январь.txt"), QString::fromUtf8("документы/Письмо директору.txt"),
                         QString::fromUtf8("Фотографии/лето.txt")}};
  return l;
}
const Legacy& japanese() {
  static const Legacy l{"shift_jis",
                        "SHIFT_JIS",
                        {QString::fromUtf8("報告書/売上データ.txt"), QString::fromUtf8("写真/夏休み.txt"),
                         QString::fromUtf8("議事録.txt")}};
  return l;
}
const Legacy& chinese() {
  static const Legacy l{
      "gbk",
      "GB18030",
      {QString::fromUtf8("报告/销售数据.txt"), QString::fromUtf8("照片/暑假.txt"), QString::fromUtf8("会议记录.txt")}};
  return l;
}

class NameEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // Before each test the OEM code page is set to CP437, so the tests start from the same setting
    // whatever an earlier test chose.
    tovrik::setOemCodePage(QStringLiteral("CP437"));
  }
  QString make(const Legacy& l) {
    const QString path = tmp.filePath(QString::fromLatin1(l.codePage) + ".zip");
    QProcess p;
    // The script named by MAKE_LEGACY_NAMES gets the archive path, the code page and then each
    // name, and writes the archive at that path.
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral(MAKE_LEGACY_NAMES), path, QString::fromLatin1(l.codePage)} + l.names);
    p.waitForFinished(30000);
    // A failing script shows its standard error here, but the path is still returned, so later
    // checks then fail on that archive.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return path;
  }
  static QStringList names(const TZipEngine& e) {
    QStringList out;
    // Names are collected in directory order, so comparing them with a Legacy's list also checks
    // their order.
    for (const ZipDirEntry& d : e.DirEntries()) out << d.Name;
    return out;
  }
  static QStringList listed(const QString& archive, const QString& encoding, QString* used = nullptr) {
    TZipEngine e;
    e.Unattended = true;
    e.NameEncoding = encoding;
    e.setZipFileName(archive);
    // UsedNameEncoding is read after setZipFileName has opened the archive. With "auto" the tests
    // expect the guessed code page here, and with an override the chosen one.
    if (used) *used = e.UsedNameEncoding();
    return names(e);
  }
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(NameEncodingTest, GuessedCodePageGivesReadableNames) {
  // Each Legacy gets its own archive, named after its code page, inside the fixture's temporary
  // folder.
  for (const Legacy* l : {&cyrillic(), &japanese(), &chinese()}) {
    QString used;
    EXPECT_EQ(listed(make(*l), QStringLiteral("auto"), &used), l->names) << l->codePage;
    EXPECT_EQ(used, QString::fromLatin1(l->detected)) << l->codePage;
  }
}

TEST_F(NameEncodingTest, OverrideReadsEveryNameInTheChosenCodePage) {
  // Each archive is made once and then reused; the Cyrillic one is read twice, once correctly and
  // once with the wrong code page.
  const QString ru = make(cyrillic()), ja = make(japanese()), zh = make(chinese());
  struct Case {
    QString archive;
    const char* encoding;
    QStringList expected;
  };
  const Case cases[] = {
      {ru, "CP866", cyrillic().names},
      {ja, "SHIFT_JIS", japanese().names},
      {zh, "GBK", chinese().names},
      // The wrong choice is honoured too: the user sees it and picks another.
      {ru, "WINDOWS-1251", {}},
  };
  for (const Case& c : cases) {
    QString used;
    const QStringList got = listed(c.archive, QString::fromLatin1(c.encoding), &used);
    EXPECT_EQ(used, QString::fromLatin1(c.encoding));
    // An empty expected list marks the wrong-code-page case. Only the count and the start of the
    // first name are checked there.
    if (c.expected.isEmpty()) {
      // "Отчёт" stored in CP866 and read as Windows-1251.
      ASSERT_EQ(got.size(), 3);
      EXPECT_TRUE(got[0].startsWith(QString::fromUtf8("Ћвзсв"))) << got[0].toStdString();
    } else {
      EXPECT_EQ(got, c.expected) << c.encoding;
    }
  }
}

TEST_F(NameEncodingTest, ExtractionWritesTheNamesAsListedAndViewingChangesNothing) {
  for (const Legacy* l : {&cyrillic(), &japanese(), &chinese()}) {
    const QString archive = make(*l);
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    TZipEngine e;
    e.Unattended = true;
    e.NameEncoding = QStringLiteral("auto");
    e.setZipFileName(archive);
    const QString target = tmp.filePath(QStringLiteral("out-") + QString::fromLatin1(l->codePage));
    QDir().mkpath(target);
    e.ExtrBaseDir = target;
    // ExtrDirNames keeps the folder parts of the names, so "документы/Письмо директору.txt" lands
    // in a subfolder. ExtrOverWrite lets the extraction go ahead without asking.
    e.ExtrOptions = {ExtrDirNames, ExtrOverWrite};
    e.Extract();
    EXPECT_EQ(e.SuccessCount(), 3) << l->codePage;
    QStringList expected = l->names;
    expected.sort();
    // filesUnder's result is compared with the names sorted, not in archive order.
    EXPECT_EQ(filesUnder(target), expected) << l->codePage;
    for (const QString& name : l->names) {
      QFile out(target + '/' + name);
      ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << name.toStdString();
      // Each member holds "content of " followed by its own name, so a file under the right name
      // with the wrong data also fails.
      EXPECT_EQ(QString::fromUtf8(out.readAll()), "content of " + name);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
  }
}

TEST_F(NameEncodingTest, SelectedMembersAreFoundByTheirListedNames) {
  const QString archive = make(cyrillic());
  TZipEngine e;
  e.Unattended = true;
  e.NameEncoding = QStringLiteral("auto");
  e.setZipFileName(archive);
  const QString target = tmp.filePath(QStringLiteral("one"));
  QDir().mkpath(target);
  e.ExtrBaseDir = target;
  e.ExtrOptions = {ExtrDirNames};
  // The member is selected by its decoded UTF-8 name, names[1], and only that one file may appear.
  e.FSpecArgs = {cyrillic().names[1]};
  e.Extract();
  EXPECT_EQ(filesUnder(target), QStringList{cyrillic().names[1]});
}

namespace {
struct CliRun {
  int status;
  QString out, err;
};
// The CLI runs in the given folder, so relative paths such as "-d jx" resolve inside it.
CliRun cli(const QStringList& args, const QString& folder) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.start(QStringLiteral(TOVRIK_CLI), args);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
QStringList tsvNames(const QString& out) {
  QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  if (!lines.isEmpty()) lines.removeFirst();  // the heading
  // Only the first tab-separated field, the name, is kept from each line after the heading.
  for (QString& l : lines) l = l.section('\t', 0, 0);
  return lines;
}
}  // namespace

TEST_F(NameEncodingTest, CliOptionOChoosesTheCodePageAndGuessesWithoutIt) {
  const QString ru = make(cyrillic()), ja = make(japanese());
  struct Case {
    QStringList args;
    QStringList names;
  };
  // The cases cover a run without -O, which guesses, explicit "auto", -O before and after the
  // archive, and a lower-case code-page name.
  const Case cases[] = {
      {{"l", "--tsv", ru}, cyrillic().names},
      {{"l", "--tsv", "-O", "auto", ja}, japanese().names},
      {{"l", "--tsv", "-O", "CP866", ru}, cyrillic().names},
      {{"l", "--tsv", ja, "-O", "shift_jis"}, japanese().names},
  };
  for (const Case& c : cases) {
    const CliRun r = cli(c.args, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(tsvNames(r.out), c.names) << c.args.join(' ').toStdString();
  }
  const CliRun wrong = cli({"l", "--tsv", "-O", "CP1251", ru}, tmp.path());
  // Only a difference in names is checked for the wrong code page; its exit status is not checked.
  EXPECT_NE(tsvNames(wrong.out), cyrillic().names);

  const CliRun bad = cli({"l", "-O", "NO-SUCH-CODEPAGE", ru}, tmp.path());
  // An unknown code page ends the run with status 2 and a message naming the value given.
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.contains("NO-SUCH-CODEPAGE"));

  const CliRun x = cli({"x", ja, "-O", "SHIFT_JIS", "-d", "jx"}, tmp.path());
  EXPECT_EQ(x.status, 0) << x.err.toStdString();
  QStringList expected = japanese().names;
  expected.sort();
  // "jx" is relative to tmp.path(), the CLI's working folder.
  EXPECT_EQ(filesUnder(tmp.filePath("jx")), expected);
}

TEST_F(NameEncodingTest, DeletingFindsMembersByTheirListedNames) {
  const QString archive = make(cyrillic());
  TZipEngine e;
  e.Unattended = true;
  e.NameEncoding = QStringLiteral("auto");
  e.setZipFileName(archive);
  e.FSpecArgs = {cyrillic().names[0]};
  e.Delete();
  EXPECT_EQ(e.SuccessCount(), 1);
  // mid(1) expects the other two members to remain in their original order after names[0] is
  // deleted.
  EXPECT_EQ(names(e), cyrillic().names.mid(1));
}
