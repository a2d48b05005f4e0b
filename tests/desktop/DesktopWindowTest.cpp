// The main window on the desktop: rows dragged out onto a drop target arrive
// as complete files (ZIP and RAR mode), and the Name encoding menu.
#include <gtest/gtest.h>

#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include <QDir>
#include <QTemporaryDir>

#include "DirectSave.h"
#include "MainWindowFixture.h"
#include "ProfileFile.h"
#include "SettingsFile.h"
#include "SortGrid.h"

namespace {

// A drop target of the test: takes what a drag carries, as a file manager would.
class DropTarget : public QWidget {
 public:
  DropTarget() { setAcceptDrops(true); }
  // The URLs of the last drop, replaced on each drop.
  QList<QUrl> urls;
  bool hadTovrikMark = false;
  // The fixture calls this directly with a synthetic event, so no real drag loop runs.
  void dropEvent(QDropEvent* e) override {
    urls = e->mimeData()->urls();
    hadTovrikMark = e->mimeData()->hasFormat("application/x-tovrik-drag-out");
    e->acceptProposedAction();
  }
};

class DesktopWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // Folders go in the Path column, so the Filename column shows bare names; filenames() finds
    // that column by its header text.
    form->ColumnDefs = {"1=Filename;True;80",  "2=Size;True;84",  "3=Packed;True;84",
                        "4=Modified;True;100", "5=Ratio;True;30", "6=Path;True;100"};
    form->ApplyColumnLayout();
    // The handler registered here takes the drag the window starts and hands its mime data to
    // target as a copy drop at (5, 5).
    modal.on<QDrag>([this](QDrag* drag) {
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
      target.dropEvent(&drop);
    });
  }
  // Builds a ZIP whose member names are stored in the given code page, by running a python3
  // script. A nonzero exit records a failure, but the path is still returned.
  QString makeZip(const QString& name, const char* codePage, const QStringList& members) {
    const QString archive = path(name);
    QProcess p;
    p.start("python3", QStringList{MAKE_LEGACY_NAMES, archive, codePage} + members);
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return archive;
  }
  // Queues the archive as the answer to the Open file prompt and then clicks Open.
  void open(const QString& archive) {
    prompts.answerFiles({archive});
    form->BU_OpenClick();
  }
  QStringList filenames() const {
    QStringList out;
    int col = 0;
    while (col < form->StringGrid1->ColCount() && form->StringGrid1->Cells(col, 0) != "Filename") ++col;
    // Row 0 is the header row, so data starts at grid row 1.
    for (int r = 1; r < form->StringGrid1->RowCount(); ++r) out << form->StringGrid1->Cells(col, r);
    return out;
  }
  static QString read(const QString& file) {
    QFile f(file);
    // "<missing>" makes a comparison fail with a readable value instead of an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
  }
  QStringList localFiles() const {
    QStringList out;
    for (const QUrl& u : target.urls) out << u.toLocalFile();
    return out;
  }
  DropTarget target;
};

}  // namespace

TEST_F(DesktopWindowTest, DraggedZipRowsArriveAsCompleteFilesWithTheirFolders) {
  open(makeZip("drag.zip", "cp437", {"a.txt", "docs/b.txt", "z.txt"}));
  ASSERT_EQ(filenames(), QStringList({"a.txt", "b.txt", "z.txt"}));  // folders in their own column
  // Data rows 0 and 1 are a.txt and b.txt.
  form->SelectGridRows(0, 1);                                        // data rows from 0
  form->StartDragOut();

  const QString folder = form->DragOutFolder();
  ASSERT_FALSE(folder.isEmpty());
  // The dragged folder is offered as one URL for docs, not as a URL for the file inside it.
  EXPECT_EQ(localFiles(), QStringList({folder + "/a.txt", folder + "/docs"}));
  EXPECT_TRUE(target.hadTovrikMark);
  EXPECT_EQ(read(folder + "/a.txt"), "content of a.txt");
  EXPECT_EQ(read(folder + "/docs/b.txt"), "content of docs/b.txt");
  EXPECT_FALSE(QFile::exists(folder + "/z.txt"));                                          // not selected
  // The only prompt is the Open dialog, so the drag raised no message.
  EXPECT_TRUE(prompts.records.size() == 1) << prompts.messages().join('|').toStdString();  // the Open dialog only
  EXPECT_FALSE(form->OperationRunning());
}

TEST_F(DesktopWindowTest, DraggedRarRowsArriveAsCompleteFiles) {
  open(QStringLiteral(TOVRIK_RAR_FIXTURES "/rar.rar"));
  ASSERT_TRUE(form->RarMode);
  const QStringList names = filenames();
  // Adding 1 turns a missing name (-1) into 0 so the ASSERT_GT checks catch it, and subtracting 1
  // later gives the data-row index again.
  const int inFolder = static_cast<int>(names.indexOf("testdir/test.txt")) + 1;
  const int top = static_cast<int>(names.indexOf("test.txt")) + 1;
  ASSERT_GT(inFolder, 0);
  ASSERT_GT(top, 0);
  // The selection runs from the lower row to the higher one and may include rows between them.
  form->SelectGridRows(std::min(top, inFolder) - 1, std::max(top, inFolder) - 1);
  form->StartDragOut();

  const QString folder = form->DragOutFolder();
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_TRUE(localFiles().contains(folder + "/test.txt"))
      << localFiles().join(' ').toStdString() << " " << prompts.messages().join('|').toStdString();
  EXPECT_TRUE(localFiles().contains(folder + "/testdir"));
  EXPECT_EQ(read(folder + "/test.txt"), "test text document\r\n");
  EXPECT_EQ(read(folder + "/testdir/test.txt"), "test text document\r\n");
  EXPECT_FALSE(form->OperationRunning());
}

