// The built-in text viewer on its own: search, replace, the modified mark,
// lossless plain text, RTF, printing.
#include <gtest/gtest.h>

#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>

#include "FindReplace.h"
#include "TextViewer.h"
#include "Rtf.h"
#include "TestApp.h"
#include "TestFiles.h"

namespace {

using namespace testfiles;

// Runs an external program to completion with no timeout and returns its standard output as UTF-8;
// if the program cannot start, the result is empty and the callers' checks fail.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(-1);
  return QString::fromUtf8(p.readAllStandardOutput());
}

class EditorTest : public AppFolderTest {
 protected:
  // Clears the modified mark after loading so each test starts from an unchanged document.
  void load(const QByteArray& bytes, const QString& name = "t.txt") {
    file = path(name);
    writeFile(file, bytes);
    ASSERT_TRUE(ed.LoadFromFile(file));
    ed.setModified(false);
  }
  QString selected() const { return ed.Memo1->textCursor().selectedText(); }
  int selStart() const { return ed.Memo1->textCursor().selectionStart(); }
  void find(const QString& what, bool wholeWord = false, bool matchCase = false) {
    ed.FindDialog1->setFindText(what);
    ed.FindDialog1->cb_WholeWord->setChecked(wholeWord);
    ed.FindDialog1->cb_MatchCase->setChecked(matchCase);
    ed.FindDialog1->bu_Find->click();
  }

  TF_Editform ed;
  QString file;
};

// In "One one phone\none ONE" the candidates start at 0, 4, 10 (inside "phone"), 14 and 18; whole
// word drops 10, and matching case drops 0 and 18.
TEST_F(EditorTest, FindAndFindNext) {
  load("One one phone\none ONE");
  struct Case {
    bool wholeWord, matchCase;
    QList<int> starts;  // successive matches from the start
  } cases[] = {
      {false, false, {0, 4, 10, 14, 18}},
      {true, false, {0, 4, 14, 18}},
      {false, true, {4, 10, 14}},
      {true, true, {4, 14}},
  };
  for (const Case& c : cases) {
    // Each pass must start at position 0, which is checked right after opening the dialog.
    ed.Search1Click();
    EXPECT_EQ(selStart(), 0);
    EXPECT_TRUE(ed.FindDialog1->isVisible());
    QList<int> starts;
    // The options hold for the dialog's search only: set them each time.
    for (int i = 0; i < 6; ++i) {
      prompts.records.clear();
      find("one", c.wholeWord, c.matchCase);
      if (!prompts.records.empty()) break;
      starts << selStart();
      EXPECT_EQ(selected().toLower(), "one");
    }
    EXPECT_EQ(starts, c.starts) << c.wholeWord << c.matchCase;
    EXPECT_EQ(prompts.messages(), QStringList({"Text not found."}));
  }
  // Find Next resets the options: F3 after a whole-word search is a plain one.
  ed.Search1Click();
  find("one", true, true);
  EXPECT_EQ(selStart(), 4);
  EXPECT_FALSE(ed.FindDialog1->cb_MatchCase->isChecked());
  // From 4, a plain search finds "one" inside "phone" at 10, and the replace dialog shares the
  // search text.
  ed.RepeatLastFind1Click();
  EXPECT_EQ(selStart(), 10);
  EXPECT_EQ(ed.ReplaceDialog1->FindText(), "one");
}

// With the cursor after the only match, a forward search has nothing left.
TEST_F(EditorTest, FindNextAtTheEndReportsTextNotFound) {
  load("abc");
  QTextCursor c = ed.Memo1->textCursor();
  c.movePosition(QTextCursor::End);
  ed.Memo1->setTextCursor(c);
  ed.FindDialog1->setFindText("abc");
  ed.RepeatLastFind1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Text not found."}));
}

TEST_F(EditorTest, ReplaceAllReplacesEveryMatchWithoutAMessage) {
  load("cat dog cat\nbird cat");
  // The replace dialog hides its whole-word box; "CAT" finds each lower-case "cat", so matching
  // ignores case here.
  ed.Replace1Click();
  EXPECT_TRUE(ed.ReplaceDialog1->isVisible());
  EXPECT_FALSE(ed.ReplaceDialog1->cb_WholeWord->isVisibleTo(ed.ReplaceDialog1));
  ed.ReplaceDialog1->setFindText("CAT");
  ed.ReplaceDialog1->ed_Replace->setText("cow");
  ed.ReplaceDialog1->bu_ReplaceAll->click();
  EXPECT_EQ(ed.Memo1->toPlainText(), "cow dog cow\nbird cow");
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_TRUE(ed.Modified());
}

