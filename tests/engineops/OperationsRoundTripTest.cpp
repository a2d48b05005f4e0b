// Add, extract, test and delete through the component and the real engine
// libraries, with the directory re-read after every change.
#include <QFile>

#include "OpsFixture.h"
#include "TestFiles.h"

namespace {

// Uses the real engine libraries, unattended so nothing prompts. The sources are a.txt (6×200 =
// 1200 bytes) and b.bin (3000 bytes).
class RoundTripTest : public OpsFixture {
 protected:
  void SetUp() override {
    OpsFixture::SetUp();
    engine.setDLLDirectory(QStringLiteral(ENGINE_LIB_DIR));
    engine.Unattended = true;
    QDir(tmp.path()).mkpath(QStringLiteral("src/sub"));
    write(QStringLiteral("src/a.txt"), QByteArray("alpha\n").repeated(200));
    write(QStringLiteral("src/sub/b.bin"), QByteArray(3000, '\x07'));
    // Relative specs such as "src" resolve here, which also makes the stored member names start
    // with src/.
    QDir::setCurrent(tmp.path());
  }
  void write(const QString& rel, const QByteArray& data) { testfiles::writeFile(tmp.filePath(rel), data); }
  // A missing file reads as the marker, so comparing a missing output with its source fails with a
  // readable value.
  QByteArray read(const QString& rel) {
    QFile f(tmp.filePath(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // Member names from the directory that the engine re-reads after each change.
  QStringList names() const {
    QStringList out;
    for (const ZipDirEntry& e : engine.DirEntries()) out << e.Name;
    return out;
  }
};

// The sequence runs add, extract, test and delete. Each change re-reads the directory exactly
// once, and the success counts follow what each step selected.
TEST_F(RoundTripTest, AddExtractTestDelete) {
  int dirUpdates = 0;
  engine.OnDirUpdate = [&](TZipEngine*) { ++dirUpdates; };
  std::vector<ProgressType> progress;
  engine.OnProgress = [&](TZipEngine*, ProgressType t, const QString&, int64_t) { progress.push_back(t); };
  engine.setZipFileName(tmp.filePath(QStringLiteral("t.zip")));
  dirUpdates = 0;
  engine.AddOptions = {AddDirNames, AddRecurseDirs};
  engine.FSpecArgs = {QStringLiteral("src")};
  engine.Add();
  EXPECT_EQ(engine.SuccessCount(), 2);
  EXPECT_EQ(dirUpdates, 1);
  EXPECT_EQ(names(), (QStringList{QStringLiteral("src/a.txt"), QStringLiteral("src/sub/b.bin")}));
  EXPECT_NE(std::find(progress.begin(), progress.end(), ProgFileBegin), progress.end());
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

  engine.ExtrOptions = {ExtrDirNames};
  engine.ExtrBaseDir = tmp.filePath(QStringLiteral("out"));
  // The base folder must exist, or Extract stops before calling the library.
  QDir(tmp.path()).mkdir(QStringLiteral("out"));
  engine.Extract();
  EXPECT_EQ(engine.SuccessCount(), 2);
  EXPECT_EQ(read(QStringLiteral("out/src/a.txt")), read(QStringLiteral("src/a.txt")));
  EXPECT_EQ(read(QStringLiteral("out/src/sub/b.bin")), read(QStringLiteral("src/sub/b.bin")));

  engine.ExtrOptions = {ExtrTest};
  // Specs are set anew because each operation empties FSpecArgs after its library call. The
  // pattern selects only b.bin, so 1 member is tested.
  engine.FSpecArgs = {QStringLiteral("src/sub/*")};
  engine.Extract();
  EXPECT_EQ(engine.SuccessCount(), 1);

  engine.FSpecArgs = {QStringLiteral("src/a.txt")};
  dirUpdates = 0;
  engine.Delete();
  EXPECT_EQ(engine.SuccessCount(), 1);
  EXPECT_EQ(dirUpdates, 1);
  EXPECT_EQ(names(), QStringList{QStringLiteral("src/sub/b.bin")});
}

// After one encrypted add, testing succeeds only with the right password. That password can come
// from setPassword or from the handler's answer; "geheim" differs from it in case and fails.
TEST_F(RoundTripTest, EncryptedMembersNeedThePassword) {
  engine.setZipFileName(tmp.filePath(QStringLiteral("e.zip")));
  engine.AddOptions = {AddEncrypt};
  engine.setPassword(QStringLiteral("Geheim"));
  engine.FSpecArgs = {QStringLiteral("src/a.txt")};
  engine.Add();
  ASSERT_EQ(engine.SuccessCount(), 1);
  ASSERT_EQ(engine.EntryCount(), 1);
  EXPECT_TRUE(engine.DirEntries()[0].IsEncrypted);

  engine.AddOptions = {};
  struct Case {
    QString password;
    QString handlerAnswer;
    bool handler;
    int ok;
  };
  const Case cases[] = {{QStringLiteral("Geheim"), {}, false, 1},
                        {QStringLiteral("wrong"), {}, false, 0},
                        {QString(), QStringLiteral("Geheim"), true, 1},
                        {QString(), QStringLiteral("geheim"), true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handlerAnswer.toStdString() + c.password.toStdString());
    engine.setPassword(c.password);
    // Reset for every case so that an earlier case's handler cannot answer for a case without one.
    engine.OnPasswordError = nullptr;
    if (c.handler)
      engine.OnPasswordError = [&](TZipEngine*, QString& pw, const QString&, unsigned&) { pw = c.handlerAnswer; };
    engine.ExtrOptions = {ExtrTest};
    engine.Extract();
    EXPECT_EQ(engine.SuccessCount(), c.ok);
  }
}

}  // namespace
