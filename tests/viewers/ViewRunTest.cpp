// View, Run and Install on real archives made at test time, with scripted
// answers and the modal windows driven through the main window's hook.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include "AdvImage.h"
#include "CommandFixture.h"
#include "ExtractedMember.h"
#include "Pictures.h"
#include "PrivateFolder.h"
#include "TextViewer.h"
#include "Shell.h"
#include "SortGrid.h"
#include "FileToInstallWindow.h"
#include "InstallWindow.h"
#include "ImageViewer.h"

#include <sys/stat.h>
#include <unistd.h>
#include "TestFiles.h"

using tovrik::BtnNo;
using tovrik::BtnYes;
using tovrik::PromptKind;

namespace {

using testfiles::readFile;
// The file, executable by its owner when asked.
void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
  // Passes the content through unchanged; the execute request only adds the owner's bit to
  // whatever permissions the file already has, so callers that need a plain 0644 file reset the
  // permissions themselves afterwards.
  testfiles::writeFile(path, content);
  if (executable) QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}
// Reads one member's bytes with "unzip -p", which writes the member to standard output; only
// standard output is kept, so unzip's own messages never mix into the returned bytes.
QByteArray memberContent(const QString& archive, const QString& member) {
  QProcess unzip;
  unzip.start("unzip", {"-p", archive, member});
  unzip.waitForFinished();
  return unzip.readAllStandardOutput();
}
// Renames a member in place (local and central header): the name zip was
// given, of the same length, becomes the hostile one.
void renameMember(const QString& archive, const QByteArray& from, const QByteArray& to) {
  // The lengths must match because the bytes are replaced in place: a longer or shorter name would
  // shift every offset the zip headers record after it.
  ASSERT_EQ(from.size(), to.size());
  QByteArray data = readFile(archive);
  // Exactly two hits are expected, one in the local header and one in the central directory; any
  // other count means the name also occurs elsewhere, and the blanket replace below would touch
  // that too.
  ASSERT_EQ(data.count(from), 2);
  // QByteArray::replace changes every occurrence, so both headers get the new name in one call.
  data.replace(from, to);
  QFile f(archive);
  // Truncate makes the rewritten bytes the whole file; an ASSERT failing in this void helper only
  // returns from it, so the caller goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}
// Inserts at the end of the memo's current text, so the result is the old text followed by the
// new, e.g. "docs b\n" plus "edited\n" gives "docs b\nedited\n"; the cursor is set back on the
// memo so the widget itself carries the edit.
void typeAtEnd(TF_Editform* ed, const QString& text) {
  QTextCursor c = ed->Memo1->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  ed->Memo1->setTextCursor(c);
}

// Builds on CommandTest, whose form, settings, scripted prompts and modal hook every test here
// uses; each test gets its own temporary folder set as the program's TEMP setting, with the
// built-in text and graphic viewers chosen.
class ViewRunTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    temp = path("tmp");
    // The folder must exist before the program extracts into it; every test ends by checking that
    // tempEntries() is empty.
    QDir().mkpath(temp);
    settings->ed_Temp->setText(temp);
    // Built-in text and graphic viewers are the default, so no outside program starts unless a
    // test switches to an external one.
    settings->rb_BuiltIn->setChecked(true);
    settings->rb_BuiltGraphic->setChecked(true);
  }
  void TearDown() override {
    // Handlers installed by tests capture locals by reference; clearing the handler here keeps a
    // later test from calling into a lambda whose captures are gone.
    tovrik::setShellOpenHandler({});
    CommandTest::TearDown();
  }
  // Opens the archive and selects the rows of the named members.
  void openAndSelect(const QString& archive, const QStringList& members) {
    // Selection is one contiguous block from the first to the last matching row, so members listed
    // between them in the grid are selected too.
    open(archive);
    int top = -1, bottom = -1;
    // Row 0 is the header, so the scan starts at 1; rows whose entry index is negative name no
    // member and are skipped.
    for (int row = 1; row < form->StringGrid1->RowCount(); ++row) {
      const int i = form->entryIndexOfRow(row);
      if (i >= 0 && members.contains(form->ZipEngine1->DirEntries()[size_t(i)].Name)) {
        if (top < 0) top = row;
        bottom = row;
      }
    }
    // Fails the test when no row matched any of the names.
    ASSERT_GE(top, 1);
    // The arguments are one less than the grid rows: matches at grid rows 2 and 3 become
    // SelectGridRows(1, 2).
    form->SelectGridRows(top - 1, bottom - 1);
  }
  QStringList tempEntries() const {
    // Hidden entries are included, so a leftover dot-file still makes the cleanup checks fail.
    return QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QString temp;
};

