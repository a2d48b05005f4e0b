// The recent list and the favourites: Favorites.lst, the favourites window
// with its sortable grid, and the recent menu's entries.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include "CommandFixture.h"
#include "ProfileFile.h"
#include "SortGrid.h"
#include "FavoritesWindow.h"

using tovrik::PromptKind;

namespace {

// Joins name to the folder given by the TOVRIK_RAR_FIXTURES macro.
QString rarFixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

class FavoritesTest : public CommandTest {
 protected:
  // Reads the RECENT section of the settings file as raw "index=path" lines, which is the form the
  // tests compare.
  QStringList recent() const {
    const tovrik::ProfileFile f(SettingsFilePath());
    return f.readSection("RECENT");
  }
  // An absent file reads as empty, the same as an empty one.
  QByteArray favoritesFile() const {
    QFile f(dir.filePath("Favorites.lst"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The recent entries are the actions after the File menu's last separator; walking back from the
  // end and prepending keeps their menu order.
  QList<QAction*> recentItems() const {
    QList<QAction*> items;
    const QList<QAction*> all = form->File1->actions();
    for (int i = all.size() - 1; i >= 0 && !all[i]->isSeparator(); --i) items.prepend(all[i]);
    return items;
  }
  // Runs the favourites window through fn.
  void withFavoritesWindow(const std::function<void(TF_Favorites*)>& fn) {
    // The handler runs while the window is modal, so fn works on it live; an ASSERT_NE failure
    // leaves only the lambda, and shown then stays false.
    bool shown = false;
    modal.on<QDialog>([&](QDialog* d) {
      auto* w = qobject_cast<TF_Favorites*>(d);
      ASSERT_NE(w, nullptr);
      shown = true;
      fn(w);
    });
    form->Favoritearchives1Click();
    EXPECT_TRUE(shown);
    // Removing the handler keeps later dialogs in the test from reaching this fn.
    modal.off<QDialog>();
  }
  // An archive of the given size in bytes (stored random data).
  QString archiveOf(const QString& name, int bytes) {
    QByteArray data(bytes, 0);
    // The byte pattern is mixed with the size, so archives built with different sizes differ in
    // both content and size.
    for (int i = 0; i < bytes; ++i) data[i] = char((i * 7919 + bytes) % 251);
    return makeArchive(name, {{name + ".bin", data}});
  }
  void addFavorite(const QString& archive) {
    // AddzipfiletoF1Click adds the archive that is open, so opening comes first.
    open(archive);
    form->AddzipfiletoF1Click();
  }
};

}  // namespace

TEST_F(FavoritesTest, SixArchivesLeaveTheFiveLastInRecent) {
  QStringList archives;
  for (int i = 0; i < 6; ++i) archives << makeArchive(QString("a%1.zip").arg(i), {{"x.txt", "x"}});
  for (const QString& a : archives) {
    // Each open goes through the file prompt, as when a user picks the file.
    prompts.answerFiles({a});
    form->BU_OpenClick();
  }
  // Newest first: a5 at index 0 down to a1; a0, the oldest of the six, has dropped out.
  EXPECT_EQ(recent(), QStringList({"0=" + archives[5], "1=" + archives[4], "2=" + archives[3], "3=" + archives[2],
                                   "4=" + archives[1]}));
  // Reopening one moves it to the top; the others keep their order.
  prompts.answerFiles({archives[3]});
  form->BU_OpenClick();
  EXPECT_EQ(recent().value(0), "0=" + archives[3]);
  EXPECT_EQ(recent().value(1), "1=" + archives[5]);
  EXPECT_EQ(recent().value(2), "2=" + archives[4]);
  // Still five menu entries, one per recent line.
  EXPECT_EQ(recentItems().size(), 5);
}

TEST_F(FavoritesTest, RecentPathsAreComparedExactlyAndKeptWhole) {
  const QString upper = dir.filePath("A.zip"), lower = dir.filePath("a.zip");
  // The two paths differ only in letter case, and both stay, newest first.
  form->RecordRecent(lower);
  form->RecordRecent(upper);
  EXPECT_EQ(recent(), QStringList({"0=" + upper, "1=" + lower}));
  // "&" shows as itself in the menu, and a long path is not cut.
  const QString amp = dir.filePath("Tom & Jerry=x/") + QString(1100, 'n') + ".zip";
  form->RecordRecent(amp);
  form->BuildRecentMenu();
  const QList<QAction*> items = recentItems();
  ASSERT_EQ(items.size(), 3);
  // Qt reads a single "&" in action text as a mnemonic marker, so it is doubled to show as itself.
  EXPECT_EQ(items[0]->text(), "0=" + QString(amp).replace("&", "&&"));
  items[0]->trigger();
  // Triggering the entry opens exactly the recorded path.
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), amp);
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + amp);
}

