// Plain text in the encodings found in the wild, through the text viewer on
// its own and through View with the put-back into the archive: opened and
// closed unchanged it stays byte for byte, one edited character changes
// just its own bytes, and a character the encoding has no code for is
// refused before anything is written.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "CommandFixture.h"
#include "TextViewer.h"
#include "SortGrid.h"
#include "TestApp.h"
#include "TextEncoding.h"
#include "TestFiles.h"

using tovrik::BtnYes;

namespace {

using namespace testfiles;

// The bytes of text in an encoding, made by the system's iconv program.
QByteArray iconvBytes(const QString& text, const char* encoding) {
  // Pipes the UTF-8 text through iconv and fails the current test if it exits non-zero; callers
  // prepend the case's byte order mark themselves.
  QProcess p;
  p.start("iconv", {"-f", "UTF-8", "-t", encoding});
  p.write(text.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(-1);
  EXPECT_EQ(p.exitCode(), 0) << encoding;
  return p.readAllStandardOutput();
}
QByteArray memberContent(const QString& archive, const QString& member) {
  // unzip -p writes the member's stored content to standard output, which is returned as the bytes
  // the archive holds.
  QProcess unzip;
  unzip.start("unzip", {"-p", archive, member});
  unzip.waitForFinished();
  return unzip.readAllStandardOutput();
}

// One text file: how it is written, what the viewer shows and how it is
// recognised, and one character to replace by another that the encoding has.
struct EncodingCase {
  const char* label;
  const char* encoding;  // for iconv
  QByteArray bom;
  QString text;  // with its own line ends
  // The name DetectTextEncoding must report; for CP1252 and CP1251 it differs from the iconv name.
  QString detected;
  QString was, now;  // the edit: the first `was` becomes `now`
};

const QString kWestern = QStringLiteral(
    "Price: 10 \u20AC for the caf\u00E9, na\u00EFve r\u00E9sum\u00E9 \u2014 \u201Cquoted\u201D text.\r\n"
    "Second line\r\n");
const QString kRussian = QStringLiteral(
    "\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u042D\u0442\u043E "
    "\u043E\u0431\u044B\u0447\u043D\u044B\u0439 \u0442\u0435\u043A\u0441\u0442 \u043D\u0430 "
    "\u0440\u0443\u0441\u0441\u043A\u043E\u043C \u044F\u0437\u044B\u043A\u0435.\n"
    "\u0412\u0442\u043E\u0440\u0430\u044F \u0441\u0442\u0440\u043E\u043A\u0430.\n");
const QString kCzech = QStringLiteral(
    "\u0160\u0165astn\u00FD \u017E\u00E1k \u0161el ze \u0161koly. Je\u0161t\u011B \u017Ee "
    "m\u00E1me \u010Das na \u010Dten\u00ED kn\u00ED\u017Eek a \u010Dasopis\u016F, "
    "\u0159ekl Ji\u0159\u00ED.\n");

// Each edit replaces a character by one of the same encoded width, so the edited file keeps its
// size; the UTF-16 BE text holds a character outside the BMP, stored as a surrogate pair.
const EncodingCase kCases[] = {
    {"UTF-8",
     "UTF-8",
     {},
     QStringLiteral("Gr\u00FC\u00DFe \u2713 \u65E5\u672C\nline two\n"),
     "UTF-8",
     "\u00FC",
     "\u00F6"},
    {"UTF-8 with BOM", "UTF-8", "\xEF\xBB\xBF", QStringLiteral("K\u00E4se\r\nBrot\r\n\u20AC end"), "UTF-8", "\u00E4",
     "\u00E5"},
    {"UTF-16 LE", "UTF-16LE", "\xFF\xFE", QStringLiteral("Hello, W\u00F6rld \u20AC\r\nline 2\r\n"), "UTF-16LE",
     "\u00F6", "\u00FC"},
    {"UTF-16 BE", "UTF-16BE", "\xFE\xFF", QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600\nmir\n"),
     "UTF-16BE", "\u0440", "\u0436"},
    {"CP1252", "CP1252", {}, kWestern, "WINDOWS-1252", "\u20AC", "\u00A3"},
    {"CP1251", "CP1251", {}, kRussian, "WINDOWS-1251", "\u043C", "\u0416"},
    {"ISO-8859-2", "ISO-8859-2", {}, kCzech, "ISO-8859-2", "\u017E", "\u0159"},
};

// A case's file: its mark, if any, then the body in its encoding.
QByteArray fileBytes(const EncodingCase& c) { return c.bom + iconvBytes(c.text, c.encoding); }
QString shownText(const QString& text) {
  QString s = text;
  // The viewer shows every CR LF as a single "\n"; lone CRs are left for callers.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}
// The file after the edit, made the same way as the file itself.
QByteArray editedBytes(const EncodingCase& c) {
  QString t = c.text;
  // Replaces only the first occurrence, matching replaceFirst, which searches from the document
  // start.
  t.replace(t.indexOf(c.was), c.was.size(), c.now);
  return c.bom + iconvBytes(t, c.encoding);
}
// Replaces the first `was` in the viewer's text by `now`, as typing would.
void replaceFirst(TF_Editform& ed, const QString& was, const QString& now) {
  // The search is case-sensitive, so the first exact `was` is found as in editedBytes; insertText
  // on the selection then replaces it.
  QTextCursor c = ed.Memo1->document()->find(was, 0, QTextDocument::FindCaseSensitively);
  ASSERT_FALSE(c.isNull());
  ed.Memo1->setTextCursor(c);
  ed.Memo1->textCursor().insertText(now);
}
// How many bytes differ between a and b (of the same length).
int bytesDiffering(const QByteArray& a, const QByteArray& b) {
  int n = 0;
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  // Unequal lengths add their difference: "ab" against "xbc" gives 1 + 1 = 2.
  return n + int(std::abs(a.size() - b.size()));
}

TEST(TextEncodingTest, DetectsEachEncodingAndDecodesItsText) {
  for (const EncodingCase& c : kCases) {
    const QByteArray bytes = fileBytes(c);
    const std::optional<TextEncoding> enc = DetectTextEncoding(bytes);
    ASSERT_TRUE(enc) << c.label;
    EXPECT_EQ(enc->name, c.detected) << c.label;
    EXPECT_EQ(enc->bom, c.bom) << c.label;
    // DecodeText keeps the file's line ends, unlike the viewer, and EncodeText must give back the
    // exact bytes, mark included.
    EXPECT_EQ(DecodeText(bytes, *enc), c.text) << c.label;
    EXPECT_EQ(EncodeText(c.text, *enc).bytes, bytes) << c.label;
  }
}

TEST(TextEncodingTest, NulMeansBinaryOnlyWithoutAUtf16Mark) {
  // Splitting a literal before "caf" stops the hex escape from swallowing the letters that follow,
  // which are hex digits.
  struct Case {
    const char* label;
    QByteArray bytes;
    bool text;
  } cases[] = {
      {"NUL without a mark", QByteArray("ab\0cd", 5), false},
      {"UTF-16 LE with mark", QByteArray("\xFF\xFEH\0i\0\n\0", 8), true},
      {"UTF-16 BE with mark", QByteArray("\xFE\xFF\0H\0i", 6), true},
      {"UTF-16 with mark, odd length", QByteArray("\xFF\xFEH\0i", 5), false},
      {"UTF-16 with mark, a NUL character", QByteArray("\xFF\xFEH\0\0\0i\0", 8), false},
      {"UTF-16 with mark, a lone surrogate", QByteArray("\xFF\xFEH\0\x00\xD8i\0", 8), false},
      {"UTF-8 mark, not UTF-8 after it",
       QByteArray("\xEF\xBB\xBF"
                  "caf\xE9"),
       false},
      {"ELF",
       QByteArray("\x7f"
                  "ELF\x02\x01\x01\0\0\0\0binary\0\x01\x02",
                  20),
       false},
      {"control characters",
       QByteArray("a\x01\x02\x03\x04"
                  "b"),
       false},
      {"empty", QByteArray(), true},
  };
  // An empty input counts as text; NUL bytes pass only as UTF-16 after a mark, with even length,
  // no NUL character and no lone surrogate.
  for (const Case& c : cases) EXPECT_EQ(DetectTextEncoding(c.bytes).has_value(), c.text) << c.label;
}

TEST(TextEncodingTest, EightBitTextFallsBackToACodePageThatHoldsEveryByte) {
  // Too little for a guess; 0x81 is not defined in Windows-1252.
  const std::optional<TextEncoding> latin = DetectTextEncoding("x\x81y\xE9");
  ASSERT_TRUE(latin);
  // Every byte decodes to one character, so 4 bytes give 4, and encoding them back gives the same
  // bytes.
  EXPECT_EQ(DecodeText("x\x81y\xE9", *latin).value_or(QString()).size(), 4);
  EXPECT_EQ(EncodeText(*DecodeText("x\x81y\xE9", *latin), *latin).bytes, QByteArray("x\x81y\xE9"));
  EXPECT_EQ(FallbackCodePage(), "WINDOWS-1252");  // the tests run in a UTF-8 locale
}

TEST(TextEncodingTest, EncodeNamesTheFirstCharacterTheEncodingLacks) {
  const TextEncoding cp1252{"WINDOWS-1252", {}};
  // é exists in Windows-1252, so the first missing character is the one after the space, and
  // nothing is encoded at all.
  const EncodedText e = EncodeText(QStringLiteral("caf\u00E9 \u0416\u0417"), cp1252);
  EXPECT_FALSE(e.ok);
  EXPECT_TRUE(e.bytes.isEmpty());
  EXPECT_EQ(e.unencodable, U'\u0416');
  // A character outside the BMP is reported as one code point, not as half of a surrogate pair;
  // UTF-16 can hold it.
  const EncodedText astral = EncodeText(QStringLiteral("a\U0001F600"), TextEncoding{"ISO-8859-2", {}});
  EXPECT_FALSE(astral.ok);
  EXPECT_EQ(astral.unencodable, U'\U0001F600');
  EXPECT_TRUE(EncodeText(QStringLiteral("\U0001F600"), TextEncoding{"UTF-16LE", "\xFF\xFE"}).ok);
}

TEST(TextEncodingTest, LineEndsComeBackWhereTheLinesStayed) {
  struct Case {
    const char* label;
    QString original;  // with its line ends
    QString edited;    // the shown text ("\n") after an edit
    QString expected;
  } cases[] = {
      {"unchanged, mixed", "a\r\nb\nc\rd", "a\nb\nc\nd", "a\r\nb\nc\rd"},
      {"unchanged, no final end", "a\r\nb", "a\nb", "a\r\nb"},
      {"unchanged, empty lines", "\r\n\r\n\n", "\n\n\n", "\r\n\r\n\n"},
      {"a changed line keeps its end", "a\r\nb\nc\rd", "a\nB\nc\nd", "a\r\nB\nc\rd"},
      {"a new line takes the commonest end", "a\r\nb\r\nc\n", "a\nb\nnew\nc\n", "a\r\nb\r\nnew\r\nc\n"},
      {"a line after the last", "a\r\nb", "a\nb\nc", "a\r\nb\r\nc"},
      {"a removed line", "a\rb\nc\r", "a\nc\n", "a\rc\r"},
      {"a new text", "", "x\ny", "x\ny"},
  };
  for (const Case& c : cases) {
    LineEnds ends;
    const QString shown = SplitLineEnds(c.original, &ends);
    // The shown text has every CR LF, LF and lone CR as "\n".
    EXPECT_EQ(shown, shownText(c.original).replace('\r', '\n')) << c.label;
    // Kept lines get their old ends, and a new line takes the commonest end, CR LF in
    // "a\r\nb\r\nc\n" by two to one; in "a removed line", b goes with its LF while c keeps its CR;
    // an empty original gives plain "\n" and no final end.
    EXPECT_EQ(JoinLineEnds(c.edited, ends), c.expected) << c.label;
  }
}

class TextEncodingWindowTest : public AppFolderTest {};

// Through the viewer window: loaded as editable text showing the right
// characters, saved unchanged byte for byte, saved after one edited
// character with only that character's bytes changed.
TEST_F(TextEncodingWindowTest, EachEncodingRoundTripsAndTakesOneEdit) {
  for (const EncodingCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const QByteArray bytes = fileBytes(c);
    const QString file = path("in.txt");
    writeFile(file, bytes);
    // Clears messages from earlier cases, so that loading can be checked to raise none.
    prompts.records.clear();
    TF_Editform ed;
    ASSERT_TRUE(ed.LoadFromFile(file));
    ed.setModified(false);
    EXPECT_TRUE(prompts.records.empty()) << prompts.messages().join('|').toStdString();
    EXPECT_FALSE(ed.Memo1->isReadOnly());
    EXPECT_EQ(ed.Memo1->toPlainText(), shownText(c.text));
    ASSERT_TRUE(ed.SaveToFile(path("same.txt")));
    EXPECT_EQ(readFile(path("same.txt")), bytes);

    replaceFirst(ed, c.was, c.now);
    ASSERT_TRUE(ed.SaveToFile(path("edited.txt")));
    const QByteArray edited = readFile(path("edited.txt"));
    EXPECT_EQ(edited, editedBytes(c));
    EXPECT_EQ(edited.size(), bytes.size());
    // One edited character changes one byte in a single-byte code page and may change two where
    // its code spans two bytes, as in UTF-16.
    EXPECT_LE(bytesDiffering(edited, bytes), 2);
    EXPECT_GE(bytesDiffering(edited, bytes), 1);
  }
}

TEST_F(TextEncodingWindowTest, MixedLineEndsStayWhereTheyWere) {
  const QByteArray bytes = "one\r\ntwo\nthree\rfour\r\nfive";
  writeFile(path("m.txt"), bytes);
  TF_Editform ed;
  ASSERT_TRUE(ed.LoadFromFile(path("m.txt")));
  // The viewer shows "\n" for all three kinds of end in the file.
  EXPECT_EQ(ed.Memo1->toPlainText(), "one\ntwo\nthree\nfour\nfive");
  replaceFirst(ed, "w", "W");
  ASSERT_TRUE(ed.SaveToFile(path("out.txt")));
  EXPECT_EQ(readFile(path("out.txt")), "one\r\ntWo\nthree\rfour\r\nfive");
  // A new line after the last takes the commonest end, CR LF.
  QTextCursor c = ed.Memo1->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText("\nsix");
  ASSERT_TRUE(ed.SaveToFile(path("out.txt")));
  // CR LF ends two lines and LF and CR one each, so the new line gets CR LF, and "five", which had
  // no end, gets it before "six".
  EXPECT_EQ(readFile(path("out.txt")), "one\r\ntWo\nthree\rfour\r\nfive\r\nsix");
}

TEST_F(TextEncodingWindowTest, ACharacterTheEncodingLacksIsRefusedBeforeWriting) {
  const QByteArray bytes = iconvBytes(kWestern, "CP1252");
  writeFile(path("w.txt"), bytes);
  writeFile(path("old.txt"), "old content");
  TF_Editform ed;
  ASSERT_TRUE(ed.LoadFromFile(path("w.txt")));
  ed.setModified(false);
  // Ж has no code in Windows-1252, so saving must fail.
  replaceFirst(ed, QStringLiteral("caf"), QStringLiteral("\u0416"));
  EXPECT_FALSE(ed.SaveToFile(path("old.txt")));
  EXPECT_EQ(prompts.messages(),
            QStringList({QStringLiteral("The text cannot be saved in its encoding WINDOWS-1252: it has no code for the "
                                        "character \"\u0416\" (U+0416). Nothing was written.")}));
  // The target keeps its old content, so nothing was written to it.
  EXPECT_EQ(readFile(path("old.txt")), "old content");
  // Closing after a View: the same refusal, no question, nothing left behind.
  prompts.records.clear();
  ed.ViewState = 1;
  ed.ClosingSavePath = path("saved.txt");
  // Closing with ViewState 1 reports the same refusal instead of the "Update zipfile?" question
  // and resets ViewState to 0.
  ed.close();
  EXPECT_EQ(prompts.messages().size(), 1);
  EXPECT_TRUE(prompts.messages().value(0).startsWith("The text cannot be saved in its encoding"));
  EXPECT_EQ(ed.ViewState, 0);
  EXPECT_FALSE(QFileInfo::exists(path("saved.txt")));
}

TEST_F(TextEncodingWindowTest, FileDialogsStartInTheHomeFolderWithoutAnArchive) {
  TF_Editform ed;
  // Two Cancel answers are queued, one for each file dialog that follows.
  prompts.answerCancel().answerCancel();
  ed.FileOpen();
  ed.FileSaveAs();
  ASSERT_EQ(prompts.records.size(), 2u);
  EXPECT_EQ(prompts.records[0].request.initialFolder, QDir::homePath());
  EXPECT_EQ(prompts.records[1].request.initialFolder, QDir::homePath());
}

class TextEncodingViewTest : public CommandTest {
 protected:
  // Points the temporary folder at the test folder's "tmp" and selects the built-in viewer option,
  // so View opens the text viewer that the modal hooks below catch as a dialog.
  void SetUp() override {
    CommandTest::SetUp();
    QDir().mkpath(path("tmp"));
    settings->ed_Temp->setText(path("tmp"));
    settings->rb_BuiltIn->setChecked(true);
  }
  void openAndSelect(const QString& archive, const QString& member) {
    open(archive);
    // Row 0 is the header, and rows whose entryIndexOfRow is negative are skipped; SelectGridRows
    // takes zero-based data rows, hence row - 1.
    for (int row = 1; row < form->StringGrid1->RowCount(); ++row) {
      const int i = form->entryIndexOfRow(row);
      if (i >= 0 && form->ZipEngine1->DirEntries()[size_t(i)].Name == member) {
        form->SelectGridRows(row - 1, row - 1);
        return;
      }
    }
    FAIL() << "no row for " << member.toStdString();
  }
};

// View and put back: closing unchanged asks nothing and leaves the archive
// as it was; one edited character and Yes store the member with just that
// character changed.
TEST_F(TextEncodingViewTest, EachEncodingGoesBackIntoTheArchiveInItsEncoding) {
  for (const EncodingCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const QByteArray bytes = fileBytes(c);
    // The archive name comes from the case's index in kCases, giving each case its own file.
    const QString zip = makeArchive(QStringLiteral("%1.zip").arg(&c - kCases), {{"docs/t.txt", bytes}});
    const QByteArray before = readFile(zip);
    openAndSelect(zip, "docs/t.txt");
    prompts.records.clear();
    QString shown;
    // Runs when View shows the viewer dialog; closing it unchanged must raise no message and leave
    // the archive bytes as they were.
    modal.on<QDialog>([&](QDialog* d) {
      auto* ed = qobject_cast<TF_Editform*>(d);
      ASSERT_NE(ed, nullptr);
      shown = ed->Memo1->toPlainText();
      d->close();
    });
    form->Viewfile1Click();
    EXPECT_EQ(shown, shownText(c.text));
    EXPECT_TRUE(prompts.records.empty()) << prompts.messages().join('|').toStdString();
    EXPECT_EQ(readFile(zip), before);

    // The Yes is queued before View so that it answers the "Update zipfile?" question raised on
    // closing the edited viewer.
    prompts.answerButton(BtnYes);
    modal.on<QDialog>([&](QDialog* d) {
      auto* ed = qobject_cast<TF_Editform*>(d);
      ASSERT_NE(ed, nullptr);
      replaceFirst(*ed, c.was, c.now);
      d->close();
    });
    form->Viewfile1Click();
    EXPECT_EQ(prompts.messages(), QStringList({"Update zipfile?"}));
    // The stored member must be the edited file in its own encoding, with its mark and line ends
    // kept.
    EXPECT_EQ(memberContent(zip, "docs/t.txt"), editedBytes(c));
  }
}

TEST_F(TextEncodingViewTest, ARefusedCharacterLeavesTheMemberAsItWas) {
  const QByteArray bytes = iconvBytes(kRussian, "CP1251");
  const QString zip = makeArchive("r.zip", {{"r.txt", bytes}});
  const QByteArray before = readFile(zip);
  openAndSelect(zip, "r.txt");
  prompts.records.clear();
  modal.on<QDialog>([&](QDialog* d) {
    auto* ed = qobject_cast<TF_Editform*>(d);
    ASSERT_NE(ed, nullptr);
    // The euro sign is in Windows-1251, so é is the first character reported.
    replaceFirst(*ed, QStringLiteral("\u043C"), QStringLiteral("\u20AC\u00E9"));  // é is not in Windows-1251
    d->close();
  });
  form->Viewfile1Click();
  EXPECT_EQ(prompts.messages(),
            QStringList({QStringLiteral("The text cannot be saved in its encoding WINDOWS-1251: it has no code for the "
                                        "character \"\u00E9\" (U+00E9). Nothing was written.")}));
  // ViewerState 0 and the unchanged archive show that nothing was stored.
  EXPECT_EQ(form->ViewerState, 0);
  EXPECT_EQ(readFile(zip), before);
}

TEST_F(TextEncodingViewTest, FileDialogsStartInTheArchivesFolder) {
  QDir().mkpath(path("archives"));
  const QString zip = makeArchive("archives/a.zip", {{"a.txt", "text\n"}});
  openAndSelect(zip, "a.txt");
  prompts.records.clear();
  prompts.answerCancel().answerCancel();
  modal.on<QDialog>([&](QDialog* d) {
    auto* ed = qobject_cast<TF_Editform*>(d);
    ASSERT_NE(ed, nullptr);
    ed->FileOpen();
    ed->FileSaveAs();
    d->close();
  });
  form->Viewfile1Click();
  ASSERT_EQ(prompts.records.size(), 2u);
  // The archive sits in "archives", and both dialogs start there instead of in the home folder.
  EXPECT_EQ(prompts.records[0].request.initialFolder, path("archives"));
  EXPECT_EQ(prompts.records[1].request.initialFolder, path("archives"));
}

}  // namespace