// The dialog handler fails on any dialog other than an image viewer, so the text member in the
// mixed selection must open nothing.
TEST_F(ViewRunTest, TextAndTwoGifsShowTheImagesOnly) {
  const QString zip = makeArchive("mixed.zip",
                                  {{"a.txt", "text"}, {"b.gif", MakeGif(4, 3, 1)}, {"c.gif", MakeGif(5, 2, 1)}});
  openAndSelect(zip, {"a.txt", "b.gif", "c.gif"});
  QStringList shown;
  // The hook is called for each modal dialog the form runs, in the order they open.
  modal.on<QDialog>([&](QDialog* d) {
    auto* img = qobject_cast<TF_ShowImg*>(d);
    ASSERT_NE(img, nullptr) << "only image viewers open";
    EXPECT_FALSE(img->AdvImage1->Empty());
    // The window title is a path; only its file name is compared.
    shown << QFileInfo(img->windowTitle()).fileName();
  });
  form->Viewfile1Click();
  EXPECT_EQ(shown, QStringList({"b.gif", "c.gif"}));
  EXPECT_EQ(form->ImageList, QStringList({"b.gif", "c.gif"}));
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_TRUE(tempEntries().isEmpty());
}

// With the built-in graphic viewer, ".jpeg" is not taken as a picture: the member opens in the
// text editor, titled "- photo.jpeg", and the image list stays empty.
TEST_F(ViewRunTest, JpegExtensionIsTextForTheBuiltInImageViewer) {
  const QString zip = makeArchive("pic.zip", {{"photo.jpeg", "not looked at as a picture"}});
  openAndSelect(zip, {"photo.jpeg"});
  QString opened;
  modal.on<QDialog>([&](QDialog* d) {
    auto* ed = qobject_cast<TF_Editform*>(d);
    ASSERT_NE(ed, nullptr);
    opened = ed->windowTitle();
    EXPECT_EQ(ed->Memo1->toPlainText(), "not looked at as a picture");
  });
  form->Viewfile1Click();
  EXPECT_EQ(opened, "- photo.jpeg");
  EXPECT_TRUE(form->ImageList.isEmpty());
}

TEST_F(ViewRunTest, EditedMemberInAFolderGoesBackUnderItsFullName) {
  const QString zip = makeArchive("twins.zip",
                                  {{"a.txt", "top"}, {"docs/b.txt", "docs b\n"}, {"src/b.txt", "src b\n"}});
  openAndSelect(zip, {"docs/b.txt"});
  // Scripted answer for the single "Update zipfile?" question.
  prompts.answerButton(BtnYes);
  modal.on<QDialog>([&](QDialog* d) {
    auto* ed = qobject_cast<TF_Editform*>(d);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->Memo1->toPlainText(), "docs b\n");
    // Freshly loaded text must not count as modified; only the typing below does.
    EXPECT_FALSE(ed->Modified());
    typeAtEnd(ed, "edited\n");
    ed->close();
  });
  form->Viewfile1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Update zipfile?"}));
  // The state ends at 2 after Yes, against 0 after No and 1 when nothing changed in the tests that
  // follow.
  EXPECT_EQ(form->ViewerState, 2);
  QStringList names = memberNames();
  names.sort();
  EXPECT_EQ(names, QStringList({"a.txt", "docs/b.txt", "src/b.txt"}));
  EXPECT_EQ(memberContent(zip, "docs/b.txt"), "docs b\nedited\n");
  EXPECT_EQ(memberContent(zip, "src/b.txt"), "src b\n");
  // A plain-text member stays plain text.
  EXPECT_FALSE(memberContent(zip, "docs/b.txt").startsWith("{\\rtf"));
  EXPECT_EQ(form->ListedRowCount(), 3);
  EXPECT_TRUE(tempEntries().isEmpty());
  // Neither in the temporary folder nor in the program's folder may a bare b.txt be left from the
  // put-back.
  EXPECT_TRUE(QDir(dir.path()).entryList({"b.txt"}, QDir::Files).isEmpty()) << "nothing in the program folder";
}

// The whole file is compared byte for byte, so even a rewrite with equal content would fail.
TEST_F(ViewRunTest, NoAfterAnEditLeavesTheArchiveByteIdentical) {
  const QString zip = makeArchive("one.zip", {{"notes/n.txt", "keep me"}});
  const QByteArray before = readFile(zip);
  openAndSelect(zip, {"notes/n.txt"});
  prompts.answerButton(BtnNo);
  modal.on<QDialog>([&](QDialog* d) {
    auto* ed = qobject_cast<TF_Editform*>(d);
    typeAtEnd(ed, "x");
    ed->close();
  });
  form->Viewfile1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Update zipfile?"}));
  EXPECT_EQ(form->ViewerState, 0);
  // Answering No must leave every byte of the archive as it was before the member was opened.
  EXPECT_EQ(readFile(zip), before);
  EXPECT_TRUE(tempEntries().isEmpty());
}

