/*
 * Tests ProfileFile, the INI-style settings file made of sections and key=value lines. Reads of a
 * missing file return the caller's default. Writes create the file or replace it whole, keeping
 * comments, blank lines and the spelling and order of existing sections and keys. Between
 * beginBatch and commit, writes stay in memory and reach the disk in a single write.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ProfileFile.h"

using tovrik::ProfileFile;

namespace {
QByteArray readAll(const QString& path) {
  QFile f(path);
  // Returns an empty array when the file cannot be opened, so a missing file compares equal to
  // empty content.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  // An ASSERT inside a void helper returns from the helper only, not from the calling test.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}
}  // namespace

TEST(ProfileFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Tovra.ini");
  ProfileFile f(path);
  EXPECT_FALSE(f.exists());
  EXPECT_EQ(f.readString("MISC", "AFTERADDED", "1"), "1");
  EXPECT_TRUE(f.readSection("MISC").isEmpty());
  ASSERT_TRUE(f.writeString("MISC", "AFTERADDED", "0"));
  // The section and key are written exactly as given, each line ending in a newline.
  EXPECT_EQ(readAll(path), "[MISC]\nAFTERADDED=0\n");
}

TEST(ProfileFile, SectionsAndKeysIgnoreCaseAndKeepFileOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ini");
  // Lookups ignore case, but writes keep the file's own spelling: "Recent" and "Key" stay as
  // written while values change. A new key goes after the last key of its section, before the
  // blank line, and a new section is appended at the end.
  writeAll(path, "; comment\n[Recent]\n0=/a.zip\n1=/b.zip\n\n[Other]\nKey=v\n");
  ProfileFile f(path);
  EXPECT_EQ(f.readString("RECENT", "0", ""), "/a.zip");
  EXPECT_EQ(f.readString("other", "KEY", ""), "v");
  EXPECT_EQ(f.readSection("recent"), QStringList({"0=/a.zip", "1=/b.zip"}));
  ASSERT_TRUE(f.writeString("RECENT", "2", "/c.zip"));
  ASSERT_TRUE(f.writeString("OTHER", "key", "w"));
  ASSERT_TRUE(f.writeString("NEW", "x", "1"));
  EXPECT_EQ(readAll(path),
            "; comment\n[Recent]\n0=/a.zip\n1=/b.zip\n2=/c.zip\n\n[Other]\nKey=w\n[NEW]\nx=1\n");
  EXPECT_EQ(f.sections(), QStringList({"Recent", "Other", "NEW"}));
}

TEST(ProfileFile, ValuesAreCutAtTheLimit) {
  QTemporaryDir dir;
  ProfileFile f(dir.filePath("a.ini"));
  ASSERT_TRUE(f.writeString("S", "k", QString(3000, 'x')));
  ProfileFile again(dir.filePath("a.ini"));
  // A second object reads the file back, showing that the 3000 characters were cut to
  // kMaxValueLength when written.
  EXPECT_EQ(again.readString("S", "k", "").size(), ProfileFile::kMaxValueLength);
}

TEST(ProfileFile, UnwritableFolderReportsThePathAndKeepsTheFile) {
  if (geteuid() == 0) {
    // root writes through permissions; use a path whose folder is a file instead.
    QTemporaryDir dir;
    writeAll(dir.filePath("notadir"), "x");
    ProfileFile f(dir.filePath("notadir/Tovra.ini"));
    EXPECT_FALSE(f.writeString("S", "k", "v"));
    EXPECT_EQ(f.errorString(), "Unable to write to " + dir.filePath("notadir/Tovra.ini"));
    return;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("Tovra.ini");
  writeAll(path, "[S]\nk=old\n");
  // The folder becomes readable and searchable but not writable. The file can still be read, but
  // no new file can be created beside it, so the rename-based write fails.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  ProfileFile f(path);
  EXPECT_FALSE(f.writeString("S", "k", "new"));
  EXPECT_EQ(f.errorString(), "Unable to write to " + path);
  EXPECT_EQ(f.readString("S", "k", ""), "old");
  // Write permission is restored so QTemporaryDir can delete the folder, and so the unchanged file
  // can be read back.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(readAll(path), "[S]\nk=old\n");
}

TEST(ProfileFile, WritesReplaceTheFileAtomically) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ini");
  writeAll(path, "[S]\nk=1\n");
  // A reader that opened the old file keeps seeing it whole: the new content
  // arrives by rename, never by rewriting in place.
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  ProfileFile f(path);
  ASSERT_TRUE(f.writeString("S", "k", "2"));
  EXPECT_EQ(old.readAll(), "[S]\nk=1\n");
  EXPECT_EQ(readAll(path), "[S]\nk=2\n");
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a.ini"}));
}

TEST(ProfileFile, BatchWritesOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ini");
  ProfileFile f(path);
  f.beginBatch();
  f.writeString("A", "1", "x");
  f.writeString("B", "2", "y");
  // Nothing reaches the disk until commit.
  EXPECT_FALSE(QFile::exists(path));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(readAll(path), "[A]\n1=x\n[B]\n2=y\n");
  // eraseSection matches the name regardless of case, so "a" removes [A], and it writes at once.
  ASSERT_TRUE(f.eraseSection("a"));
  EXPECT_EQ(readAll(path), "[B]\n2=y\n");
}
