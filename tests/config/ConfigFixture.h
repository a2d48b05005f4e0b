#pragma once
// A fresh program folder and scripted prompts for each test, and helpers to
// read and write the settings file there.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Prompts.h"
#include "SettingsFile.h"
#include "Utils.h"

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setAppFolder(dir.path());
    tovrik::installPrompts(&prompts);
  }
  void TearDown() override {
    tovrik::installPrompts(nullptr);
    setAppFolder(QString());
  }

  QString iniText() const {
    QFile f(SettingsFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  void writeIni(const QString& text) const {
    QFile f(SettingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
  }
  QString key(const QString& section, const QString& name) const {
    return tovrik::ProfileFile(SettingsFilePath()).readString(section, name, QStringLiteral("<missing>"));
  }

  // The six column lines of a settings file, enough for loading to keep them.
  static QString sixColumns() {
    return QStringLiteral(
        "[USER]\n1=Filename;True;80\n2=Packed;True;84\n3=Size;True;84\n4=Modified;True;100\n"
        "5=Path;True;100\n6=Ratio;False;30\n");
  }

  QTemporaryDir dir;
  tovrik::ScriptedPrompts prompts;
};