TEST_F(ViewRunTest, ClosingWithoutChangesNeitherAsksNorUpdates) {
  const QString zip = makeArchive("one.zip", {{"n.txt", "keep me"}});
  const QByteArray before = readFile(zip);
  openAndSelect(zip, {"n.txt"});
  // The dialog is closed without typing, so no question may be asked.
  modal.on<QDialog>([&](QDialog* d) { d->close(); });
  form->Viewfile1Click();
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_EQ(form->ViewerState, 1);
  EXPECT_EQ(readFile(zip), before);
  EXPECT_TRUE(tempEntries().isEmpty());
}

// The member name holds a space and a leading dash; the script records its argument count, which
// is 1 only if the whole path arrived as a single argument.
TEST_F(ViewRunTest, ExternalEditorGetsTheNameAsOneArgumentAndYesPutsItBack) {
  const QString zip = makeArchive("ext.zip", {{"dir/-a b.txt", "before"}});
  const QString editor = path("editor.sh");
  // Writes into its first argument and records how many it got.
  writeFile(editor, "#!/bin/sh\nprintf changed > \"$1\"\necho $# > \"" + path("argc").toUtf8() + "\"\n", true);
  settings->rb_External->setChecked(true);
  settings->ed_Editor->setText(editor);
  openAndSelect(zip, {"dir/-a b.txt"});
  prompts.answerButton(BtnYes);
  form->Viewfile1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Update zip archive?"}));
  // echo writes the count followed by a newline, hence "1\n".
  EXPECT_EQ(readFile(path("argc")), "1\n");
  EXPECT_EQ(memberContent(zip, "dir/-a b.txt"), "changed");
  EXPECT_EQ(memberNames(), QStringList({"dir/-a b.txt"}));
  // An editor may hand the file to a running copy and return at once: the
  // copy stays until the program ends.
  EXPECT_EQ(tempEntries().size(), 1);
  // Frees the folders kept until exit; only after this may the temporary folder be empty.
  RemoveFoldersKeptUntilExit();
  EXPECT_TRUE(tempEntries().isEmpty());
}

// A path that does not exist gives the "Couldn't start" message with the path, and no extracted
// copy is left behind.
TEST_F(ViewRunTest, AnEditorThatCannotStartIsReported) {
  const QString zip = makeArchive("ext.zip", {{"a.txt", "x"}});
  settings->rb_External->setChecked(true);
  settings->ed_Editor->setText("/no/such/editor");
  openAndSelect(zip, {"a.txt"});
  form->Viewfile1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Couldn't start /no/such/editor"}));
  EXPECT_TRUE(tempEntries().isEmpty());
}

// An empty TEMP setting is warned about first, with the system temporary path and a trailing
// slash, and the member is still shown from there.
TEST_F(ViewRunTest, EmptyTempSettingWarnsAndUsesTheSystemFolder) {
  const QString zip = makeArchive("one.zip", {{"n.txt", "hello"}});
  settings->ed_Temp->setText(QString());
  openAndSelect(zip, {"n.txt"});
  QString text;
  modal.on<QDialog>([&](QDialog* d) { text = qobject_cast<TF_Editform*>(d)->Memo1->toPlainText(); });
  form->Viewfile1Click();
  ASSERT_FALSE(prompts.records.empty());
  EXPECT_EQ(prompts.records[0].text, "You havn't set TEMP Directory, using: " + QDir::tempPath() + "/");
  EXPECT_EQ(text, "hello");
}

// BMP is in the external formats list, so a.bmp goes to the external viewer, whose path does not
// exist.
TEST_F(ViewRunTest, MissingExternalGraphicViewer) {
  const QString zip = makeArchive("p.zip", {{"a.bmp", EncodeImage(3, 3, "BMP")}});
  settings->rb_ExtGraphic->setChecked(true);
  settings->ed_Graphic->setText("/no/such/viewer");
  settings->ed_Formats->setText("JPG;BMP;GIF");
  openAndSelect(zip, {"a.bmp"});
  form->Viewfile1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Can't find external graphic viewer!"}));
}

