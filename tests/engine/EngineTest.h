#pragma once
// Base of the reader's tests: a temporary folder, a Drives double, scripted
// prompts, and an engine whose messages are collected.
#include <gtest/gtest.h>

#include <QStringList>

#include "CodePage.h"
#include "Prompts.h"
#include "ZipEngine.h"
#include "ZipFixture.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    tovrik::installDrives(&drives);
    tovrik::installPrompts(&prompts);
    engine.OnMessage = [this](TZipEngine*, int code, const QString& text) {
      EXPECT_EQ(code, 0);
      messages << text;
    };
    engine.OnDirUpdate = [this](TZipEngine*) { ++dirUpdates; };
  }
  void TearDown() override {
    tovrik::installPrompts(nullptr);
    tovrik::installDrives(nullptr);
    tovrik::setOemCodePage(QStringLiteral("CP437"));
  }

  // Writes the bytes and lists them.
  QString list(const QByteArray& bytes, const QString& name = QStringLiteral("t.zip")) {
    const QString path = fx::writeFile(dir, name, bytes);
    engine.setZipFileName(path);
    return path;
  }

  QStringList names() const {
    QStringList out;
    for (const ZipDirEntry& e : engine.DirEntries()) out << e.Name;
    return out;
  }

  QTemporaryDir dir;
  fx::FakeDrives drives;
  tovrik::ScriptedPrompts prompts;
  TZipEngine engine;
  QStringList messages;
  int dirUpdates = 0;
};
