// tovrik-cli a, x, t and d end to end, and what `a` writes checked by the
// Info-ZIP and 7-Zip testers when they are installed.
#include <QProcess>
#include <QStandardPaths>

#include "OpsFixture.h"

namespace {

struct CliRun {
  int status;
  QString out, err;
};

class CliTest : public OpsFixture {
 protected:
  void SetUp() override {
    OpsFixture::SetUp();
    QDir(tmp.path()).mkpath(QStringLiteral("src/sub"));
    put(QStringLiteral("src/a.txt"), "alpha\n");
    put(QStringLiteral("src/sub/b.txt"), "beta beta beta\n");
    put(QStringLiteral("src/skip.o"), "object");
  }
  void put(const QString& rel, const QByteArray& data) {
    QFile f(tmp.filePath(rel));
    f.open(QIODevice::WriteOnly);
    f.write(data);
  }
  CliRun cli(const QString& args) {
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    p.start(QStringLiteral(TOVRIK_CLI), QProcess::splitCommand(args));
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }
  int peer(const QString& program, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    p.start(program, args);
    p.waitForFinished(60000);
    return p.exitCode();
  }
};

TEST_F(CliTest, CommandsInSequence) {
  struct Step {
    const char* args;
    int status;
    const char* outHas;
    const char* errHas;
  };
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
  QFile a(tmp.filePath(QStringLiteral("out/src/a.txt"))), flat(tmp.filePath(QStringLiteral("flat/b.txt")));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), QByteArray("alpha\n"));
  EXPECT_TRUE(flat.exists());
  EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("out/src/skip.o"))));
  const CliRun list = cli(QStringLiteral("l --tsv t.zip"));
  EXPECT_FALSE(list.out.contains(QStringLiteral("src/a.txt")));
  EXPECT_TRUE(list.out.contains(QStringLiteral("src/sub/b.txt")));
}

TEST_F(CliTest, PeersAcceptWhatAddWrites) {
  ASSERT_EQ(cli(QStringLiteral("a p.zip -r src")).status, 0);
  ASSERT_EQ(cli(QStringLiteral("a p.zip -e -p pw -0 src/a.txt -j")).status, 0);
  bool any = false;
  if (const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip")); !unzip.isEmpty()) {
    any = true;
    EXPECT_EQ(peer(unzip, {QStringLiteral("-tq"), QStringLiteral("-P"), QStringLiteral("pw"), QStringLiteral("p.zip")}), 0);
  }
  if (const QString sz = QStandardPaths::findExecutable(QStringLiteral("7zz")); !sz.isEmpty()) {
    any = true;
    EXPECT_EQ(peer(sz, {QStringLiteral("t"), QStringLiteral("-ppw"), QStringLiteral("p.zip")}), 0);
  }
  if (!any) GTEST_SKIP() << "neither unzip nor 7zz installed";
}

}  // namespace
