// Searching a tree made by the test: order and skip rules of the walk, the
// result window, abort, opening what was found and adding found files.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "DirWalker.h"
#include "MainWindowFixture.h"
#include "SettingsFile.h"
#include "SortGrid.h"
#include "SearchResultWindow.h"
#include "SearchWindow.h"
#include "TestFiles.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

using tovrik::BtnNo;
using tovrik::BtnYes;

namespace {

void touch(const QString& path, const QByteArray& data = "x") { testfiles::writeFile(path, data); }

QByteArray zipOf(const QString& folder, const QString& member) {
  const QString archive = folder + "/made.zip";
  QProcess zip;
  zip.setWorkingDirectory(folder);
  zip.start("zip", {"-q", "-X", archive, member});
  zip.waitForFinished();
  QFile f(archive);
  f.open(QIODevice::ReadOnly);
  const QByteArray data = f.readAll();
  f.close();
  QFile::remove(archive);
  return data;
}

// The number below which every descriptor is taken: a limit of this many
// open files leaves none to open.
int lowestFreeDescriptor() {
  const int fd = ::dup(0);
  ::close(fd);
  return fd;
}

// Sets the soft limit of open files while it lives.
class FileLimit {
 public:
  FileLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~FileLimit() { restore(); }
  void set(rlim_t n) {
    rlimit l = saved_;
    l.rlim_cur = n;
    ::setrlimit(RLIMIT_NOFILE, &l);
  }
  void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// A chain of `depth` folders "d" below base (far beyond PATH_MAX), made and
// removed by descriptors.
void makeChain(const QString& base, int depth, const std::function<void(int fd, int level)>& atLevel) {
  int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; level <= depth; ++level) {
    ::mkdirat(fd, "d", 0755);
    const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = sub;
    atLevel(fd, level);
  }
  ::close(fd);
}
void removeChain(const QString& base) {
  // Lifts each level's child up to base and removes the emptied level, so
  // no path is ever longer than two components.
  const int top = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
  for (;;) {
    const int d = ::openat(top, "d", O_RDONLY | O_DIRECTORY);
    if (d < 0) break;
    for (const char* f : {"mid.zip", "bottom.zip"}) ::unlinkat(d, f, 0);
    const bool more = ::renameat(d, "d", top, "next") == 0;
    ::close(d);
    ::unlinkat(top, "d", AT_REMOVEDIR);
    if (!more || ::renameat(top, "next", top, "d") != 0) break;
  }
  ::close(top);
}

}  // namespace

// Run by WalkReportsFoldersItCannotEnter as another user: walks the folder
// named in TOVRIK_WALK_START and prints what it found and skipped.
TEST(SearchWalkChild, DISABLED_WalkAndPrint) {
  const char* start = std::getenv("TOVRIK_WALK_START");
  ASSERT_NE(start, nullptr);
  TDirNavigator nav;
  std::vector<SearchResult> r;
  ASSERT_TRUE(nav.Walk(QString::fromLocal8Bit(start), true, "*.zip", r));
  for (const SearchResult& f : r) std::printf("FOUND %s\n", f.path.toLocal8Bit().constData());
  for (const SkippedFolder& f : nav.Skipped)
    std::printf("SKIPPED %s: %s\n", f.path.toLocal8Bit().constData(), f.reason.toLocal8Bit().constData());
}

class SearchTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    form->ZipEngine1->setDLLDirectory(QStringLiteral(TOVRIK_BIN_DIR));
    root = dir.filePath("tree");
    QDir().mkpath(root);
    touch(root + "/member.txt", "member text\n");
    const QByteArray zip = zipOf(root, "member.txt");
    QFile::remove(root + "/member.txt");
    for (const char* p : {"/a.zip", "/backup.tar.zip", "/B.ZIP", "/sub/c.zip", "/sub/deeper/d.zip", "/semi;colon/e.zip",
                          "/.hidden.zip", "/.hiddendir/x.zip", "/sub/.y.zip"})
      touch(root + p, zip);
    touch(root + "/notes.txt", "notes");
    touch(root + "/sub/notes.txt", "more notes");
    QFile::copy(QStringLiteral(TOVRIK_RAR_FIXTURES) + "/rar5_stored.rar", root + "/music.rar");
    // A loop and a link to a folder: neither is followed.
    ::symlink(root.toLocal8Bit().constData(), (root + "/sub/loop").toLocal8Bit().constData());
    ::symlink((root + "/sub").toLocal8Bit().constData(), (root + "/linked").toLocal8Bit().constData());
  }

  std::vector<SearchResult> walk(const QString& pattern, bool recursive, const QString& start = QString()) {
    TDirNavigator nav;
    std::vector<SearchResult> r;
    EXPECT_TRUE(nav.Walk(start.isEmpty() ? root : start, recursive, pattern.toUtf8(), r));
    return r;
  }
  QStringList paths(const std::vector<SearchResult>& r) {
    QStringList l;
    for (const auto& x : r) l << x.path.mid(root.size() + 1);
    return l;
  }

  // Runs a search in the window; the result window is handed to inspect.
  void search(int mode, const QString& pattern, bool recursive, const std::function<void(TF_Result*)>& inspect) {
    const auto s = form->CreateSearchForm(mode);
    s->ed_Startin->setText(root);
    s->ed_file->setText(pattern);
    s->ch_Recursive->setChecked(recursive);
    modal.on<QDialog>([&](QDialog* d) {
      if (auto* r = qobject_cast<TF_Result*>(d)) inspect(r);
    });
    s->bu_StartClick();
    modal.off<QDialog>();
  }

  QString root;
};

TEST_F(SearchTest, WalkKeepsFolderOrderSkipsHiddenAndNeverFollowsLinkedFolders) {
  const QString before = QDir::currentPath();
  QStringList found = paths(walk("*.zip", true));
  // A folder's own files come before any of its subfolders' files.
  const int c = found.indexOf("sub/c.zip"), d = found.indexOf("sub/deeper/d.zip");
  ASSERT_GE(c, 0);
  EXPECT_LT(c, d);
  for (const char* top : {"a.zip", "backup.tar.zip", "B.ZIP"}) EXPECT_LT(found.indexOf(top), c) << top;
  found.sort();
  EXPECT_EQ(found,
            (QStringList{"B.ZIP", "a.zip", "backup.tar.zip", "semi;colon/e.zip", "sub/c.zip", "sub/deeper/d.zip"}));
  EXPECT_EQ(QDir::currentPath(), before);

  QStringList flat = paths(walk("*.zip", false));
  flat.sort();
  EXPECT_EQ(flat, (QStringList{"B.ZIP", "a.zip", "backup.tar.zip"}));
  EXPECT_EQ(paths(walk("?otes.txt", false)), QStringList{"notes.txt"});
}

