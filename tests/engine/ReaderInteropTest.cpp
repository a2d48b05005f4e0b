// Archives written by Info-ZIP zip and 7-Zip list with the right names,
// sizes and CRCs; zip's self-extractor adjustment (-A) is recognised.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <map>

#include "EngineTest.h"

namespace {

struct Expected {
  uint32_t size;
  uint32_t crc;
};

class Interop : public EngineTest {
 protected:
  // The Drives double is removed so the real drive is used. The tree holds compressible text, an
  // empty file, 10000 random bytes from a fixed seed so each run gets the same data, and a
  // non-ASCII name.
  void SetUp() override {
    EngineTest::SetUp();
    tovrik::installDrives(nullptr);  // the real drive of the temporary folder
    src = dir.filePath(QStringLiteral("src"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    add(QStringLiteral("hello.txt"), QByteArray("hello, world\n").repeated(500));
    add(QStringLiteral("empty.txt"), {});
    QByteArray noise(10000, '\0');
    QRandomGenerator rng(42);
    for (char& c : noise) c = char(rng.bounded(256));
    add(QStringLiteral("sub/noise.bin"), noise);
    add(QStringLiteral("gr\u00FC\u00DFe.txt"), "umlauts");
  }

  // Keyed by the path relative to src, which is the name the listing must show.
  void add(const QString& name, const QByteArray& data) {
    QFile f(src + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    expected[name] = {uint32_t(data.size()), fx::crc32Of(data)};
  }

  // Runs a peer in the source folder; false when it is not installed.
  bool run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    // A missing peer is reported by returning false so the caller can skip, rather than as a
    // failure.
    if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    QProcess p;
    p.setWorkingDirectory(src);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Peers run under a UTF-8 locale whatever the host's settings are.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    // Closing stdin gives a peer that reads it an end of input.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return true;
  }

  // Folder entries, whose names end in '/', are skipped. Exactly the expected files must remain,
  // with matching sizes and CRCs, and at least deflatedAtLeast of them must use method 8.
  void expectListing(int deflatedAtLeast) {
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    std::map<QString, Expected> seen;
    int deflated = 0;
    for (const ZipDirEntry& e : engine.DirEntries()) {
      if (e.Name.endsWith(QLatin1Char('/'))) continue;
      seen[e.Name] = {e.UnpackedSize, e.Crc};
      if (e.Method == 8) ++deflated;
      EXPECT_FALSE(e.IsEncrypted);
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (const auto& [name, want] : expected) {
      ASSERT_TRUE(seen.count(name)) << name.toStdString();
      EXPECT_EQ(seen[name].size, want.size) << name.toStdString();
      EXPECT_EQ(seen[name].crc, want.crc) << name.toStdString();
    }
    EXPECT_GE(deflated, deflatedAtLeast);
  }

  QString src;
  std::map<QString, Expected> expected;
};

// zip -r . packs src, and the result starts at offset 0.
TEST_F(Interop, InfoZipArchive) {
  const QString zip = dir.filePath(QStringLiteral("iz.zip"));
  if (!run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral(".")}))
    GTEST_SKIP() << "zip is not installed";
  engine.setZipFileName(zip);
  expectListing(1);
  EXPECT_EQ(engine.ZipStartOffset(), 0);
}

TEST_F(Interop, SevenZipArchive) {
  const QString zip = dir.filePath(QStringLiteral("7z.zip"));
  if (!run(QStringLiteral("7zz"),
           {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-bd"), zip, QStringLiteral(".")}))
    GTEST_SKIP() << "7zz is not installed";
  engine.setZipFileName(zip);
  expectListing(1);
}

TEST_F(Interop, InfoZipCommentAndSelfExtractorAdjustment) {
  const QString zip = dir.filePath(QStringLiteral("c.zip"));
  if (!run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral(".")}))
    GTEST_SKIP() << "zip is not installed";
  // zip -z reads the comment from stdin, ended by a line holding a single dot.
  run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-z"), zip}, "Made for the tests\n.\n");
  engine.setZipFileName(zip);
  EXPECT_TRUE(engine.ArchiveComment().startsWith(QStringLiteral("Made for the tests")));

  // A stub in front: first as plain concatenation, then adjusted by zip -A.
  QFile in(zip);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray stub(4096, 'S');
  // 4096 bytes come before the archive, but its offsets still count from its own start.
  const QString sfx = fx::writeFile(dir, QStringLiteral("c.exe"), stub + in.readAll());
  engine.Unattended = true;
  engine.setZipFileName(sfx);
  EXPECT_EQ(messages, QStringList{"Warning - Error in zip structure!"});
  EXPECT_TRUE(engine.StructureError());
  EXPECT_EQ(engine.ZipStartOffset(), 4096);
  // The stub gives a structure warning, yet the listing goes on: start 4096 and the files plus the
  // sub/ entry.
  EXPECT_EQ(engine.EntryCount(), int(expected.size()) + 1);  // and the folder entry

  messages.clear();
  // zip -A rewrites the offsets to count from the stub's start, so the warning goes away while the
  // start offset stays 4096.
  run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-A"), sfx});
  engine.setZipFileName(sfx);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  EXPECT_FALSE(engine.StructureError());
  EXPECT_EQ(engine.ZipStartOffset(), 4096);
  expectListing(1);
}

}  // namespace
