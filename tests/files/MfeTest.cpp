// Multiple file extracting: ZIP and RAR archives into folders of their own,
// the refusals of a row, the closing count with the failed archives named,
// and Cancel in the middle of a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "CommandFixture.h"
#include "QtPrompts.h"
#include "SortGrid.h"
#include "MultipleExtract.h"
#include "TestFiles.h"

using namespace testfiles;

using tovrik::BtnCancel;
using tovrik::PromptKind;

namespace {

// Joins the fixture folder given by the build's TOVRIK_RAR_FIXTURES define with a file name.
QString rarFixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

// Each test gets an empty out folder inside its test folder to extract into.
class MfeTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    out = dir.filePath("out");
    QDir().mkpath(out);
  }
  // Runs the dialog through fn, as the menu command opens it.
  void withMfe(const std::function<void(TF_MFE*)>& fn) {
    // Registers a handler for the next modal dialog, casts it to TF_MFE and runs fn while it is
    // shown. A failed cast only leaves the lambda, so shown stays false and the last check reports
    // it.
    bool shown = false;
    modal.on<QDialog>([&](QDialog* d) {
      auto* m = qobject_cast<TF_MFE*>(d);
      ASSERT_NE(m, nullptr);
      shown = true;
      fn(m);
    });
    form->MultipleFileExtracting1Click();
    EXPECT_TRUE(shown);
  }
  // Adds archives with the given default folder.
  static void add(TF_MFE* m, const QString& defaultDir, const QStringList& archives, tovrik::ScriptedPrompts& p) {
    m->ed_Defdir->setText(defaultDir);
    p.answerFiles(archives);
    m->bu_AddClick();
  }
  QString out;
};

}  // namespace

TEST_F(MfeTest, AddingFillsRowsAndEditingOneCellChangesOnlyThatTarget) {
  const QString a = makeArchive("a.zip", {{"a.txt", "a"}}), b = makeArchive("b.zip", {{"b.txt", "b"}});
  withMfe([&](TF_MFE* m) {
    // A new dialog has a header row and one empty row, which a run with nothing added reports as a
    // file not found.
    EXPECT_EQ(m->ed_Defdir->text(), "Please, enter your default directory here");
    EXPECT_EQ(m->gr_Files->Cells(0, 0), "Filename");
    EXPECT_EQ(m->gr_Files->Cells(1, 0), "Path");
    EXPECT_EQ(m->gr_Files->RowCount(), 2);
    // The two archives fill rows 1 and 2, both targeting out.
    add(m, out, {a, b}, prompts);
    EXPECT_TRUE(prompts.records[0].request.multiSelect);
    ASSERT_EQ(m->gr_Files->RowCount(), 3);
    EXPECT_EQ(m->gr_Files->Cells(0, 1), a);
    EXPECT_EQ(m->gr_Files->Cells(1, 1), out);
    EXPECT_EQ(m->gr_Files->Cells(1, 2), out);
    // Edited in place through the grid's model, as the user's typing does.
    QAbstractItemModel* model = m->gr_Files->model();
    ASSERT_TRUE(model->flags(model->index(1, 1)) & Qt::ItemIsEditable);
    // As the assertions show, model row 1 is grid row 2 (b's row), so the edit changes only b's
    // target.
    EXPECT_TRUE(model->setData(model->index(1, 1), out + "/b", Qt::EditRole));
    EXPECT_EQ(m->gr_Files->Cells(1, 1), out);
    EXPECT_EQ(m->gr_Files->Cells(1, 2), out + "/b");
    // Remove the first row.
    m->gr_Files->setSelection(GridRect{0, 1, 1, 1});
    m->bu_DeleteClick();
    ASSERT_EQ(m->gr_Files->RowCount(), 2);
    EXPECT_EQ(m->gr_Files->Cells(0, 1), b);
  });
}