TEST_F(EditorTest, ReplaceOneAtATimeThenCannotFind) {
  load("a-x b-x");
  // A selection of 1 to 29 characters becomes the search text.
  QTextCursor c = ed.Memo1->textCursor();
  // Positions 1 to 3 of "a-x b-x" are "-x".
  c.setPosition(1);
  c.setPosition(3, QTextCursor::KeepAnchor);
  ed.Memo1->setTextCursor(c);
  ed.Replace1Click();
  EXPECT_EQ(ed.ReplaceDialog1->FindText(), "-x");
  ed.ReplaceDialog1->ed_Replace->setText("+y");
  ed.ReplaceDialog1->bu_Replace->click();  // replaces the selection, selects the next
  EXPECT_EQ(ed.Memo1->toPlainText(), "a+y b-x");
  // After the replace, the next "-x" starts at 5 in "a+y b-x".
  EXPECT_EQ(selStart(), 5);
  ed.ReplaceDialog1->bu_Replace->click();
  EXPECT_EQ(ed.Memo1->toPlainText(), "a+y b+y");
  // The second replace changes the last match, and the search that follows it fails.
  EXPECT_EQ(prompts.messages(), QStringList({"Cannot find \"-x\"."}));
}

TEST_F(EditorTest, ReplaceDialogFindHandsItsTextToFind) {
  load("x y x");
  ed.Replace1Click();
  ed.ReplaceDialog1->setFindText("y");
  ed.ReplaceDialog1->bu_Find->click();
  // The replace dialog closes and the search runs as a find, landing on "y" at 2.
  EXPECT_FALSE(ed.ReplaceDialog1->isVisible());
  EXPECT_EQ(ed.FindDialog1->FindText(), "y");
  EXPECT_EQ(selStart(), 2);
}

TEST_F(EditorTest, ModifiedMarkAndCaptions) {
  EXPECT_EQ(ed.windowTitle(), "Noname - Tovrik");
  load("abc");
  EXPECT_FALSE(ed.Modified());
  ed.Memo1->textCursor().insertText("z");
  EXPECT_TRUE(ed.Modified());
  ed.FileNew();
  EXPECT_EQ(ed.windowTitle(), "- Noname");
  EXPECT_TRUE(ed.Modified());
  EXPECT_TRUE(ed.OpenFileName.isEmpty());
}

// Plain text comes back byte for byte: UTF-8 with a byte order mark, CR LF
// line ends, tabs, a non-breaking space, no newline at the end.
TEST_F(EditorTest, PlainTextRoundTripsByteForByte) {
  // The first literal is split before "Brot" so the hex escape in front of it stops at two digits;
  // the empty case must also save as an empty file.
  const QByteArray cases[] = {
      QByteArray("\xEF\xBB\xBFK\xC3\xA4se\tund\xC2\xA0"
                 "Brot\r\n\r\nZeile 3\r\n\xE2\x82\xAC end"),
      QByteArray("plain\nlines\n\n"),
      QByteArray(""),
  };
  for (const QByteArray& bytes : cases) {
    load(bytes);
    // An edit and its undo.
    QTextCursor c = ed.Memo1->textCursor();
    c.movePosition(QTextCursor::End);
    ed.Memo1->setTextCursor(c);
    ed.Memo1->textCursor().insertText("more");
    ed.Memo1->undo();
    ASSERT_TRUE(ed.SaveToFile(path("out.txt")));
    EXPECT_EQ(readFile(path("out.txt")), bytes);
    // An edit undone by hand.
    ed.Memo1->textCursor().insertText("Q");
    ed.Memo1->textCursor().deletePreviousChar();
    ASSERT_TRUE(ed.SaveToFile(path("out.txt")));
    EXPECT_EQ(readFile(path("out.txt")), bytes);
    // Every case must still be recognised as plain text after the edits.
    EXPECT_EQ(ed.Format().kind, TextFormat::Plain);
  }
}

TEST_F(EditorTest, BinaryFileIsReadOnlyWithANotice) {
  // The length 20 is given because the bytes contain NULs, which would end a string read up to the
  // first NUL; splitting "\x7f" from the rest stops the hex escape from taking the letters after
  // it.
  load(QByteArray("\x7f"
                  "ELF\x02\x01\x01\0\0\0\0binary\0\x01\x02",
                  20),
       "prog");
  EXPECT_TRUE(ed.Memo1->isReadOnly());
  EXPECT_EQ(ed.Format().kind, TextFormat::Binary);
  EXPECT_EQ(prompts.messages(), QStringList({"This file is not text; it is shown read-only and cannot be saved."}));
  EXPECT_FALSE(ed.SaveToFile(path("copy")));
  EXPECT_FALSE(QFileInfo::exists(path("copy")));
}

TEST_F(EditorTest, ClosingAfterAChangeSavesAndAsks) {
  load("abc");
  // With ViewState 1 and a ClosingSavePath, closing a changed text asks the question; answering No
  // resets ViewState to 0 and writes nothing.
  ed.ViewState = 1;
  ed.ClosingSavePath = path("saved.txt");
  ed.Memo1->textCursor().insertText("x");
  prompts.answerButton(tovrik::BtnNo);
  ed.close();
  EXPECT_EQ(prompts.messages(), QStringList({"Update zipfile?"}));
  EXPECT_EQ(ed.ViewState, 0);
  EXPECT_FALSE(QFileInfo::exists(path("saved.txt")));
}