TEST_F(ViewRunTest, RunStartsAScriptMemberInItsOwnFolder) {
  const QString marker = path("marker");
  // The script writes its working folder into the marker, which shows where Run started it.
  const QString zip = makeArchive("run.zip", {{"tools/go.sh", "#!/bin/sh\npwd > \"" + marker.toUtf8() + "\"\n"}});
  openAndSelect(zip, {"tools/go.sh"});
  form->Executefile1Click();
  ASSERT_EQ(prompts.messages().size(), 1);
  // The first and only message is Run's warning, whose text is compared as the program shows it.
  EXPECT_TRUE(prompts.messages()[0].startsWith("Please note! If you try to run a setup/installation programit"));
  const QString ranIn = QString::fromUtf8(readFile(marker)).trimmed();
  // Compared with the canonical path of temp, so a link in temp's own path does not make the
  // prefix differ.
  EXPECT_TRUE(ranIn.startsWith(QFileInfo(temp).canonicalFilePath() + "/tovrik-")) << ranIn.toStdString();
  EXPECT_TRUE(tempEntries().isEmpty());
}

TEST_F(ViewRunTest, RunWarnsFirstEvenWithoutASelectedFile) {
  // An empty archive: its one grid row names no member.
  const QString zip = path("empty.zip");
  // Twenty-two bytes in all: the four given bytes followed by eighteen zeros.
  writeFile(zip, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
  open(zip);
  form->Executefile1Click();
  // The warning comes before the no-selection error, so Run warns whether or not a member is
  // selected.
  ASSERT_EQ(prompts.messages().size(), 2);
  EXPECT_TRUE(prompts.messages()[0].startsWith("Please note!"));
  EXPECT_EQ(prompts.messages()[1], "Error :No file selected");
}

TEST_F(ViewRunTest, RunHandsADocumentToTheDesktop) {
  const QString zip = makeArchive("doc.zip", {{"read me.pdf", "%PDF-1.4 not really"}});
  QStringList opened;
  bool existed = false;
  // Stands in for the desktop's open; it records each path and whether the file existed at that
  // moment.
  tovrik::setShellOpenHandler([&](const QString& t) {
    opened << t;
    existed = QFileInfo(t).isFile();
  });
  openAndSelect(zip, {"read me.pdf"});
  form->Executefile1Click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].endsWith("/read me.pdf"));
  // The member was extracted before it was handed over, not afterwards.
  EXPECT_TRUE(existed);
  // The document stays for the desktop's program until we end.
  EXPECT_TRUE(QFileInfo(opened[0]).isFile());
  RemoveFoldersKeptUntilExit();
  // Once the kept folders are removed, the document is gone as well.
  EXPECT_FALSE(QFileInfo(opened[0]).exists());
}

TEST_F(ViewRunTest, InstallChooserListsCandidatesInSettingOrderAndEscChoosesNothing) {
  // The archive lists setup.exe first, yet the chooser lists install.exe first, following the
  // install-names setting; readme.txt is not a candidate.
  const QString zip = makeArchive("two.zip", {{"setup.exe", "s"}, {"readme.txt", "r"}, {"install.exe", "i"}});
  open(zip);
  QStringList dialogs;
  QStringList rows;
  modal.on<QDialog>([&](QDialog* d) {
    dialogs << d->metaObject()->className();
    if (auto* ch = qobject_cast<TF_FileToInstall*>(d)) {
      for (int r = 0; r < ch->StringGrid1->RowCount(); ++r) rows << ch->StringGrid1->Cells(0, r);
      // Esc in the grid closes the chooser with no choice, so no install dialog follows.
      QTest::keyClick(ch->StringGrid1, Qt::Key_Escape);
    }
  });
  form->Install1Click();
  // Row 0 is the "Filename" header, followed by the candidates.
  EXPECT_EQ(rows, QStringList({"Filename", "install.exe", "setup.exe"}));
  EXPECT_EQ(dialogs, QStringList({"TF_FileToInstall"}));

  // Enter on the second row chooses it; Esc later still opens nothing.
  dialogs.clear();
  QString label;
  modal.on<QDialog>([&](QDialog* d) {
    dialogs << d->metaObject()->className();
    if (auto* ch = qobject_cast<TF_FileToInstall*>(d)) {
      // Selects row 2, which in the list above is setup.exe, before Enter confirms it.
      ch->StringGrid1->setSelection(GridRect{0, 2, 0, 2});
      QTest::keyClick(ch->StringGrid1, Qt::Key_Return);
    } else if (auto* in = qobject_cast<TF_Install*>(d)) {
      label = in->la_File->text();
    }
  });
  form->Install1Click();
  EXPECT_EQ(dialogs, QStringList({"TF_FileToInstall", "TF_Install"}));
  // The install dialog names the chosen file.
  EXPECT_EQ(label, "setup.exe");
  dialogs.clear();
  modal.on<QDialog>([&](QDialog* d) {
    dialogs << d->metaObject()->className();
    // Closing with the button also chooses nothing.
    if (auto* ch = qobject_cast<TF_FileToInstall*>(d)) ch->bu_Close->click();
  });
  form->Install1Click();
  EXPECT_EQ(dialogs, QStringList({"TF_FileToInstall"}));
  // None of the three rounds asks a question or shows a message.
  EXPECT_TRUE(prompts.records.empty());
}

