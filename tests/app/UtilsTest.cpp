/*
 * Table tests for the shared helper functions: field splitting, text replacement, elapsed-time
 * formatting, trailing separators, the program folder, command-line splitting and program
 * launching. Each table row streams its input on failure, so the failing row is named in the
 * output.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Processes.h"
#include "Utils.h"

TEST(GetField, Cases) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  } cases[] = {
      {"a;b", 3, ""},
      {";x", 1, ""},
      {";x", 2, "x"},
      {"C:/a.zip;12.05.01;3456", 2, "12.05.01"},
      {"C:/a.zip;12.05.01;3456", 4, ""},
      {"plain", 1, "plain"},
      {"plain", 2, ""},
      {"a;;c", 2, ""},
      {"a;;c", 3, "c"},
      {"", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetField(c.text, c.n, ';'), QString(c.expected)) << c.text << " field " << c.n;
}

TEST(ReplaceText, Cases) {
  struct Case {
    const char* find;
    const char* text;
    const char* replacement;
    bool all;
    const char* expected;
  } cases[] = {
      {"=", "1=Filename;True;80", ";", true, "1;Filename;True;80"},
      {"a", "banana", "o", false, "bonana"},
      {"a", "banana", "o", true, "bonono"},
      {"a", "banana", "", true, "bnn"},
      {"x", "banana", "y", true, "banana"},
      // A replacement containing the text found must not loop for ever.
      {"a", "aa", "aa", true, "aaaa"},
  };
  for (const Case& c : cases) {
    QString text = c.text;
    ReplaceText(c.find, text, c.replacement, c.all);
    EXPECT_EQ(text, QString(c.expected)) << c.text;
  }
  // Texts of any length, not only the short ones.
  QString longText = QString("x=").repeated(5000);
  ReplaceText("=", longText, ";", true);
  EXPECT_EQ(longText, QString("x;").repeated(5000));
}

TEST(ElapsedText, Cases) {
  struct Case {
    uint64_t ms;
    const char* expected;
  } cases[] = {{61500, "01:01"}, {999, "00:00"}, {7000, "00:07"}, {225000, "03:45"}, {7500000, "125:00"}, {0, "00:00"}};
  for (const Case& c : cases) EXPECT_EQ(ElapsedText(1000, 1000 + c.ms), QString(c.expected)) << c.ms;
}

TEST(AddBackslash, Cases) {
  // An empty path stays empty, and a path already ending in "/" gets no second one.
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("/"), "/");
  EXPECT_EQ(AddBackslash("/tmp"), "/tmp/");
  EXPECT_EQ(AddBackslash("/tmp/"), "/tmp/");
}

TEST(AppFolder, EndsInSeparatorAndCanBeOverridden) {
  EXPECT_TRUE(AppFolder().endsWith('/'));
  EXPECT_TRUE(QDir(AppFolder()).exists());
  setAppFolder("/some/where");
  EXPECT_EQ(AppFolder(), "/some/where/");
  // An empty override brings back the default folder, which differs from the override.
  setAppFolder(QString());
  EXPECT_NE(AppFolder(), "/some/where/");
}

TEST(SplitCommandLine, QuotesGroupWords) {
  // Runs of blanks separate words. Double quotes group words that contain blanks and are removed,
  // and an empty pair of quotes gives an empty argument.
  EXPECT_EQ(tovrik::splitCommandLine(R"(prog a  b)"), QStringList({"prog", "a", "b"}));
  EXPECT_EQ(tovrik::splitCommandLine(R"("/my dir/prog" "x y" z)"), QStringList({"/my dir/prog", "x y", "z"}));
  EXPECT_EQ(tovrik::splitCommandLine(R"(prog "")"), QStringList({"prog", ""}));
  // Nothing but quotes and blanks is interpreted.
  EXPECT_EQ(tovrik::splitCommandLine(R"(sh $HOME *)"), QStringList({"sh", "$HOME", "*"}));
}

TEST(RunProgram, ExitCodeDecidesWhenWaiting) {
  // When the call waits, the exit code decides: 3 gives false and 0 gives true. A program that
  // cannot start gives false whether or not the call waits, and without waiting a started program
  // counts as success.
  EXPECT_FALSE(RunProgram("/bin/sh", "-c \"exit 3\"", 1, true));
  EXPECT_TRUE(RunProgram("/bin/sh", "-c \"exit 0\"", 1, true));
  EXPECT_FALSE(RunProgram("/no/such/program", "", 1, true));
  EXPECT_FALSE(RunProgram("/no/such/program", "", 1, false));
  EXPECT_TRUE(RunProgram("/bin/true", "", 1, false));
}

TEST(RunProgram, QuotedPathWithBlanks) {
  QTemporaryDir dir;
  const QString script = dir.filePath("my prog.sh");
  QFile f(script);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\nexit 0\n");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The path is passed inside quotes because the file name contains a blank, and the quoted form
  // must still launch the script.
  EXPECT_TRUE(RunProgram('"' + script + '"', "", 1, true));
}
