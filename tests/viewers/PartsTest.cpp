// The pieces below the windows: the folder-tree deletion, private folders,
// the buffer search, plain-text decoding.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "DelTree.h"
#include "PrivateFolder.h"
#include "TextFile.h"
#include "TextSearch.h"

namespace {

// Creates the parent folders first, so any nested path can be made in one call.
void touch(const QString& p) {
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  f.open(QIODevice::WriteOnly);
  f.write("x");
}

TEST(DeleteTree, NeverFollowsSymbolicLinks) {
  QTemporaryDir t;
  const QString outside = t.filePath("outside"), tree = t.filePath("tree");
  touch(outside + "/precious.txt");
  touch(tree + "/a/b/c.txt");
  touch(tree + "/top.txt");
  ASSERT_TRUE(QFile::link(outside, tree + "/a/link-to-folder"));
  ASSERT_TRUE(QFile::link(outside + "/precious.txt", tree + "/link-to-file"));
  // With false, the folder itself stays and is emptied, and an empty string comes back; the links
  // go as entries while the file they point to survives.
  EXPECT_TRUE(DeleteTree(tree, false).isEmpty());
  EXPECT_TRUE(QFileInfo(tree).isDir());
  EXPECT_TRUE(QDir(tree).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
  EXPECT_TRUE(QFileInfo(outside + "/precious.txt").isFile());
  EXPECT_TRUE(DeleteTree(tree, true).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(tree));
  // A link given as the folder itself is not followed either.
  ASSERT_TRUE(QFile::link(outside, t.filePath("alias")));
  // A link given as the root is not entered; the call returns that path instead of an empty
  // string.
  EXPECT_EQ(DeleteTree(t.filePath("alias"), false), t.filePath("alias"));
  EXPECT_TRUE(QFileInfo(outside + "/precious.txt").isFile());
}

TEST(PrivateFolderTest, PrivateAndRemovedWithEverythingInIt) {
  QTemporaryDir t;
  QString made;
  {
    // The folder lives as long as f; leaving the block must remove it along with everything it
    // holds.
    PrivateFolder f(t.path());
    ASSERT_TRUE(f.ok());
    made = f.path();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(made).constData(), &st), 0);
    // Masks to the permission bits: only the owner may read, write and enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    touch(f.filePath("x/y/z.txt"));
  }
  EXPECT_FALSE(QFileInfo::exists(made));
  // A parent that does not exist gives ok() false.
  PrivateFolder bad(t.filePath("no/such"));
  EXPECT_FALSE(bad.ok());
}

// After a selection 0..3, a downward search starts past it, finding 4, or 8 with case matching;
// upward from 8 finds 4, but upward from 4 does not count the match at 4 itself, hence -1; an
// empty search text gives -1.
TEST(SearchBufTest, Table) {
  struct Case {
    const char* text;
    int selStart, selLength;
    const char* what;
    bool down, matchCase, wholeWord;
    int expected;
  } cases[] = {
      {"abc ABC abc", 0, 0, "abc", true, false, false, 0},
      {"abc ABC abc", 0, 3, "abc", true, false, false, 4},
      {"abc ABC abc", 0, 3, "abc", true, true, false, 8},
      {"abc ABC abc", 8, 3, "abc", true, false, false, -1},
      {"abc ABC abc", 8, 0, "abc", false, false, false, 4},
      {"abc ABC abc", 4, 0, "ABC", false, true, false, -1},
      {"cab abc abcd", 0, 0, "abc", true, false, true, 4},
      {"abcd x_abc abc9 abc", 0, 0, "abc", true, false, true, 7},  // "_" separates words
      {"ab", 0, 0, "abc", true, false, false, -1},
      {"abc", 0, 0, "", true, false, false, -1},
  };
  for (const Case& c : cases) {
    SearchOptions o;
    o.down = c.down;
    o.matchCase = c.matchCase;
    o.wholeWord = c.wholeWord;
    EXPECT_EQ(SearchBuf(c.text, c.selStart, c.selLength, c.what, o), c.expected) << c.text << " / " << c.what;
  }
}

TEST(DecodePlainTextTest, KeepsWhatItCannotRepresentAsBinary) {
  // CR LF ends throughout set crlf; mixed ends clear it, yet encoding restores the original mix.
  EXPECT_EQ(DecodePlainText("a\r\nb\r\n").format.crlf, true);
  const DecodedText mixed = DecodePlainText("a\r\nb\n");
  EXPECT_FALSE(mixed.format.crlf);
  EXPECT_EQ(EncodePlainText(mixed.text, mixed.format), QByteArray("a\r\nb\n"));
  // A NUL byte makes the text Binary; the explicit length keeps the NUL in the array.
  EXPECT_EQ(DecodePlainText(QByteArray("a\0b", 3)).format.kind, TextFormat::Binary);
  EXPECT_TRUE(IsRichText("{\\rtf1 x}"));
  EXPECT_FALSE(IsRichText("rtf"));
}

}  // namespace