TEST_F(MfeTest, ZipsAndAnEncryptedRarIntoFoldersOfTheirOwn) {
  // The RAR library must be loaded, or the RAR row cannot be extracted.
  ASSERT_TRUE(form->rar->LoadedDLL());
  const QString a = makeArchive("a.zip", {{"a.txt", "alpha"}, {"sub/a2.txt", "alpha two"}});
  const QString b = makeArchive("b.zip", {{"b.txt", "beta"}});
  const QString r = rarFixture("rar_encryption_data.rar");
  // The main window's archive is left alone.
  open(a);
  withMfe([&](TF_MFE* m) {
    add(m, out + "/a", {a}, prompts);
    add(m, out + "/b", {b}, prompts);
    add(m, out + "/r", {r}, prompts);
    prompts.records.clear();
    // The password is queued twice. The test only requires that it was asked for at least once.
    prompts.answerText("12345678").answerText("12345678");
    m->BitBtn1Click();
    EXPECT_FALSE(m->ProgressBar1->isVisible());
  });
  EXPECT_EQ(prompts.messages(), QStringList({"3 files extracted successfully"}));
  EXPECT_EQ(prompts.records.back().kind, PromptKind::Information);
  // Each archive lands in its own folder, and the encrypted RAR yields bar.txt and foo.txt.
  EXPECT_EQ(filesUnder(out, QDir::Hidden),
            QStringList({"a/a.txt", "a/sub/a2.txt", "b/b.txt", "r/bar.txt", "r/foo.txt"}));
  const auto asked = prompts.recordsOf(tovrik::ScriptedPrompts::Call::SecretText);
  ASSERT_GE(asked.size(), 1u);
  EXPECT_EQ(asked.back().caption, "Password required");
  EXPECT_EQ(asked.back().text, "Password:");
  EXPECT_EQ(asked.back().maxLength, 127);
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), a);
}

TEST_F(MfeTest, RowsThatFailAreNamedAndNotCounted) {
  const QString good = makeArchive("good.zip", {{"g.txt", "good"}});
  // A member whose data was damaged after it was written.
  const QString bad = makeArchive("bad.zip", {{"bad.txt", QByteArray(20000, 'x') + "tail"}});
  QByteArray bytes = readFile(bad);
  // The first match of the name is in the member's local header. Twenty bytes on lies 13 bytes
  // past the 7-character name, where the test expects stored data. XOR with a nonzero value
  // changes both bytes.
  const int at = bytes.indexOf("bad.txt") + 20;
  bytes[at] = char(bytes[at] ^ 0x5a);
  bytes[at + 1] = char(bytes[at + 1] ^ 0x5a);
  {
    QFile f(bad);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
  }
  // Holds the good archive's bytes under an .exe name. It is expected among the failures.
  const QString exe = dir.filePath("setup.exe");
  QFile::copy(good, exe);
  const QString missing = dir.filePath("missing.zip");
  // One row with a relative target and one with the placeholder text as target. Both are refused
  // with a message, and neither name is created as a folder.
  const QString relative = makeArchive("rel.zip", {{"r.txt", "r"}});
  const QString design = makeArchive("design.zip", {{"d.txt", "d"}});
  withMfe([&](TF_MFE* m) {
    add(m, out + "/good", {good}, prompts);
    add(m, out + "/bad", {bad}, prompts);
    add(m, out + "/exe", {exe}, prompts);
    add(m, out + "/missing", {missing}, prompts);
    add(m, "relative/folder", {relative}, prompts);
    add(m, TF_MFE::DefaultDirText, {design}, prompts);
    prompts.records.clear();
    m->BitBtn1Click();
  });
  const QStringList msgs = prompts.messages();
  ASSERT_FALSE(msgs.isEmpty());
  EXPECT_TRUE(msgs.contains("Not a valid ZIP & RAR file"));
  EXPECT_TRUE(msgs.contains("File not found: " + missing));
  EXPECT_TRUE(msgs.contains("Please enter a full target directory for " + relative + " (not: relative/folder)"));
  EXPECT_TRUE(
      msgs.contains("Please enter a full target directory for " + design + " (not: " + TF_MFE::DefaultDirText + ")"));
  // The closing message counts only the good row, then names the failed archives in row order,
  // separated by commas.
  EXPECT_EQ(msgs.last(), "1 files extracted successfully\nNot extracted: " + bad + ", " + exe + ", " + missing + ", " +
                             relative + ", " + design);
  // A run with failures ends with a Warning. A run where all succeed ends with Information, as the
  // encrypted-RAR test shows.
  EXPECT_EQ(prompts.records.back().kind, PromptKind::Warning);
  EXPECT_EQ(filesUnder(out + "/good", QDir::Hidden), QStringList({"g.txt"}));
  // No folder named after the design text or the relative target.
  EXPECT_FALSE(QFileInfo::exists(TF_MFE::DefaultDirText));
  EXPECT_FALSE(QFileInfo::exists("relative"));
  // The damaged member is not left behind half-written.
  EXPECT_FALSE(QFileInfo::exists(out + "/bad/bad.txt"));
}