TEST_F(EditorTest, OpenAnotherFileThenYesSavesItsContent) {
  load("member text");
  writeFile(path("other.txt"), "other content\n");
  ed.ViewState = 1;
  ed.ClosingSavePath = path("saved.txt");
  // Answers are used in order: the file list answers FileOpen's dialog, and Yes answers the
  // question on close.
  prompts.answerFiles({path("other.txt")}).answerButton(tovrik::BtnYes);
  ed.FileOpen();
  EXPECT_EQ(ed.windowTitle(), "- other.txt");
  EXPECT_EQ(prompts.records[0].request.filter, "Text Filer (*.TXT)|*.TXT");
  ed.close();
  // Yes sets ViewState to 2 and SavedPath and writes the text now shown, which is the other
  // file's, not the one loaded first.
  EXPECT_EQ(ed.ViewState, 2);
  EXPECT_EQ(ed.SavedPath, path("saved.txt"));
  EXPECT_EQ(readFile(path("saved.txt")), "other content\n");
}

TEST_F(EditorTest, RichTextIsReadFormattedAndWrittenBackAsRtf) {
  const QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;}"
      "\\pard Plain {\\b bold} {\\i italic} {\\ul under}\\par"
      "{\\fs40 big} {\\cf1 red} caf\\'e9 \\u8364? sign {\\*\\generator hidden}\\par}";
  load(rtf, "doc.rtf");
  EXPECT_EQ(ed.Format().kind, TextFormat::Rich);
  QTextDocument* doc = ed.Memo1->document();
  EXPECT_EQ(doc->toPlainText().toStdString(), "Plain bold italic under\nbig red caf\xC3\xA9 \xE2\x82\xAC sign \n");
  auto formatOf = [&](const QString& word) {
    QTextCursor c = doc->find(word);
    EXPECT_FALSE(c.isNull()) << word.toStdString();
    return c.charFormat();
  };
  EXPECT_EQ(formatOf("bold").fontWeight(), QFont::Bold);
  EXPECT_TRUE(formatOf("italic").fontItalic());
  EXPECT_TRUE(formatOf("under").fontUnderline());
  EXPECT_EQ(formatOf("big").fontPointSize(), 20.0);
  EXPECT_EQ(formatOf("red").foreground().color(), QColor(255, 0, 0));
  EXPECT_NE(formatOf("Plain").fontWeight(), QFont::Bold);

  ASSERT_TRUE(ed.SaveToFile(path("out.rtf")));
  const QByteArray written = readFile(path("out.rtf"));
  EXPECT_TRUE(written.startsWith("{\\rtf1"));
  // Another RTF reader sees the same text.
  const QString text = run("unrtf", {"--text", path("out.rtf")});
  EXPECT_TRUE(text.contains("Plain bold italic under")) << text.toStdString();
  EXPECT_TRUE(text.contains("big red caf")) << text.toStdString();
  const QString html = run("unrtf", {"--html", path("out.rtf")});
  EXPECT_TRUE(html.contains("<b>bold</b>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<i>italic</i>")) << html.toStdString();
  EXPECT_TRUE(html.contains("caf&eacute; &euro; sign")) << html.toStdString();
  // And reading our own output gives the same formats back.
  TF_Editform again;
  ASSERT_TRUE(again.LoadFromFile(path("out.rtf")));
  EXPECT_EQ(again.Memo1->document()->toPlainText(), doc->toPlainText());
  QTextCursor c = again.Memo1->document()->find("red");
  EXPECT_EQ(c.charFormat().foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(again.Memo1->document()->find("big").charFormat().fontPointSize(), 20.0);
}

TEST_F(EditorTest, PrintsOneTextLinePerPrintedLineWithPageBreaks) {
  QByteArray text;
  // 150 lines are meant to need more than one page, which pages >= 2 checks.
  for (int i = 1; i <= 150; ++i) text += "line " + QByteArray::number(i) + "\tend\n";
  load(text);
  // PDF output needs no printer device and gives a file whose text can be extracted again.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path("out.pdf"));
  ed.PrintText(printer);
  const QString pdfText = run("pdftotext", {"-layout", path("out.pdf"), "-"});
  const QStringList lines = pdfText.split('\n', Qt::SkipEmptyParts);
  QStringList printed;
  for (const QString& l : lines)
    if (l.trimmed().startsWith("line")) printed << l.simplified();
  ASSERT_EQ(printed.size(), 150) << pdfText.toStdString();
  EXPECT_EQ(printed.first(), "line 1 end");
  EXPECT_EQ(printed.last(), "line 150 end");
  const QString info = run("pdfinfo", {path("out.pdf")});
  // Takes the number after "Pages:" up to the end of that line; toInt gives 0 if it is missing.
  const int pages = info.section("Pages:", 1).trimmed().section('\n', 0, 0).toInt();
  EXPECT_GE(pages, 2);
  // The text extractor ends each page with a form feed, so their count must equal the page count.
  EXPECT_EQ(pdfText.count('\f'), pages);
}

}  // namespace