TEST_F(FavoritesTest, RecentRarEntryOpensInRarMode) {
  ASSERT_TRUE(form->rar->LoadedDLL());
  const QString zip = makeArchive("z.zip", {{"x.txt", "x"}});
  const QString rar = rarFixture("rar.rar");
  // The RAR path is recorded first, so after the ZIP it sits at index 1.
  form->RecordRecent(rar);
  form->RecordRecent(zip);
  form->BuildRecentMenu();
  // Starts in ZIP mode, so the switch into RAR mode can be seen.
  open(zip);
  recentItems()[1]->trigger();
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(form->rar->ArchiveName, rar);
  // The fixture lists five entries.
  EXPECT_EQ(form->ListedCount, 5);
  // Adding is disabled for RAR archives.
  EXPECT_FALSE(form->Add1->isEnabled());
  // Opening from the recent list moves the RAR entry to the top.
  EXPECT_EQ(recent().value(0), "0=" + rar);
  EXPECT_EQ(recentItems()[0]->text(), "0=" + rar);
  // And a ZIP entry leaves RAR mode again.
  recentItems()[1]->trigger();
  EXPECT_FALSE(form->RarMode);
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), zip);
  EXPECT_TRUE(form->Add1->isEnabled());
}

TEST_F(FavoritesTest, AddingTheSameArchiveTwice) {
  const QString a = archiveOf("one.zip", 300);
  addFavorite(a);
  EXPECT_TRUE(prompts.messages().isEmpty());
  ASSERT_EQ(form->Favorites.size(), 1);
  const QFileInfo fi(a);
  // A favourite line holds the path, the file date in the system locale's short format and the
  // size in bytes, separated by ";".
  const QString line = a + ";" + QLocale::system().toString(fi.lastModified().date(), QLocale::ShortFormat) + ";" +
                       QString::number(fi.size());
  EXPECT_EQ(form->Favorites[0], line);
  // Written to Favorites.lst in UTF-8 with a CRLF line end.
  EXPECT_EQ(favoritesFile(), (line + "\r\n").toUtf8());
  addFavorite(a);
  EXPECT_EQ(prompts.messages(), QStringList({"You have already added this Zipfile to your favorites!"}));
  // A duplicate gets an information box and no second line.
  EXPECT_EQ(prompts.records[0].kind, PromptKind::Information);
  EXPECT_EQ(form->Favorites.size(), 1);
  // Another letter case is another archive here.
  const QString b = archiveOf("ONE.zip", 300);
  prompts.records.clear();
  addFavorite(b);
  EXPECT_TRUE(prompts.messages().isEmpty());
  EXPECT_EQ(form->Favorites.size(), 2);
  // A new archive whose file has not been written yet is not added.
  prompts.records.clear();
  addFavorite(dir.filePath("not-yet.zip"));
  EXPECT_EQ(prompts.messages(), QStringList({"File not found: " + dir.filePath("not-yet.zip")}));
  EXPECT_EQ(form->Favorites.size(), 2);
  // No temporary file is left beside the list.
  EXPECT_EQ(QDir(dir.path()).entryList({"Favorites*", ".Favorites*"}, QDir::Files | QDir::Hidden),
            QStringList({"Favorites.lst"}));
}

