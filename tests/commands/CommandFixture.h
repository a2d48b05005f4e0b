#pragma once
// A main window with its settings dialog over a temporary program folder,
// and archives made at test time with Info-ZIP's zip.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "MainWindowFixture.h"
#include "SettingsFile.h"

class CommandTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    form->ZipEngine1->setDLLDirectory(QStringLiteral(TOVRIK_BIN_DIR));
    work = dir.filePath("work");
    QDir().mkpath(work);
  }

  // Writes files (name -> content) under work/ and zips them into name.
  QString makeArchive(const QString& name, const std::vector<std::pair<QString, QByteArray>>& files) {
    QStringList members;
    for (const auto& [member, content] : files) {
      const QString p = work + '/' + member;
      QDir().mkpath(QFileInfo(p).absolutePath());
      QFile f(p);
      f.open(QIODevice::WriteOnly);
      f.write(content);
      members << member;
    }
    const QString archive = dir.filePath(name);
    QProcess zip;
    zip.setWorkingDirectory(work);
    zip.start("zip", QStringList{"-q", "-X", archive} + members);
    zip.waitForFinished();
    EXPECT_EQ(zip.exitCode(), 0);
    return archive;
  }
  void open(const QString& archive) { form->ZipEngine1->setZipFileName(archive); }
  QStringList memberNames() const {
    QStringList names;
    for (const ZipDirEntry& e : form->ZipEngine1->DirEntries()) names << e.Name;
    return names;
  }

  QString work;
};