TEST_F(DesktopWindowTest, NameEncodingMenuRereadsTheArchiveAndIsKept) {
  const QStringList cyrillic = {QString::fromUtf8("Отчёт о работе.txt"), QString::fromUtf8("Письма/директору.txt")};
  open(makeZip("ru.zip", "cp866", cyrillic));
  const QStringList listed = {cyrillic[0], QString::fromUtf8("директору.txt")};  // folders in their own column
  EXPECT_EQ(filenames(), listed);                                                // guessed

  form->NameEncodingChosen("WINDOWS-1251");
  // Rereading the cp866 bytes under another encoding must change the first name.
  EXPECT_TRUE(filenames().value(0).startsWith(QString::fromUtf8("Ћвзсв"))) << filenames().value(0).toStdString();
  // The choice is written to the settings file at once.
  EXPECT_EQ(tovrik::ProfileFile(SettingsFilePath()).readString("MISC", "NAMEENCODING", {}), "WINDOWS-1251");
  QAction* checked = nullptr;
  for (QAction* a : form->NameEncoding1->actions())
    if (a->isChecked()) checked = a;
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->data().toString(), "WINDOWS-1251");

  // Choosing the archive's real code page again gives back the listing that was first guessed.
  form->NameEncodingChosen("CP866");
  EXPECT_EQ(filenames(), listed);

  // A new window starts with the kept choice.
  form->NameEncodingChosen("SHIFT_JIS");
  // A window created afterwards takes the kept choice when it is constructed.
  auto again = std::make_unique<TMainform>();
  EXPECT_EQ(again->ZipEngine1->NameEncoding, "SHIFT_JIS");
}

// X direct-save: the target writes a file URI into the property and asks for
// the XdndDirectSave0 data; the property is read through a double here.
TEST_F(DesktopWindowTest, DirectSaveCopiesTheDraggedMembersWhereTheTargetSays) {
  open(makeZip("save.zip", "cp437", {"a.txt", "docs/b.txt", "z.txt"}));
  form->SelectGridRows(0, 1);
  QMimeData* offered = nullptr;
  // This replaces the fixture's handler, so nothing is dropped on target and the offered data is
  // only captured.
  modal.on<QDrag>([&](QDrag* drag) { offered = drag->mimeData(); });
  form->StartDragOut();
  auto* data = qobject_cast<DirectSaveData*>(offered);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->formats().contains("XdndDirectSave0"));
  EXPECT_TRUE(data->hasUrls());  // the URI list stays for other targets

  // The answers are the direct-save replies: S for success, E for error and F for failure.
  struct Case {
    const char* what;
    QByteArray uri;
    const char* answer;
  } cases[] = {
      {"no URI written", "", "F"},
      {"a remote URI", "ftp://host/dir/x", "F"},
      {"a missing folder", QUrl::fromLocalFile(path("nowhere/x")).toEncoded(), "E"},
      {"a folder", QUrl::fromLocalFile(path("out/whatever")).toEncoded(), "S"},
      {"the same folder again: nothing is overwritten", QUrl::fromLocalFile(path("out/whatever")).toEncoded(), "E"},
  };
  // Only out exists, so the folder case can succeed while nowhere stays missing.
  QDir().mkpath(path("out"));
  for (const Case& c : cases) {
    // Each case swaps in a reader that returns its own URI before the data is requested.
    data->ReadTargetUri = [&] { return c.uri; };
    EXPECT_EQ(data->data("XdndDirectSave0"), QByteArray(c.answer)) << c.what;
  }
  // With several members, the files are copied into the folder of the URI; its last name part,
  // whatever, is never created.
  EXPECT_EQ(read(path("out/a.txt")), "content of a.txt");
  EXPECT_EQ(read(path("out/docs/b.txt")), "content of docs/b.txt");
  EXPECT_FALSE(QFile::exists(path("out/z.txt")));
  EXPECT_FALSE(QFile::exists(path("out/whatever")));
}

TEST(DirectSave, OneMemberTakesTheNameTheTargetGives) {
  QTemporaryDir dir;
  QFile f(dir.filePath("one.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("one");
  f.close();
  DirectSaveData data({dir.filePath("one.txt")});
  EXPECT_EQ(data.offeredName(), "one.txt");
  QDir().mkdir(dir.filePath("to"));
  // The trailing CRLF is accepted, and the single member is saved under the name the target gives.
  data.ReadTargetUri = [&] { return QUrl::fromLocalFile(dir.filePath("to/renamed.txt")).toEncoded() + "\r\n"; };
  EXPECT_EQ(data.data("XdndDirectSave0"), QByteArray("S"));
  QFile copy(dir.filePath("to/renamed.txt"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "one");
}