TEST_F(FavoritesTest, PathsWithSemicolonsReadBackWhole) {
  // Both a folder and the file name contain ";", so a plain split on ";" would cut the path.
  QDir().mkpath(dir.filePath("a;b"));
  const QString a = archiveOf("a;b/c;d.zip", 100);
  addFavorite(a);
  // Reloading reads the line back from Favorites.lst instead of keeping the in-memory copy.
  form->LoadFavorites();
  ASSERT_EQ(form->Favorites.size(), 1);
  const FavoriteLine f = ParseFavoriteLine(form->Favorites[0]);
  EXPECT_EQ(f.path, a);
  // The size is compared as the decimal string stored in the line.
  EXPECT_EQ(f.size, QString::number(QFileInfo(a).size()));
  // The window shows the file name and opens the whole path.
  withFavoritesWindow([&](TF_Favorites* w) {
    // Column 0 shows only the file name; row 0 is the header.
    EXPECT_EQ(w->StringGrid1->Cells(0, 1), "c;d.zip");
    w->StringGrid1Click();
    EXPECT_EQ(w->StatusBar1->currentMessage(), a);
    w->StringGrid1DblClick();
  });
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), a);
}

TEST_F(FavoritesTest, SortedBySizeTheDoubleClickedRowOpens) {
  // The data sizes give archive sizes in the order small, mid, big.
  const QString big = archiveOf("big.zip", 9000), small = archiveOf("small.zip", 50), mid = archiveOf("mid.zip", 2000);
  for (const QString& a : {big, small, mid}) addFavorite(a);
  ASSERT_EQ(form->Favorites.size(), 3);
  // Opening an empty path first means the archive checked after the window can only come from the
  // double-click.
  open(QString());
  withFavoritesWindow([&](TF_Favorites* w) {
    EXPECT_EQ(w->StringGrid1->Cells(0, 0), "Zip archive");
    EXPECT_EQ(w->StringGrid1->Cells(2, 0), "Size");
    // Ascending by column 2, Size, puts small on row 1 and big on row 3.
    w->StringGrid1->SortByColumn(2, true);
    EXPECT_EQ(w->StringGrid1->Cells(0, 1), "small.zip");
    EXPECT_EQ(w->StringGrid1->Cells(0, 3), "big.zip");
    // Selects row 1 across all columns, the smallest archive after sorting.
    w->StringGrid1->setSelection(GridRect{0, 1, 3, 1});
    w->StringGrid1DblClick();
    EXPECT_EQ(w->result(), QDialog::Accepted);
  });
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), small);
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + small);
  EXPECT_TRUE(form->Extract1->isEnabled());
  // Not entered in the recent list.
  EXPECT_TRUE(recent().isEmpty());

  // Removing the row sorted last removes that archive's favourite.
  withFavoritesWindow([&](TF_Favorites* w) {
    // Descending puts big on row 1.
    w->StringGrid1->SortByColumn(2, false);
    EXPECT_EQ(w->StringGrid1->Cells(0, 1), "big.zip");
    w->StringGrid1->setSelection(GridRect{0, 1, 3, 1});
    w->bu_DeleteClick();
    // The header plus the two rows left.
    EXPECT_EQ(w->StringGrid1->RowCount(), 3);
  });
  ASSERT_EQ(form->Favorites.size(), 2);
  // The remaining favourites keep the order in which they were added.
  EXPECT_EQ(ParseFavoriteLine(form->Favorites[0]).path, small);
  EXPECT_EQ(ParseFavoriteLine(form->Favorites[1]).path, mid);
}

TEST_F(FavoritesTest, RemovingTheLastFavoriteLeavesOneEmptyRow) {
  const QString a = archiveOf("only.zip", 10);
  addFavorite(a);
  open(QString());
  withFavoritesWindow([&](TF_Favorites* w) {
    w->bu_DeleteClick();
    // After the last delete the grid keeps its header and one empty row.
    EXPECT_EQ(w->StringGrid1->RowCount(), 2);
    EXPECT_EQ(w->StringGrid1->Cells(0, 1), "");
    w->StringGrid1DblClick();  // nothing to open
    w->bu_DeleteClick();
    // A delete on the empty row neither opens anything nor accepts the window.
    EXPECT_NE(w->result(), QDialog::Accepted);
  });
  EXPECT_TRUE(form->Favorites.isEmpty());
  // Favorites.lst is either empty or gone.
  EXPECT_EQ(favoritesFile(), QByteArray());
  // Nothing was opened from the empty row.
  EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
}

