#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ProfileFile.h"
#include "TestFiles.h"

using namespace testfiles;

using tovrik::ProfileFile;

TEST(ProfileFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Tovra.ini");
  ProfileFile f(path);
  EXPECT_FALSE(f.exists());
  EXPECT_EQ(f.readString("MISC", "AFTERADDED", "1"), "1");
  EXPECT_TRUE(f.readSection("MISC").isEmpty());
  ASSERT_TRUE(f.writeString("MISC", "AFTERADDED", "0"));
  EXPECT_EQ(readFile(path), "[MISC]\nAFTERADDED=0\n");
}

TEST(ProfileFile, SectionsAndKeysIgnoreCaseAndKeepFileOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ini");
  writeFile(path, "; comment\n[Recent]\n0=/a.zip\n1=/b.zip\n\n[Other]\nKey=v\n");
  ProfileFile f(path);
  EXPECT_EQ(f.readString("RECENT", "0", ""), "/a.zip");
  EXPECT_EQ(f.readString("other", "KEY", ""), "v");
  EXPECT_EQ(f.readSection("recent"), QStringList({"0=/a.zip", "1=/b.zip"}));
  ASSERT_TRUE(f.writeString("RECENT", "2", "/c.zip"));
  ASSERT_TRUE(f.writeString("OTHER", "key", "w"));
  ASSERT_TRUE(f.writeString("NEW", "x", "1"));
  EXPECT_EQ(readFile(path), "; comment\n[Recent]\n0=/a.zip\n1=/b.zip\n2=/c.zip\n\n[Other]\nKey=w\n[NEW]\nx=1\n");
  EXPECT_EQ(f.sections(), QStringList({"Recent", "Other", "NEW"}));
}

TEST(ProfileFile, ValuesAreCutAtTheLimit) {
  QTemporaryDir dir;
  ProfileFile f(dir.filePath("a.ini"));
  ASSERT_TRUE(f.writeString("S", "k", QString(3000, 'x')));
  ProfileFile again(dir.filePath("a.ini"));
  EXPECT_EQ(again.readString("S", "k", "").size(), ProfileFile::kMaxValueLength);
}

TEST(ProfileFile, UnwritableFolderReportsThePathAndKeepsTheFile) {
  if (geteuid() == 0) {
    // root writes through permissions; use a path whose folder is a file instead.
    QTemporaryDir dir;
    writeFile(dir.filePath("notadir"), "x");
    ProfileFile f(dir.filePath("notadir/Tovra.ini"));
    EXPECT_FALSE(f.writeString("S", "k", "v"));
    EXPECT_EQ(f.errorString(), "Unable to write to " + dir.filePath("notadir/Tovra.ini"));
    return;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("Tovra.ini");
  writeFile(path, "[S]\nk=old\n");
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  ProfileFile f(path);
  EXPECT_FALSE(f.writeString("S", "k", "new"));
  EXPECT_EQ(f.errorString(), "Unable to write to " + path);
  EXPECT_EQ(f.readString("S", "k", ""), "old");
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(readFile(path), "[S]\nk=old\n");
}

TEST(ProfileFile, WritesReplaceTheFileAtomically) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ini");
  writeFile(path, "[S]\nk=1\n");
  // A reader that opened the old file keeps seeing it whole: the new content
  // arrives by rename, never by rewriting in place.
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  ProfileFile f(path);
  ASSERT_TRUE(f.writeString("S", "k", "2"));
  EXPECT_EQ(old.readAll(), "[S]\nk=1\n");
  EXPECT_EQ(readFile(path), "[S]\nk=2\n");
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
  EXPECT_FALSE(QFile::exists(path));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(readFile(path), "[A]\n1=x\n[B]\n2=y\n");
  ASSERT_TRUE(f.eraseSection("a"));
  EXPECT_EQ(readFile(path), "[B]\n2=y\n");
}

// A settings file kept elsewhere under a symbolic link (with the user's
// dotfiles) is written through the link: the link stays, the file it names
// gets the new content atomically in its own folder, with its mode. A link
// that names a missing file creates that file; a link to a folder or a loop
// of links writes nothing and reports the path.
TEST(ProfileFile, ASymbolicLinkIsWrittenThrough) {
  struct Case {
    const char* title;
    QByteArray link;      // the content of home/Tovra.ini, a link
    const char* reached;  // the file the write reaches, below the test folder; empty: refused
    bool targetExists;
  } cases[] = {
      {"absolute link", "@/dotfiles/Tovra.ini", "dotfiles/Tovra.ini", true},
      {"relative link", "../dotfiles/Tovra.ini", "dotfiles/Tovra.ini", true},
      {"link to a link", "chain", "dotfiles/Tovra.ini", true},
      {"link to a missing file", "../dotfiles/new.ini", "dotfiles/new.ini", false},
      {"link to a folder", "../dotfiles", "", true},
      {"loop", "loop", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("home") && QDir(dir.path()).mkpath("dotfiles"));
    const QString kept = dir.filePath("dotfiles/Tovra.ini");
    writeFile(kept, "[S]\nk=old\n");
    ASSERT_TRUE(QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner));
    const QString path = dir.filePath("home/Tovra.ini");
    QByteArray link = c.link;
    if (link.startsWith('@')) link = QFile::encodeName(dir.path()) + link.mid(1);
    ASSERT_EQ(::symlink(link.constData(), QFile::encodeName(path).constData()), 0);
    // "chain" and "loop" are further links in home/.
    ASSERT_EQ(::symlink("../dotfiles/Tovra.ini", QFile::encodeName(dir.filePath("home/chain")).constData()), 0);
    ASSERT_EQ(::symlink("Tovra.ini", QFile::encodeName(dir.filePath("home/loop")).constData()), 0);
    QFile reader(kept);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    ProfileFile f(path);
    const bool written = f.writeString("S", "k", "new");
    EXPECT_EQ(written, *c.reached != '\0');
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    EXPECT_EQ(QByteArray(buf, n > 0 ? int(n) : 0), link) << "the link itself is kept";
    if (written) {
      const QString reached = dir.filePath(QLatin1String(c.reached));
      EXPECT_EQ(readFile(reached), "[S]\nk=new\n");
      if (c.targetExists) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(reached).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(reader.readAll(), "[S]\nk=old\n") << "replaced by rename, not rewritten in place";
      }
    } else {
      EXPECT_EQ(f.errorString(), "Unable to write to " + path);
      EXPECT_EQ(readFile(kept), "[S]\nk=old\n");
    }
    // No temporary file beside the link or the file.
    const QStringList expectedDotfiles = written && !c.targetExists ? QStringList({"Tovra.ini", "new.ini"})
                                                                    : QStringList({"Tovra.ini"});
    QStringList dotfiles = QDir(dir.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden);
    QStringList expectedSorted = expectedDotfiles;
    dotfiles.sort();
    expectedSorted.sort();
    EXPECT_EQ(dotfiles, expectedSorted);
    QStringList home =
        QDir(dir.filePath("home")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    home.sort();
    EXPECT_EQ(home, QStringList({"Tovra.ini", "chain", "loop"}));
  }
}