TEST_F(ViewRunTest, NoSetupProgramInTheArchive) {
  open(makeArchive("none.zip", {{"a.txt", "a"}}));
  form->Install1Click();
  // An archive with no name from the install setting gives only this message.
  EXPECT_EQ(prompts.messages(), QStringList({"Couldn't find any file to install!"}));
}

TEST_F(ViewRunTest, InstallRunsTheSetupScriptInAFreshFolderAndRemovesOnlyThat) {
  const QString marker = path("installed");
  const QString zip = makeArchive("pkg.zip",
                                  {{"setup.sh", "ls > \"" + marker.toUtf8() + "\"\n"}, {"data/payload.bin", "p"}});
  // With setup.sh the only candidate here, no chooser opens; the handler below asserts that only
  // the install dialog appears.
  settings->ed_Install->setText("install.exe;setup.sh;");
  const QString chosen = path("chosen");
  // The chosen folder already holds a foreign file and a decoy setup.sh that would create
  // wrong-setup-ran if it were the one started.
  writeFile(chosen + "/someone-elses.txt", "mine");
  writeFile(chosen + "/setup.sh", "touch \"" + path("wrong-setup-ran").toUtf8() + "\"\n");
  open(zip);
  // Two Yes answers, in order: use the existing folder, then delete the temporary one.
  prompts.answerButton(BtnYes).answerButton(BtnYes);
  QString installFolder;
  modal.on<QDialog>([&](QDialog* d) {
    auto* in = qobject_cast<TF_Install*>(d);
    ASSERT_NE(in, nullptr);
    in->show();  // FormActivate fills the folder from the setting
    EXPECT_EQ(in->ed_Dir->text(), temp);
    in->ed_Dir->setText(chosen);
    // ch_Remove asks for the install folder to be deleted afterwards.
    in->ch_Remove->setChecked(true);
    in->bu_Ok->click();
    // Read between Ok and Close, while the dialog still holds the folder it used.
    installFolder = in->LastInstallFolder;
    in->bu_Close->click();
  });
  form->Install1Click();
  EXPECT_EQ(prompts.messages(), QStringList({"Directory already exists!, use it anyway?", "Delete temp directory?"}));
  EXPECT_EQ(readFile(marker), "payload.bin\nsetup.sh\n");  // folder names are not recreated
  EXPECT_FALSE(QFileInfo::exists(path("wrong-setup-ran")));
  // The install went into a fresh "install-" subfolder of the chosen folder, not into the folder
  // itself.
  EXPECT_TRUE(installFolder.startsWith(chosen + "/install-"));
  EXPECT_FALSE(QFileInfo::exists(installFolder));
  // Only the fresh subfolder was removed; the two files that were there before remain.
  EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"setup.sh", "someone-elses.txt"}));
}

TEST_F(ViewRunTest, InstallFolderQuestions) {
  const QString zip = makeArchive("pkg.zip", {{"install.exe", "i"}});
  open(zip);
  // Only one answer is scripted: No to the question about the existing folder.
  prompts.answerButton(BtnNo);
  modal.on<QDialog>([&](QDialog* d) {
    auto* in = qobject_cast<TF_Install*>(d);
    in->ed_Dir->setText(temp);  // exists: No leaves the dialog as it was
    in->bu_Ok->click();
    // After No, no install folder has been set.
    EXPECT_TRUE(in->LastInstallFolder.isEmpty());
    in->ed_Dir->setText(path("no/such/parent"));  // one level only
    in->bu_Ok->click();
    in->ed_Dir->setText(path("fresh"));  // made, no question; kept without ch_Remove
    in->bu_Ok->click();
    EXPECT_TRUE(QFileInfo(in->LastInstallFolder + "/install.exe").isFile());
  });
  // A no-op handler, so whatever the install hands to the desktop opens nothing.
  tovrik::setShellOpenHandler([](const QString&) {});
  form->Install1Click();
  EXPECT_EQ(prompts.messages(),
            QStringList({"Directory already exists!, use it anyway?", "Couldn't create Directory"}));
}