TEST_F(FavoritesTest, RarFavoriteOpensInRarMode) {
  ASSERT_TRUE(form->rar->LoadedDLL());
  const QString rar = dir.filePath("r.rar");
  // Copied into the test folder, so the favourite points at a path this test owns.
  QFile::copy(rarFixture("rar.rar"), rar);
  prompts.answerFiles({rar});
  form->BU_OpenClick();
  // Added while in RAR mode, so the favourite's path is the RAR file.
  form->AddzipfiletoF1Click();
  ASSERT_EQ(form->Favorites.size(), 1);
  EXPECT_EQ(ParseFavoriteLine(form->Favorites[0]).path, rar);
  // Closed first, so the double-click has to open it again.
  form->Closearchive1Click();
  withFavoritesWindow([&](TF_Favorites* w) { w->StringGrid1DblClick(); });
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(form->ListedCount, 5);
}

TEST_F(FavoritesTest, FavoritesWindowAtStartWhenTheSettingIsOn) {
  int shown = 0;
  // Counts only favourites windows, so other dialogs do not change the number.
  modal.on<QDialog>([&](QDialog* d) { shown += qobject_cast<TF_Favorites*>(d) != nullptr; });
  settings->cb_OpenStart->setChecked(false);
  // OpenFavoritesAtStart reads the checkbox on each call.
  form->OpenFavoritesAtStart();
  EXPECT_EQ(shown, 0);
  settings->cb_OpenStart->setChecked(true);
  form->OpenFavoritesAtStart();
  EXPECT_EQ(shown, 1);
}

// A favourite whose file was deleted is not opened as an empty archive: the
// window says so and offers to drop it; either answer keeps the window open.
TEST_F(FavoritesTest, DeletedArchiveIsReportedAndCanBeRemoved) {
  const QString kept = archiveOf("kept.zip", 30);
  const QString gone = dir.filePath("gone.zip");
  struct Case {
    int answer;
    QStringList left;
  } cases[] = {{tovrik::BtnNo, {kept, gone}}, {tovrik::BtnYes, {kept}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == tovrik::BtnYes ? "Yes" : "No");
    // Each case starts from an empty list: the file is removed and the list reloaded.
    QFile::remove(dir.filePath("Favorites.lst"));
    form->LoadFavorites();
    // gone.zip is made again in each case, since the case before deleted it.
    archiveOf("gone.zip", 40);
    // Added while it exists, so the add succeeds; kept is row 1 and gone is row 2.
    for (const QString& a : {kept, gone}) addFavorite(a);
    // Deleted only after adding, so the favourite outlives its file.
    QFile::remove(gone);
    open(kept);
    prompts.records.clear();
    // The answer is queued before the window opens, so the confirmation receives it.
    prompts.answerButton(c.answer);
    withFavoritesWindow([&](TF_Favorites* w) {
      // Row 2 is gone.zip, the second one added.
      w->StringGrid1->setSelection(GridRect{0, 2, 3, 2});
      w->StringGrid1DblClick();
      EXPECT_NE(w->result(), QDialog::Accepted);
      // The window is not accepted, and the grid holds a header plus one row per favourite left.
      EXPECT_EQ(w->StringGrid1->RowCount(), static_cast<int>(c.left.size()) + 1);
    });
    ASSERT_EQ(prompts.records.size(), 1u);
    EXPECT_EQ(prompts.records[0].kind, PromptKind::Confirmation);
    EXPECT_EQ(prompts.records[0].buttons, tovrik::BtnYes | tovrik::BtnNo);
    EXPECT_EQ(prompts.records[0].text, "The archive " + gone + " no longer exists.\n\nRemove it from your favorites?");
    QStringList left;
    for (const QString& line : form->Favorites) left << ParseFavoriteLine(line).path;
    EXPECT_EQ(left, c.left);
    form->LoadFavorites();
    EXPECT_EQ(form->Favorites.size(), c.left.size());  // and so reads Favorites.lst
    // The archive open before stays open.
    EXPECT_EQ(form->ZipEngine1->ZipFileName(), kept);
  }
}