TEST_F(MfeTest, StartWithNothingAddedReportsTheEmptyRow) {
  withMfe([&](TF_MFE* m) { m->BitBtn1Click(); });
  // The one empty row is reported with an empty name and counted as not extracted.
  EXPECT_EQ(prompts.messages(), QStringList({"File not found: ", "0 files extracted successfully"}));
}

// Both rows target out and run in row order, so b's member replaces a's, and no second file
// appears.
TEST_F(MfeTest, TwoArchivesIntoOneFolderTheSecondReplaces) {
  const QString a = makeArchive("a.zip", {{"same.txt", "first version"}});
  const QString b = makeArchive("b.zip", {{"same.txt", "second, longer version"}});
  withMfe([&](TF_MFE* m) {
    add(m, out, {a, b}, prompts);
    m->BitBtn1Click();
  });
  EXPECT_EQ(prompts.messages().last(), "2 files extracted successfully");
  EXPECT_EQ(readFile(out + "/same.txt"), "second, longer version");
  EXPECT_EQ(filesUnder(out, QDir::Hidden), QStringList({"same.txt"}));
}

TEST_F(MfeTest, CancelStopsAfterTheCurrentMember) {
  std::vector<std::pair<QString, QByteArray>> files;
  // Five 1000-byte members, m0.txt to m4.txt, filled with 'a' to 'e'.
  for (int i = 0; i < 5; ++i) files.push_back({QString("m%1.txt").arg(i), QByteArray(1000, char('a' + i))});
  const QString a = makeArchive("a.zip", files);
  const QString b = makeArchive("b.zip", {{"b.txt", "b"}});
  withMfe([&](TF_MFE* m) {
    add(m, out + "/a", {a}, prompts);
    add(m, out + "/b", {b}, prompts);
    int begun = 0;
    // Wraps the dialog's own progress handler and calls it first, then clicks Close at the start
    // of the second member while the run is going, which cancels it.
    auto progress = m->ZipEngine1->OnProgress;
    m->ZipEngine1->OnProgress = [&](TZipEngine* s, ProgressType t, const QString& n, int64_t size) {
      progress(s, t, n, size);
      if (t == ProgFileBegin && ++begun == 2) {
        EXPECT_TRUE(m->Running());
        m->bu_Close->click();
      }
    };
    m->BitBtn1Click();
    EXPECT_FALSE(m->Running());
  });
  const QStringList got = filesUnder(out, QDir::Hidden);
  // Fewer than five members exist, and b's archive is never started.
  EXPECT_LT(got.size(), 5) << got.join(',').toStdString();
  EXPECT_FALSE(got.contains("b/b.txt"));
  // The cancelled archive is named as not extracted, and a line says the later rows were skipped.
  EXPECT_EQ(prompts.messages().last(), "0 files extracted successfully\nNot extracted: " + a +
                                           "\nCancelled: the archives after these were not extracted");
}

TEST_F(MfeTest, RarCancelAndMissingVolume) {
  ASSERT_TRUE(form->rar->LoadedDLL());
  // Only parts 1 and 3 of the set are copied, so extraction asks for part 2. The queued Cancel
  // answers that request.
  const QString first = dir.filePath("single.part1.rar");
  QFile::copy(rarFixture("test_rar_multivolume_single_file.part1.rar"), first);
  QFile::copy(rarFixture("test_rar_multivolume_single_file.part3.rar"), dir.filePath("single.part3.rar"));
  const QString big = rarFixture("rar_multivolume.part0001.rar");
  withMfe([&](TF_MFE* m) {
    add(m, out + "/vol", {first}, prompts);
    add(m, out + "/big", {big}, prompts);
    add(m, out + "/after", {rarFixture("rar5_stored.rar")}, prompts);
    prompts.records.clear();
    prompts.answerButton(BtnCancel);
    bool clicked = false;
    auto data = m->rar->OnProcessData;
    // Wraps the RAR data callback. Once the label shows the large archive and the position passes
    // 1000000, it clicks Close a single time.
    m->rar->OnProcessData = [&](TRAR* s, const unsigned char* p, int n, int64_t pos) {
      const int r = data(s, p, n, pos);
      if (!clicked && m->la_Archive->text() == big && pos > 1000000) {
        clicked = true;
        m->bu_Close->click();
      }
      return r;
    };
    m->BitBtn1Click();
    EXPECT_TRUE(clicked);
  });
  const QStringList msgs = prompts.messages();
  ASSERT_GE(msgs.size(), 2);
  EXPECT_EQ(msgs[0], "Please Insert disk with " + dir.filePath("single.part2.rar"));
  EXPECT_EQ(prompts.records[0].buttons, tovrik::BtnOk | BtnCancel);
  // The disk request appears once, for the single missing part.
  EXPECT_EQ(msgs.filter("Please Insert disk").size(), 1);
  EXPECT_EQ(msgs.last(), "0 files extracted successfully\nNot extracted: " + first + ", " + big +
                             "\nCancelled: the archives after these were not extracted");
  // The cancelled large archive leaves nothing in its folder, and the row after it never gets a
  // folder.
  EXPECT_EQ(filesUnder(out + "/big", QDir::Hidden), QStringList());
  EXPECT_FALSE(QFileInfo::exists(out + "/after"));
}

