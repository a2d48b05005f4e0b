#pragma once
// Shared by the conversion and the stub tests: an engine over a temporary
// folder, a stub file, archives built byte by byte or with Info-ZIP, and
// small helpers to read and run files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "EngineLibrary.h"
#include "EngineTest.h"
#include "TestFiles.h"
#include "UserPaths.h"
#include "ZipRecords.h"

using namespace testfiles;

class SfxTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine.HowToDelete = htdFinal;
    engine.Unattended = true;
    tovrik::setProgramFolder(dir.path() + "/app");
    QDir().mkpath(dir.path() + "/app");
  }
  void TearDown() override {
    tovrik::setProgramFolder(QString());
    EngineTest::TearDown();
  }

  QString path(const QString& name) const { return dir.filePath(name); }
  // The stub the application ships; the sanitizer run of the stub's tests
  // names a sanitized build of it instead.
  static QString realStub() {
    const QByteArray other = qgetenv("TOVRIK_TEST_STUB");
    return other.isEmpty() ? QStringLiteral(TOVRIK_BIN_DIR "/tvrksx.bin") : QFile::decodeName(other);
  }

  // A stub of plain bytes (no program), used where only the layout counts.
  QString fakeStub(const QByteArray& bytes = QByteArray(100, 'S')) { return fx::writeFile(dir, "stub.bin", bytes); }

  // Runs a program; returns its exit code (-1 when it did not finish) and
  // its output in out.
  static int run(const QString& program, const QStringList& args, QString* out = nullptr,
                 const QString& workDir = QString(), const QStringList& env = {}) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(120000)) return -1;
    if (out) *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
};