TEST_F(SearchTest, PatternTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.zip", "a.zip", true},
      {"*.zip", "A.ZIP", true},
      {"*.zip", "a.zipx", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},
      {"*", "anything", true},
      {"[ab].txt", "[ab].txt", true},
      {"[ab].txt", "a.txt", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxbxxa", false},
      {"backup.*.zip", "backup.tar.zip", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  EXPECT_TRUE(CheckSearchPattern("*.zip").isEmpty());
  EXPECT_FALSE(CheckSearchPattern("../*.zip").isEmpty());
  EXPECT_FALSE(CheckSearchPattern("sub/*.zip").isEmpty());
}

TEST_F(SearchTest, TenThousandFilesAndTheResultWindowFields) {
  for (int i = 0; i < 10000; ++i) touch(root + QStringLiteral("/many/f%1.dat").arg(i, 5, 10, QChar('0')), "12345");
  const QString dated = root + "/many/f00042.dat";
  const timeval times[2] = {{981158400, 0}, {981158400, 0}};  // 2001-02-03
  ::utimes(dated.toLocal8Bit().constData(), times);
  bool shown = false;
  search(2, "*.dat", true, [&](TF_Result* r) {
    shown = true;
    EXPECT_EQ(r->la_Result->text(), "10000 files matching *.dat found");
    EXPECT_EQ(r->StringGrid1->RowCount(), 10001);
    EXPECT_EQ(r->StringGrid1->Cells(0, 0), "File Name");
    for (int row = 1; row < r->StringGrid1->RowCount(); ++row) {
      if (r->StringGrid1->Cells(0, row) != dated) continue;
      EXPECT_EQ(r->StringGrid1->Cells(1, row),
                QLocale::system().toString(QDateTime::fromSecsSinceEpoch(981158400).date(), QLocale::ShortFormat));
      EXPECT_EQ(r->StringGrid1->Cells(2, row), "5");
    }
    EXPECT_FALSE(r->bu_Open->isVisibleTo(r));
    EXPECT_TRUE(r->bu_Files->isVisibleTo(r));
  });
  EXPECT_TRUE(shown);

  // Nothing found: a count of 0 and one empty row; open and add do nothing.
  search(2, "*.nothing", true, [&](TF_Result* r) {
    EXPECT_EQ(r->la_Result->text(), "0 files matching *.nothing found");
    EXPECT_EQ(r->StringGrid1->RowCount(), 2);
    r->bu_FilesClick();
    EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
  });
}

TEST_F(SearchTest, AbortStopsTheWalkAndShowsNoResult) {
  for (int i = 0; i < 50; ++i) touch(root + QStringLiteral("/deep/d%1/f.zip").arg(i));
  TDirNavigator nav;
  int after = 0;
  nav.AfterNavigate = [&](TDirNavigator*) { ++after; };
  nav.OnRecurse = [&](TDirNavigator* n, const QString&) {
    if (n->FoldersVisited == 3) n->Abort();
  };
  std::vector<SearchResult> r;
  nav.Walk(root, true, "*.zip", r);
  EXPECT_EQ(nav.FoldersVisited, 3);
  EXPECT_EQ(after, 1);

  const auto s = form->CreateSearchForm(1);
  s->ed_Startin->setText(root);
  s->ed_file->setText("*.zip");
  bool resultShown = false;
  modal.on<QDialog>([&](QDialog*) { resultShown = true; });
  QTimer::singleShot(0, s->bu_Abort, &QPushButton::click);  // runs at the walk's first yield
  s->bu_StartClick();
  EXPECT_FALSE(resultShown);
  EXPECT_FALSE(s->Running);
  EXPECT_EQ(s->bu_Abort->text(), "&Close");
  EXPECT_LT(s->DirNav.FoldersVisited, 5);
  // Once stopped, Close closes the window at the first click.
  s->show();
  s->bu_Abort->click();
  EXPECT_FALSE(s->isVisible());
}

TEST_F(SearchTest, StartChecksThePatternAndTheFolder) {
  const auto s = form->CreateSearchForm(1);
  s->bu_StartClick();
  s->ed_file->setText("../*.zip");
  s->bu_StartClick();
  s->ed_file->setText("*.zip");
  s->ed_Startin->setText(root + "/missing");
  s->bu_StartClick();
  const QStringList m = prompts.messages();
  ASSERT_EQ(m.size(), 3);
  EXPECT_EQ(m[0], "You must enter a Search pattern first!");
  EXPECT_TRUE(m[1].contains("\"..\""));
  EXPECT_EQ(m[2], "No such file or directory: " + root + "/missing");
}

TEST_F(SearchTest, OpeningZipRarAndADoubleDottedName) {
  // ZIP through the result window: both windows close.
  {
    const auto s = form->CreateSearchForm(1);
    s->ed_Startin->setText(root);
    s->ed_file->setText("a.zip");
    modal.on<QDialog>([&](QDialog* d) {
      if (auto* r = qobject_cast<TF_Result*>(d)) r->StringGrid1DblClick();
    });
    s->show();
    s->bu_StartClick();
    modal.off<QDialog>();
    EXPECT_FALSE(s->isVisible());
  }
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), root + "/a.zip");
  EXPECT_EQ(form->windowTitle(), "Tovrik - " + root + "/a.zip");
  EXPECT_EQ(form->ZipEngine1->DirEntries().size(), 1u);

  // backup.tar.zip: its type is "tar"; No leaves everything as it was.
  prompts.answerButton(BtnNo);
  EXPECT_FALSE(form->OpenFoundArchive(root + "/backup.tar.zip"));
  EXPECT_EQ(prompts.messages(), QStringList{"This may not be a valid Zipfile, try open it anyway?"});
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), root + "/a.zip");

  EXPECT_TRUE(form->OpenFoundArchive(root + "/music.rar"));
  EXPECT_TRUE(form->RarMode);
  EXPECT_EQ(form->rar->ArchiveName, root + "/music.rar");

  prompts.answerButton(BtnYes);
  EXPECT_TRUE(form->OpenFoundArchive(root + "/backup.tar.zip"));
  EXPECT_FALSE(form->RarMode);
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), root + "/backup.tar.zip");
}

