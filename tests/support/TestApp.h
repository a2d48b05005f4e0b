#pragma once
// Shared set-up for tests that need widgets: one QApplication for the binary
// and a temporary program folder so settings files never touch the build.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Prompts.h"
#include "UserPaths.h"
#include "Utils.h"

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tovrik-tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
  }

 private:
  QApplication* app_ = nullptr;  // lives until the process ends
};

// A fresh program folder and scripted prompts for each test.
class AppFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The engine and RAR libraries stay reachable beside the program, as in
    // a portable copy: links to the ones built beside the test.
    const QString built = tovrik::programFolder();
    for (const char* name : {"libzipeng.so", "libunzeng.so", "libunrar.so"})
      if (QFileInfo::exists(built + name)) QFile::link(built + name, dir.filePath(name));
    setAppFolder(dir.path());
    prompts.records.clear();
    prompts.answers.clear();
    tovrik::installPrompts(&prompts);
  }
  void TearDown() override {
    tovrik::installPrompts(nullptr);
    setAppFolder(QString());
  }
  QString path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
  tovrik::ScriptedPrompts prompts;
};
