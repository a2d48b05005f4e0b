#pragma once
// Shared set-up of the engine-operation tests: a component reporting into a
// list, scripted prompts, a scratch folder, and the stand-in libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <ostream>

#include "EngineLibrary.h"
#include "Prompts.h"
#include "Recorder.h"
#include "UserPaths.h"
#include "ZipEngine.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (const QString& s : l) *os << '"' << s.toStdString() << "\" ";
  *os << '}';
}

class OpsFixture : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    savedCwd = QDir::currentPath();
    // Nothing is found beside the test program: only DLLDirectory counts.
    tovrik::setProgramFolder(tmp.filePath(QStringLiteral("no-libraries")));
    engine.OnMessage = [this](TZipEngine*, int code, const QString& text) {
      messages << text;
      codes.push_back(code);
    };
  }
  void TearDown() override {
    QDir::setCurrent(savedCwd);
    tovrik::setProgramFolder(QString());
    for (auto& [path, handle] : handles) dlclose(handle);
  }

  static QString recorderDir(const QString& variant) { return QStringLiteral(RECORDER_DIR "/v") + variant; }

  // The stand-in library of a variant, its recordings cleared. The test
  // keeps it open, so what it recorded outlives the component's unloading.
  recorder::State& lib(const QString& variant, enginelib::Kind kind) {
    const QString path = recorderDir(variant) + u'/' + enginelib::fileName(kind);
    void*& h = handles[path];
    if (!h) h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    auto fn = reinterpret_cast<recorder::StateFn>(dlsym(h, recorder::kStateName));
    recorder::State& s = *fn();
    s = recorder::State{};
    return s;
  }
  recorder::State& zipLib(const QString& variant) {
    engine.setDLLDirectory(recorderDir(variant));
    return lib(variant, enginelib::Kind::Zip);
  }
  recorder::State& unzipLib(const QString& variant) {
    engine.setDLLDirectory(recorderDir(variant));
    return lib(variant, enginelib::Kind::Unzip);
  }

  // An archive with no members (the end record alone), with a comment.
  QString emptyArchive(const QString& name = QStringLiteral("a.zip"), const QByteArray& comment = {}) {
    const QString path = tmp.filePath(name);
    QByteArray end("PK\x05\x06", 4);
    end.append(16, '\0');
    end.append(char(comment.size() & 0xFF)).append(char(comment.size() >> 8)).append(comment);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(end);
    return path;
  }

  QTemporaryDir tmp;
  QString savedCwd;
  tovrik::ScriptedPrompts prompts;
  tovrik::ScopedPrompts promptsGuard{&prompts};
  TZipEngine engine;
  QStringList messages;
  std::vector<int> codes;
  std::map<QString, void*> handles;
};