// A member named to climb out of the private folder is refused by the
// engine; neither View nor Run may then show or start the file that the
// composed name reaches outside (here planted in the temporary folder's
// parent, as another user could in a shared one).
TEST_F(ViewRunTest, RefusedMemberShowsAndStartsNothingOutsideThePrivateFolder) {
  // "ab/ab/ab/" and "../../../" are both nine bytes, so the rename keeps the length renameMember
  // requires: "ab/ab/ab/planted.sh" becomes "../../../planted.sh".
  struct Case {
    const char* member;  // made as this, renamed to "../../../" + the rest
    bool run;
  } cases[] = {{"ab/ab/ab/planted.txt", false}, {"ab/ab/ab/planted.sh", true}, {"ab/ab/ab/planted", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Each case starts from a fresh fixture; files under path() survive the reset, so the previous
    // case's marker and archive are removed first.
    TearDown();
    SetUp();
    const QString marker = path("marker");
    QFile::remove(marker);
    QFile::remove(path("evil.zip"));
    const QByteArray script = "#!/bin/sh\ntouch \"" + marker.toUtf8() + "\"\n";
    const QString zip = makeArchive("evil.zip", {{c.member, script}, {"other.txt", "o"}});
    const QByteArray hostile = "../../../" + QByteArray(c.member).mid(9);
    renameMember(zip, c.member, hostile);
    // What the composed name resolves to: the parent of the temporary folder.
    const QString outside = path(QString::fromUtf8(hostile.mid(9)));
    writeFile(outside, script);
    // Set to 0644 so that only the program could make the planted file executable.
    QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Three ".." steps climb out of x, tovrik-XXXXXX and tmp, which lands in the test folder, the
    // same place as outside.
    ASSERT_EQ(QDir::cleanPath(temp + "/tovrik-XXXXXX/x/" + hostile), outside);
    openAndSelect(zip, {QString::fromUtf8(hostile)});
    QStringList dialogs;
    modal.on<QDialog>([&](QDialog* d) { dialogs << d->metaObject()->className(); });
    QStringList opened;
    tovrik::setShellOpenHandler([&](const QString& t) { opened << t; });
    if (c.run) form->Executefile1Click();
    else form->Viewfile1Click();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(", ").toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the planted program ran";
    // The engine's refusal, and nothing after it.
    QStringList messages = prompts.messages();
    // Run's warning comes before any member is looked at, so it is dropped before counting the
    // rest.
    if (c.run && !messages.isEmpty() && messages.first().startsWith("Please note!")) messages.removeFirst();
    ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
    EXPECT_TRUE(messages[0].contains("unsafe name refused")) << messages[0].toStdString();
    // The planted file must keep its mode and its content.
    EXPECT_FALSE(QFile(outside).permissions() & QFile::ExeOwner) << "the planted file was made executable";
    EXPECT_EQ(readFile(outside), script);
    EXPECT_TRUE(tempEntries().isEmpty());
  }
}

// Run starts a program only when the archive says so (the executable bit,
// or a ".sh" name); a text that happens to start with "#!" is a document.
TEST_F(ViewRunTest, RunStartsOnlyExecutablesAndShellScriptsAndOpensTheRest) {
  // Each case zips one file with the given name, mode and head, then checks whether Run started it
  // or handed it to the desktop.
  struct Case {
    const char* member;
    QByteArray head;  // followed by the script that leaves the marker
    bool executable;
    bool runs;
  } cases[] = {
      {"README.txt", "#!/bin/sh\n", false, false},
      {"tool", "#!/bin/sh\n", true, true},
      {"tool", "#!/bin/sh\n", false, false},
      {"setup.sh", "#!/bin/sh\n", false, true},
      {"plain.sh", "", false, true},
      {"notes.txt", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + (c.executable ? " executable" : " 0644"));
    TearDown();
    SetUp();
    const QString marker = path("marker");
    QFile::remove(marker);
    QFile::remove(path("r.zip"));
    // work is the fixture's folder the file is zipped from, so the member is stored under its bare
    // name.
    const QString file = work + '/' + c.member;
    writeFile(file, c.head + "touch \"" + marker.toUtf8() + "\"\n", c.executable);
    // Forces 0644 so the file carries no execute bit left from an earlier case or the umask.
    if (!c.executable)
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QProcess zip;
    zip.setWorkingDirectory(work);
    // -X leaves out the extra attribute fields, while the Unix mode still goes into the archive.
    zip.start("zip", {"-q", "-X", path("r.zip"), c.member});
    zip.waitForFinished();
    ASSERT_EQ(zip.exitCode(), 0);
    QStringList opened;
    // Only the base name is recorded, so it can be compared with the member name.
    tovrik::setShellOpenHandler([&](const QString& t) { opened << QFileInfo(t).fileName(); });
    openAndSelect(path("r.zip"), {c.member});
    form->Executefile1Click();
    EXPECT_EQ(QFileInfo::exists(marker), c.runs);
    // Exactly one outcome per case: either the script ran, or the file was opened, never both.
    EXPECT_EQ(opened, c.runs ? QStringList() : QStringList({c.member}));
    // Clears the kept folders between cases.
    RemoveFoldersKeptUntilExit();
  }
}

// "Update zip archive?" comes only when the external editor changed the file
// in size, time or content (also when it wrote a new file under the name).
TEST_F(ViewRunTest, ExternalEditorThatChangedNothingIsNotAskedAbout) {
  // Each case's editor changes the extracted copy in one way, and the question must come only when
  // something changed.
  struct Case {
    const char* what;
    QByteArray editorBody;  // $1: the extracted copy
    bool asks;
  } cases[] = {
      {"reads only", "cat \"$1\" > /dev/null\n", false},
      {"same size, other content",
       "printf 'BEFORE' > \"$1.new\" && touch -r \"$1\" \"$1.new\" && mv \"$1.new\" \"$1\"\n", true},
      {"only the time", "touch -d '2001-02-03 04:05:06' \"$1\"\n", true},
      {"appends", "printf x >> \"$1\"\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    QFile::remove(path("ext.zip"));
    const QString zip = makeArchive("ext.zip", {{"a.txt", "before"}});
    const QString editor = path("editor.sh");
    writeFile(editor, "#!/bin/sh\n" + c.editorBody, true);
    settings->rb_External->setChecked(true);
    settings->ed_Editor->setText(editor);
    openAndSelect(zip, {"a.txt"});
    // No is scripted for every case; where no question is asked it stays unused.
    prompts.answerButton(BtnNo);
    form->Viewfile1Click();
    EXPECT_EQ(prompts.messages(), c.asks ? QStringList({"Update zip archive?"}) : QStringList());
    // The state ends at 0 whether the question was declined or never asked.
    EXPECT_EQ(form->ViewerState, 0);
    RemoveFoldersKeptUntilExit();
  }
}

// An archive opened by a relative name (as from "./run archive.zip"): the
// edit goes into that archive, not into a new one in the private folder
// (and with a folder in the name, not nowhere).
TEST_F(ViewRunTest, EditOfAnArchiveOpenedByARelativeNameGoesBack) {
  // One name without a folder and one with a folder, both resolved against the program folder.
  for (const QString& relative : {QStringLiteral("rel.zip"), QStringLiteral("sub/rel.zip")}) {
    SCOPED_TRACE(relative.toStdString());
    TearDown();
    SetUp();
    const QString made = makeArchive("made.zip", {{"docs/n.txt", "old\n"}});
    const QString zip = path(relative);
    QDir().mkpath(QFileInfo(zip).absolutePath());
    ASSERT_TRUE(QFile::rename(made, zip));
    const QString saved = QDir::currentPath();
    // The relative name is resolved only while the form activates; the put-back later runs with
    // the old current folder, so the form must have kept where the archive is.
    QDir::setCurrent(dir.path());
    form->CommandLine = {relative};
    form->FormActivate();
    QDir::setCurrent(saved);
    // Takes the last row that names a member; with one member there is just one.
    int top = -1;
    for (int row = 1; row < form->StringGrid1->RowCount(); ++row)
      if (form->entryIndexOfRow(row) >= 0) top = row;
    ASSERT_GE(top, 1);
    form->SelectGridRows(top - 1, top - 1);
    prompts.answerButton(BtnYes);
    modal.on<QDialog>([&](QDialog* d) {
      auto* ed = qobject_cast<TF_Editform*>(d);
      ASSERT_NE(ed, nullptr);
      typeAtEnd(ed, "new\n");
      ed->close();
    });
    form->Viewfile1Click();
    EXPECT_EQ(prompts.messages(), QStringList({"Update zipfile?"}));
    EXPECT_EQ(memberContent(zip, "docs/n.txt"), "old\nnew\n");
    EXPECT_TRUE(tempEntries().isEmpty());
    // Removed so the next case starts without this archive.
    QFile::remove(zip);
  }
}

// A put-back that cannot write the archive says so and keeps the edit.
TEST_F(ViewRunTest, FailedPutBackSaysSoAndKeepsTheEditedCopy) {
  // Made where makeArchive puts it, then moved into a folder that the dialog handler later takes
  // away.
  const QString made = makeArchive("ro.zip", {{"n.txt", "old\n"}});
  const QByteArray before = readFile(made);
  const QString zip = path("blocked/ro.zip");
  QDir().mkpath(path("blocked"));
  ASSERT_TRUE(QFile::rename(made, zip));
  openAndSelect(zip, {"n.txt"});
  prompts.answerButton(BtnYes);
  modal.on<QDialog>([&](QDialog* d) {
    auto* ed = qobject_cast<TF_Editform*>(d);
    ASSERT_NE(ed, nullptr);
    // While the member is shown, the archive's folder goes away (a file
    // stands in its place), so the add cannot write the archive; as root,
    // permissions would not stop it.
    ASSERT_TRUE(QFile::rename(path("blocked"), path("moved")));
    ASSERT_TRUE(QFile(path("blocked")).open(QIODevice::WriteOnly));
    typeAtEnd(ed, "edit\n");
    ed->close();
  });
  form->Viewfile1Click();
  const QStringList messages = prompts.messages();
  // At least the question and the failure report; any messages in between are not checked.
  ASSERT_GE(messages.size(), 2) << messages.join(" | ").toStdString();
  EXPECT_EQ(messages.first(), "Update zipfile?");
  const QString last = messages.last();
  const QString lead = "The edited file could not be put back into the archive; it is kept as ";
  ASSERT_TRUE(last.startsWith(lead)) << last.toStdString();
  // The path after the lead is the kept copy, which holds the edited text.
  EXPECT_EQ(readFile(last.mid(lead.size())), "old\nedit\n");
  // The archive, now in the moved folder, is byte-identical to the original.
  EXPECT_EQ(readFile(path("moved/ro.zip")), before);
  // Removes the folder around the kept copy, which nothing else removes.
  QDir(QFileInfo(last.mid(lead.size())).absolutePath()).removeRecursively();
}

// The lookup of an extracted member: only a regular file reached below the
// folder without a link on the way, under a name the extraction accepts.
TEST(ExtractedMemberTest, FindsOnlyRegularFilesBelowTheFolderWithoutLinks) {
  QTemporaryDir t;
  const QString x = t.filePath("x");
  // A backslash inside a name is a plain character here, not a separator.
  writeFile(x + "/docs/a.txt", "a");
  writeFile(x + "/back\\slash.txt", "b");
  writeFile(t.filePath("outside.txt"), "secret");
  writeFile(t.filePath("elsewhere/a.txt"), "elsewhere");
  // A directory, two symbolic links (one to a folder holding a.txt, one to a file outside x) and a
  // FIFO, none of which may be found.
  QDir().mkpath(x + "/folder");
  ::symlink(QFile::encodeName(t.filePath("elsewhere")).constData(), QFile::encodeName(x + "/linkdir").constData());
  ::symlink(QFile::encodeName(t.filePath("outside.txt")).constData(), QFile::encodeName(x + "/link.txt").constData());
  ::mkfifo(QFile::encodeName(x + "/pipe").constData(), 0600);
  struct Case {
    const char* stored;
    // Stored names that are absolute, carry a drive prefix, climb out with "..", name a folder,
    // pass a link, name a FIFO, or are missing all give not found.
    const char* found;  // below x; nullptr: not found
  } cases[] = {
      {"docs/a.txt", "docs/a.txt"},
      {"./docs//a.txt", "docs/a.txt"},
      {"back\\slash.txt", "back\\slash.txt"},
      {"../outside.txt", nullptr},
      {"docs/../../outside.txt", nullptr},
      {"docs\\..\\..\\outside.txt", nullptr},
      {"/etc/passwd", nullptr},
      {"C:outside.txt", nullptr},
      {"folder", nullptr},
      {"docs/", nullptr},
      {"linkdir/a.txt", nullptr},
      {"link.txt", nullptr},
      {"pipe", nullptr},
      {"missing.txt", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const tovrik::ExtractedMember m = tovrik::ExtractedMember::find(x, QString::fromUtf8(c.stored));
    EXPECT_EQ(m.ok(), c.found != nullptr) << c.stored;
    // The path is checked only when a file is expected and found; a wrong ok() has already failed
    // above.
    if (c.found && m.ok()) {
      EXPECT_EQ(m.path(), x + '/' + QString::fromUtf8(c.found)) << c.stored;
      char b = 0;
      // Reading one byte at offset 0 through the returned descriptor shows it is open and reads
      // the found file.
      EXPECT_EQ(::pread(m.fd(), &b, 1, 0), 1);
    }
  }
}

}  // namespace