TEST_F(SearchTest, AddingFoundFilesWithoutAnArchiveUsesTheDefaultArchive) {
  const QString target = dir.filePath("out/Default.zip");
  QDir().mkpath(dir.filePath("out"));
  settings->ed_Zipname->setText(target);
  search(2, "*.zip", true, [&](TF_Result* r) {
    // Sorted by name so the two rows with a ";" in the path and c.zip lead.
    r->StringGrid1->SortByColumn(0, false);
    r->StringGrid1->setSelection(GridRect{0, 1, 2, 3});
    r->StringGrid1DblClick();  // a file search: nothing happens
    EXPECT_TRUE(form->ZipEngine1->ZipFileName().isEmpty());
    r->bu_FilesClick();
  });
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), target);
  ASSERT_TRUE(QFile::exists(target));
  QStringList names;
  for (const ZipDirEntry& e : form->ZipEngine1->DirEntries()) names << QFileInfo(e.Name).fileName();
  names.sort();
  EXPECT_EQ(names, (QStringList{"c.zip", "d.zip", "e.zip"}));
  EXPECT_EQ(prompts.messages().last(), "3 files were added");

  // In RAR mode adding is refused.
  form->OpenFoundArchive(root + "/music.rar");
  prompts.records.clear();
  form->AddFoundFiles({root + "/a.zip"});
  EXPECT_EQ(prompts.messages(), QStringList{"Tovrik don't support this action on RAR files!"});
}

// A tree 3,000 folders deep is searched to the bottom with only a few
// descriptors to spare: the walk keeps one folder open, not one per level.
TEST_F(SearchTest, DeepTreeIsSearchedWithFewDescriptorsToSpare) {
  const QString deep = root + "/deep";
  QDir().mkpath(deep);
  makeChain(deep, 3000, [](int fd, int level) {
    const char* name = level == 1500 ? "mid.zip" : level == 3000 ? "bottom.zip" : nullptr;
    if (name) ::close(::openat(fd, name, O_WRONLY | O_CREAT, 0644));
  });
  TDirNavigator nav;
  std::vector<SearchResult> r;
  {
    FileLimit limit;
    limit.set(rlim_t(lowestFreeDescriptor() + 4));
    ASSERT_TRUE(nav.Walk(deep, true, "*.zip", r));
  }
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, deep + QString("/d").repeated(1500) + "/mid.zip");
  EXPECT_EQ(r[1].path, deep + QString("/d").repeated(3000) + "/bottom.zip");
  EXPECT_TRUE(nav.Skipped.empty());
  EXPECT_EQ(nav.FoldersVisited, 3001);
  removeChain(deep);
}

