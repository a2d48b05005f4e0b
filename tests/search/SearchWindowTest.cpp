// The search and result windows on their own, without a main window: what
// they were given at construction and what they raise. Built against the
// search library alone, so a window that reached back into the main window
// would not link.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "SortGrid.h"
#include "TestApp.h"
#include "SearchResultWindow.h"
#include "SearchWindow.h"

// The tests check the search window and its result window with a modal runner that replaces
// running the result dialog: the runner shows the dialog, sorts its grid by name and passes it to
// each case's action. run() fills in the start folder and the "*.zip" pattern, then presses start.
// The runner sets ranResult, and run() checks it afterwards. The first test presses the open or
// add button, or double-clicks a row, and records what OnOpenArchive and OnAddFiles receive. The
// second test checks the caption and the grid's cell colour.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Both PrintTo overloads sit in Qt's namespace so Google Test finds them by argument lookup and
// prints readable values in failure messages.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

class SearchWindowTest : public AppFolderTest {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    root = dir.filePath("tree");
    QDir().mkpath(root);
    // Each file holds one byte, so sorting by name gives a, b and c in grid rows 1 to 3.
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
      QFile f(root + '/' + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x");
    }
  }

  // Shows the search window and searches the tree for "*.zip".
  void run(TF_Search& s) {
    s.ed_Startin->setText(root);
    s.ed_file->setText("*.zip");
    s.show();
    s.bu_StartClick();
    EXPECT_TRUE(ranResult) << "no result window";
  }
  // The modal runner: shows the result window and hands it to act with its
  // rows sorted by name (a, b, c in rows 1 to 3).
  std::function<int(QDialog*)> runner(const std::function<void(TF_Result*)>& act) {
    return [this, act](QDialog* d) {
      auto* r = qobject_cast<TF_Result*>(d);
      EXPECT_NE(r, nullptr);
      // A dialog that is not a result window has already failed the check above, and 0 stands for
      // a dialog that was not accepted.
      if (!r) return 0;
      ranResult = true;
      r->show();
      r->StringGrid1->SortByColumn(0, true);
      act(r);
      // Hands back the dialog's own result code, as exec would.
      return r->result();
    };
  }

  QString root;
  bool ranResult = false;
};

enum class Action { OpenButton, DoubleClick, FilesButton };

TEST_F(SearchWindowTest, ResultWindowRaisesTheEventOfItsModeAndClosesBothWindowsOnlyWhenItWasHandled) {
  struct Case {
    const char* what;
    TF_Search::Mode mode;
    Action action;
    bool opened;             // what OnOpenArchive answers
    QStringList wantOpened;  // file names passed to OnOpenArchive
    QStringList wantAdded;   // file names passed to OnAddFiles
    bool closed;             // both windows closed
  } cases[] = {
      {"open button, archive opened", TF_Search::ArchiveSearch, Action::OpenButton, true, {"b.zip"}, {}, true},
      {"open button, user said No", TF_Search::ArchiveSearch, Action::OpenButton, false, {"b.zip"}, {}, false},
      {"double click in an archive search", TF_Search::ArchiveSearch, Action::DoubleClick, true, {"b.zip"}, {}, true},
      {"double click in a file search", TF_Search::FileSearch, Action::DoubleClick, true, {}, {}, false},
      {"add button", TF_Search::FileSearch, Action::FilesButton, true, {}, {"b.zip", "c.zip"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is shared across cases, so the flag is cleared for each one.
    ranResult = false;
    TF_Result* result = nullptr;
    TF_Search s(nullptr, c.mode, SearchSettings{}, runner([&](TF_Result* r) {
                  result = r;
                  EXPECT_EQ(r->bu_Open->isVisibleTo(r), c.mode == TF_Search::ArchiveSearch);
                  EXPECT_EQ(r->bu_Files->isVisibleTo(r), c.mode == TF_Search::FileSearch);
                  // Selects the rows of b.zip and c.zip. The cases expect the open actions to pass
                  // only b.zip and the add button to pass both.
                  r->StringGrid1->setSelection(GridRect{0, 2, 2, 3});
                  switch (c.action) {
                    case Action::OpenButton: r->bu_Open->click(); break;
                    case Action::DoubleClick: r->StringGrid1DblClick(); break;
                    case Action::FilesButton: r->bu_Files->click(); break;
                  }
                }));
    QStringList opened, added;
    bool bothClosedWhenAdding = false;
    s.OnOpenArchive = [&](const QString& path) {
      opened << QFileInfo(path).fileName();
      EXPECT_EQ(QFileInfo(path).absolutePath(), root);
      return c.opened;
    };
    s.OnAddFiles = [&](const QStringList& paths) {
      for (const QString& p : paths) added << QFileInfo(p).fileName();
      // Taken while OnAddFiles runs, so it shows both windows were already hidden before the files
      // were handed over.
      bothClosedWhenAdding = !s.isVisible() && result && !result->isVisible();
    };
    run(s);
    EXPECT_EQ(opened, c.wantOpened);
    EXPECT_EQ(added, c.wantAdded);
    // Only cases that add files reach OnAddFiles, so only they can test the closing order.
    if (!c.wantAdded.isEmpty()) {
      EXPECT_TRUE(bothClosedWhenAdding);
    }
    EXPECT_EQ(!s.isVisible(), c.closed);
  }
}

TEST_F(SearchWindowTest, CaptionFollowsTheModeAndTheGridTakesTheColoursOfTheSettings) {
  const QColor header(0x40, 0x20, 0x10), cells(0xF0, 0xE0, 0xD0);
  // A grid's own cell colour is the default, and the assertion keeps it different from the chosen
  // colour so that the two cases can be told apart.
  const QColor ownCells = TSortGrid(nullptr).palette().color(QPalette::Base);
  ASSERT_NE(ownCells, cells);
  struct Case {
    TF_Search::Mode mode;
    SearchSettings settings;
    const char* caption;
    QColor wantCells;
  } cases[] = {
      {TF_Search::ArchiveSearch, SearchSettings{header, cells}, "Search for archive(s)", cells},
      {TF_Search::FileSearch, SearchSettings{}, "Search for file(s)", ownCells},
  };
  for (const Case& c : cases) {
    ranResult = false;
    QColor shown;
    TF_Search s(nullptr, c.mode, c.settings,
                runner([&](TF_Result* r) { shown = r->StringGrid1->palette().color(QPalette::Base); }));
    // The caption is set at construction, before any search runs.
    EXPECT_EQ(s.windowTitle(), c.caption);
    run(s);
    EXPECT_EQ(shown, c.wantCells) << c.caption;
  }
}

}  // namespace