TEST_F(MfeTest, NothingIsWrittenOutsideTheRowsTarget) {
  // A member whose stored name climbs out of the target folder.
  const QString hostile = dir.filePath("hostile.zip");
  // python3's zipfile writes a member named ../escape.txt, which a ZIP builder of this test would
  // not produce. The test needs python3 on the path.
  QProcess py;
  py.start("python3", {"-c",
                       "import sys, zipfile\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                       "    z.writestr('../escape.txt', 'out')\n"
                       "    z.writestr('inside.txt', 'in')\n",
                       hostile});
  ASSERT_TRUE(py.waitForFinished());
  ASSERT_EQ(py.exitCode(), 0);
  QDir().mkpath(out + "/x");
  withMfe([&](TF_MFE* m) {
    add(m, out + "/x", {hostile}, prompts);
    m->BitBtn1Click();
  });
  EXPECT_FALSE(QFileInfo::exists(out + "/escape.txt"));
  EXPECT_EQ(filesUnder(out, QDir::Hidden).filter("escape").size(), 0);
  // The refusal is a failure of that archive, not a success.
  EXPECT_EQ(prompts.messages().last(), "0 files extracted successfully\nNot extracted: " + hostile);
}

// Add through the program's real file dialog: names typed in its name field
// are taken whichever filter is chosen, as long as the file exists.
TEST_F(MfeTest, AddTakesEveryTypedNameThatExists) {
  const QString folder = dir.filePath("typed");
  QDir().mkpath(folder);
  // Three empty files whose names differ in extension and case.
  for (const char* name : {"one.zip", "two.rar", "THREE.ZIP"}) {
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char* typed;
    int filter;  // 0: the ZIP filter, 1: the RAR filter
    QStringList rows;
  } cases[] = {
      {R"("two.rar" "one.zip")", 0, {"two.rar", "one.zip"}},
      {R"("one.zip" "THREE.ZIP" "two.rar")", 1, {"one.zip", "THREE.ZIP", "two.rar"}},
      {"two.rar", 0, {"two.rar"}},
  };
  // The real prompts replace the scripted ones so a real QFileDialog opens. The scripted prompts
  // are installed again after the loop.
  tovrik::QtPrompts real;
  tovrik::installPrompts(&real);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The dialog reads its folder in the background: the names are typed
    // once it shows the folder, as a user would see it, and then accepted.
    enum { Opening, Reading, Typed } stage = Opening;
    QTimer timer;
    // Polls every 10 ms for a visible file dialog. The first tick sets the folder and the filter.
    // A later tick waits until the background model lists the folder, then types the names and
    // queues accept, so it runs after this handler returns.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd || !fd->isVisible()) continue;
        auto* model = fd->findChild<QFileSystemModel*>();
        if (stage == Opening) {
          fd->setDirectory(folder);
          fd->selectNameFilter(fd->nameFilters().value(c.filter));
          stage = Reading;
        } else if (stage == Reading && model && model->rowCount(model->index(folder)) > 0) {
          fd->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromUtf8(c.typed));
          stage = Typed;
          QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
        }
      }
    });
    timer.start(10);
    QStringList rows;
    withMfe([&](TF_MFE* m) {
      m->ed_Defdir->setText(out);
      m->bu_AddClick();
      // Collects the file names of the rows after the header while the dialog is still open.
      for (int r = 1; r < m->gr_Files->RowCount(); ++r) rows << QFileInfo(m->gr_Files->Cells(0, r)).fileName();
    });
    // Typed shows that the file dialog was found and driven before the rows were compared.
    EXPECT_EQ(stage, Typed);
    EXPECT_EQ(rows, c.rows);
  }
  tovrik::installPrompts(&prompts);
}