// When no descriptor is left to open a subfolder (EMFILE), what was found is
// shown and the folders that were not searched are named with the reason.
TEST_F(SearchTest, FoldersThatCouldNotBeOpenedAreListedInTheResultWindow) {
  const auto s = form->CreateSearchForm(1);
  s->ed_Startin->setText(root);
  s->ed_file->setText("*.zip");
  FileLimit limit;
  // Once the start folder is open, nothing more can be opened until the
  // walk ends.
  s->DirNav.BeforeNavigate = [&](TDirNavigator*) { limit.set(rlim_t(lowestFreeDescriptor())); };
  s->DirNav.AfterNavigate = [&](TDirNavigator*) { limit.restore(); };
  QStringList skipped, found;
  bool labelShown = false;
  modal.on<QDialog>([&](QDialog* d) {
    auto* r = qobject_cast<TF_Result*>(d);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < r->lb_Skipped->count(); ++i) skipped << r->lb_Skipped->item(i)->text();
    for (int row = 1; row < r->StringGrid1->RowCount(); ++row) found << r->StringGrid1->Cells(0, row);
    labelShown = r->la_Skipped->isVisibleTo(r) && r->lb_Skipped->isVisibleTo(r);
  });
  s->bu_StartClick();
  limit.restore();
  skipped.sort();
  found.sort();
  const QString emfile = QString::fromLocal8Bit(std::strerror(EMFILE));
  EXPECT_EQ(skipped, QStringList({root + "/semi;colon/: " + emfile, root + "/sub/: " + emfile}));
  EXPECT_EQ(found, QStringList({root + "/B.ZIP", root + "/a.zip", root + "/backup.tar.zip"}));
  EXPECT_TRUE(labelShown);

  // A search that could enter everything shows no such list.
  labelShown = true;
  s->DirNav.BeforeNavigate = nullptr;
  s->DirNav.AfterNavigate = nullptr;
  modal.on<QDialog>([&](QDialog* d) {
    auto* r = qobject_cast<TF_Result*>(d);
    labelShown = r->la_Skipped->isVisibleTo(r) || r->lb_Skipped->count() > 0;
  });
  s->bu_StartClick();
  EXPECT_FALSE(labelShown);
}

// A folder the user may not enter (EACCES) is named, and the walk goes on
// with the rest; run as an unprivileged user, since root enters everything.
TEST_F(SearchTest, WalkReportsFoldersItCannotEnter) {
  QTemporaryDir shared;  // in the system's temporary folder, reachable by others
  ASSERT_TRUE(shared.isValid());
  ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
  touch(shared.path() + "/open/x.zip");
  touch(shared.path() + "/locked/y.zip");
  touch(shared.path() + "/z.zip");
  ::chmod(QFile::encodeName(shared.path() + "/open").constData(), 0755);
  ::chmod(QFile::encodeName(shared.path() + "/locked").constData(), 0700);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TOVRIK_WALK_START", shared.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.setWorkingDirectory("/");
  child.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", QFile::symLinkTarget("/proc/self/exe"),
                          "--gtest_also_run_disabled_tests", "--gtest_filter=SearchWalkChild.DISABLED_WalkAndPrint"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
  ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
  QStringList lines;
  for (const QString& l : out.split('\n'))
    if (l.startsWith("FOUND ") || l.startsWith("SKIPPED ")) lines << l;
  lines.sort();
  EXPECT_EQ(lines,
            QStringList({"FOUND " + shared.path() + "/open/x.zip", "FOUND " + shared.path() + "/z.zip",
                         "SKIPPED " + shared.path() + "/locked/: " + QString::fromLocal8Bit(std::strerror(EACCES))}));
}
