// View, Run and Install: members taken out of the open archive into a private
// folder and shown, edited and put back, started, or installed.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "AdvImage.h"
#include "ColorPanel.h"
#include "ExtractedMember.h"
#include "MemberLaunch.h"
#include "PrivateFolder.h"
#include "Processes.h"
#include "Prompts.h"
#include "TextViewer.h"
#include "Shell.h"
#include "SortGrid.h"
#include "FileToInstallWindow.h"
#include "InstallWindow.h"
#include "Utils.h"
#include "MainWindow.h"
#include "ImageViewer.h"
#include "SettingsDialog.h"

using tovrik::BtnYes;
using tovrik::ExtractedMember;
using tovrik::prompts;

namespace {

const QString kNoFileSelected = QStringLiteral("Error :No file selected");
const QString kExtractFailed = QStringLiteral("Error in Extract; Fatal DLL Exception");

// The engine's Extract and Add change the current folder; this puts it back.
struct CurrentFolderGuard {
  QString saved = QDir::currentPath();
  ~CurrentFolderGuard() { QDir::setCurrent(saved); }
};

struct BusyCursorGuard {
  BusyCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursorGuard() { QApplication::restoreOverrideCursor(); }
};

QString bareName(const QString& stored) { return stored.mid(stored.lastIndexOf('/') + 1); }

// The entries of a ";"-separated setting in order; empty entries (a ";" at
// the end, or two in a row) name nothing.
QStringList settingEntries(const QString& text) {
  QStringList out;
  for (const QString& f : text.split(';'))
    if (!f.isEmpty()) out << f;
  return out;
}

// The stored name of the member the selection's top row shows; empty for
// none (or a folder entry, whose bare name is empty).
QString topSelectedMember(const TMainform& m) {
  const int i = m.entryIndexOfRow(m.StringGrid1->Selection().Top);
  const auto& entries = m.ZipEngine1->DirEntries();
  return i >= 0 && i < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(i)].Name : QString();
}

// The folder the private folders of View and Run go under, made (one level)
// when it is missing; empty after reporting a failure.
QString prepareTempBase(const TMainform& m, bool warnWhenUnset) {
  QString base = m.F_Settings ? m.F_Settings->ed_Temp->text() : QString();
  if (base.isEmpty()) {
    base = AddBackslash(QDir::tempPath());
    if (warnWhenUnset) prompts().warning(QStringLiteral("You havn't set TEMP Directory, using: ") + base);
    return base;
  }
  if (!QFileInfo(base).isDir() && !QDir().mkdir(base)) {
    prompts().error(QStringLiteral("Cannot create directory ") + base);
    return QString();
  }
  return base;
}

std::unique_ptr<PrivateFolder> makePrivateFolder(const QString& base) {
  auto folder = std::make_unique<PrivateFolder>(base);
  if (folder->ok()) return folder;
  prompts().error(QStringLiteral("Cannot create a temporary folder in ") + base);
  return nullptr;
}

// Extracts the members (full stored names) below folder, each in its own
// folders, so two members of the same name never meet.
void extractMembers(TZipEngine& zip, const QString& folder, const QStringList& members) {
  CurrentFolderGuard cwd;
  QDir().mkpath(folder);
  zip.FSpecArgs = members;
  zip.ExtrBaseDir = folder;
  zip.Verbose = true;
  zip.Trace = false;
  zip.ExtrOptions = ExtrOpts();
  zip.ExtrOptions.include(ExtrDirNames);
  zip.ExtrOptions.include(ExtrOverWrite);
  try {
    zip.Extract();
  } catch (...) {
    prompts().warning(kExtractFailed);
  }
}

// What an external program may have changed about a file: a change of any
// of these is an edit worth putting back.
struct FileState {
  bool present = false;
  qint64 size = 0;
  struct timespec mtime {};
  QByteArray digest;
  bool operator==(const FileState& o) const {
    return present == o.present && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && digest == o.digest;
  }
};

FileState stateOf(const ExtractedMember& f) {
  FileState s;
  struct stat st {};
  if (!f.ok() || ::fstat(f.fd(), &st) != 0) return s;
  s.present = true;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buf[65536];
  off_t at = 0;
  for (ssize_t got; (got = ::pread(f.fd(), buf, sizeof buf, at)) > 0; at += got) hash.addData(QByteArrayView(buf, got));
  s.digest = hash.result();
  return s;
}

// The edited copy of a member that could not go back into the archive, kept
// for the user in a folder of its own that nothing removes.
QString keepEditedCopy(const QString& base, const QString& file) {
  PrivateFolder kept(base, QStringLiteral("tovrik-edited-"));
  if (!kept.ok()) return QString();
  const QString target = kept.filePath(QFileInfo(file).fileName());
  if (!QFile::copy(file, target)) return QString();
  kept.release();
  return target;
}

// Puts file back into the archive as the member stored, replacing it; false
// when it did not go in (the engine has given its message, or this one has).
bool putBack(TMainform& m, const QString& stageFolder, const QString& stored, const QString& file) {
  const QString staged = stageFolder + '/' + stored;
  QDir().mkpath(QFileInfo(staged).absolutePath());
  QFile::remove(staged);
  if (!QFile::copy(file, staged)) {
    prompts().error(QStringLiteral("Cannot copy ") + file);
    return false;
  }
  TZipEngine& zip = *m.ZipEngine1;
  // The add runs in the staging folder: a relative archive name would name
  // a new archive there.
  const QString archive = QFileInfo(zip.ZipFileName()).absoluteFilePath();
  if (zip.ZipFileName() != archive) zip.setZipFileName(archive);
  bool added = false;
  {
    CurrentFolderGuard cwd;
    // The name given relative to the staging folder is the name stored.
    QDir::setCurrent(stageFolder);
    zip.Verbose = true;
    zip.Trace = false;
    zip.AddOptions = AddOpts();
    zip.AddCompLevel = 9;
    zip.AddOptions.include(AddDirNames);
    zip.FSpecArgs = QStringList{stored};
    try {
      zip.Add();
      added = zip.SuccessCount() > 0;
    } catch (...) {
      prompts().warning(kExtractFailed);
    }
  }
  if (added) m.ArchiveChanged = true;
  zip.setZipFileName(archive);
  if (added) m.SelectMember(stored);
  return added;
}

// After a put-back that failed: the user's edit must not go with the
// private folder.
void reportLostPutBack(const QString& base, const QString& edited) {
  const QString kept = keepEditedCopy(base, edited);
  if (kept.isEmpty())
    prompts().error(QStringLiteral("The edited file could not be put back into the archive, nor kept: ") + edited);
  else prompts().error(QStringLiteral("The edited file could not be put back into the archive; it is kept as ") + kept);
}

void viewAsText(TMainform& m) {
  const QString stored = topSelectedMember(m);
  m.WorkName = bareName(stored);
  if (m.WorkName.isEmpty()) {
    prompts().warning(kNoFileSelected);
    return;
  }
  const QString base = prepareTempBase(m, true);
  if (base.isEmpty()) return;
  const auto folder = makePrivateFolder(base);
  if (!folder) return;
  const QString extractFolder = folder->filePath(QStringLiteral("x"));
  extractMembers(*m.ZipEngine1, extractFolder, {stored});
  // Only what the extraction wrote for this member below the folder; a
  // refused name has been reported by the engine.
  const ExtractedMember member = ExtractedMember::find(extractFolder, stored);
  if (!member.ok()) return;
  const QString extracted = member.path();

  const bool builtIn = !m.F_Settings || m.F_Settings->rb_BuiltIn->isChecked();
  QString changed;
  bool keepFolder = false;
  if (builtIn) {
    QDir().mkdir(folder->filePath(QStringLiteral("s")));
    TF_Editform viewer(&m, m.AppTitle.trimmed());
    viewer.LoadFromFile(extracted);
    viewer.setWindowTitle(QStringLiteral("- ") + m.WorkName);
    m.ViewerState = 1;
    viewer.ViewState = 1;
    viewer.ClosingSavePath = folder->filePath(QStringLiteral("s/")) + m.WorkName;
    viewer.setModified(false);
    viewer.OpenFileName = viewer.SaveFileName = m.WorkName;
    viewer.BaseFolder = QFileInfo(extracted).absolutePath();
    m.ShowModal(&viewer);
    viewer.close();  // the closing step runs once, also when the window was never shown
    m.ViewerState = viewer.ViewState;
    if (m.ViewerState == 2) changed = viewer.SavedPath;
  } else {
    const QString editor = m.F_Settings->ed_Editor->text();
    const FileState before = stateOf(member);
    const tovrik::ProgramRun run = tovrik::runProgram(editor, {extracted}, QFileInfo(extracted).absolutePath(), true);
    if (!run.started) {
      prompts().error(NotStartedText(editor));
      m.ViewerState = 0;
      return;
    }
    // The editor may still hold the file (a running copy took it over).
    keepFolder = true;
    // An editor may write a new file under the name: look again.
    const ExtractedMember after = ExtractedMember::find(extractFolder, stored);
    const bool edited = after.ok() && !(stateOf(after) == before);
    m.ViewerState = 0;
    if (edited && prompts().confirm(QStringLiteral("Update zip archive?")) == BtnYes) {
      m.ViewerState = 2;
      changed = after.path();
    }
  }
  if (m.ViewerState == 2 && !changed.isEmpty() && !putBack(m, folder->filePath(QStringLiteral("p")), stored, changed))
    reportLostPutBack(base, changed);
  if (keepFolder) folder->keepUntilExit();
}

void viewImages(TMainform& m, const QStringList& members) {
  const QString base = prepareTempBase(m, true);
  if (base.isEmpty()) return;
  const auto folder = makePrivateFolder(base);
  if (!folder) return;
  const QString extractFolder = folder->filePath(QStringLiteral("x"));
  extractMembers(*m.ZipEngine1, extractFolder, members);
  const bool builtIn = !m.F_Settings || m.F_Settings->rb_BuiltGraphic->isChecked();
  bool keepFolder = false;
  for (const QString& stored : members) {
    const ExtractedMember member = ExtractedMember::find(extractFolder, stored);
    if (!member.ok()) continue;  // refused or not written: the engine has said why
    const QString path = member.path();
    if (builtIn) {
      TF_ShowImg viewer(&m);
      viewer.AdvImage1->LoadFromFile(path);
      viewer.setWindowTitle(path);
      m.ShowModal(&viewer);
      m.repaint();
      QFile::remove(path);
    } else {
      const QString graphic = m.F_Settings->ed_Graphic->text();
      if (!QFileInfo(graphic).isFile()) {
        prompts().error(QStringLiteral("Can't find external graphic viewer!"));
        break;
      }
      const tovrik::ProgramRun run = tovrik::runProgram(graphic, {path}, extractFolder, true);
      if (!run.started) prompts().error(NotStartedText(graphic));
      // A viewer that hands the picture to its running copy returns at once:
      // the pictures stay until the program ends.
      keepFolder = true;
    }
  }
  if (keepFolder) folder->keepUntilExit();
}

}  // namespace

void TMainform::Viewfile1Click() {
  if (RefuseInRarMode()) return;
  ImageList.clear();
  QStringList imageMembers;
  {
    BusyCursorGuard busy;
    const bool builtIn = !F_Settings || F_Settings->rb_BuiltGraphic->isChecked();
    const QString formats = builtIn ? QStringLiteral("GIF;JPG;BMP") : F_Settings->ed_Formats->text();
    const auto& entries = ZipEngine1->DirEntries();
    const GridRect sel = StringGrid1->Selection();
    for (const QString& format : settingEntries(formats)) {
      for (int row = sel.Top; row <= sel.Bottom; ++row) {
        const int i = entryIndexOfRow(row);
        if (i < 0 || i >= static_cast<int>(entries.size())) continue;
        const QString& stored = entries[static_cast<size_t>(i)].Name;
        const QString name = bareName(stored);
        if (!name.contains('.')) continue;
        if (QFileInfo(name).suffix().toLower() == format.toLower()) {
          ImageList << name;
          imageMembers << stored;
        }
      }
    }
  }
  if (ImageList.isEmpty()) viewAsText(*this);
  else viewImages(*this, imageMembers);
}

void TMainform::Executefile1Click() {
  if (RefuseInRarMode()) return;
  prompts().warning(
      QStringLiteral("Please note! If you try to run a setup/installation programit may not work becouse the "
                     "setup/installation program need otherfiles also, Please use Install function instead!"));
  const QString stored = topSelectedMember(*this);
  WorkName = bareName(stored);
  if (WorkName.isEmpty()) {
    prompts().warning(kNoFileSelected);
    return;
  }
  const QString base = prepareTempBase(*this, false);
  if (base.isEmpty()) return;
  const auto folder = makePrivateFolder(base);
  if (!folder) return;
  const QString extractFolder = folder->filePath(QStringLiteral("x"));
  extractMembers(*ZipEngine1, extractFolder, {stored});
  const ExtractedMember member = ExtractedMember::find(extractFolder, stored);
  if (!member.ok()) return;  // refused or not written: the engine has said why
  const QString path = member.path();
  const QString workDir = QFileInfo(path).absolutePath();
  char head[4] = {};
  const ssize_t got = ::pread(member.fd(), head, sizeof head, 0);
  tovrik::ProgramRun run;
  switch (tovrik::HowToRun(WorkName, QByteArray(head, got > 0 ? int(got) : 0), member.mode())) {
    case tovrik::RunAs::Program:
      // A ".sh" script with its "#!" line may have come without the
      // executable bit; the file is ours, in our private folder.
      if ((member.mode() & S_IXUSR) == 0) ::fchmod(member.fd(), (member.mode() & 07777) | S_IXUSR);
      run = tovrik::runProgram(path, {}, workDir, true);
      break;
    case tovrik::RunAs::ShellScript: run = tovrik::runProgram(QStringLiteral("/bin/sh"), {path}, workDir, true); break;
    case tovrik::RunAs::Document:
      tovrik::shellOpenTarget(path);
      // The desktop's application opens the document after we return.
      folder->keepUntilExit();
      return;
  }
  if (!run.started) prompts().error(NotStartedText(path));
}

void TMainform::Install1Click() {
  if (RefuseInRarMode()) return;
  InstallList.clear();
  {
    BusyCursorGuard busy;
    const QString names = F_Settings ? F_Settings->ed_Install->text() : QStringLiteral("install.exe;setup.exe");
    const auto& entries = ZipEngine1->DirEntries();
    for (const QString& entry : settingEntries(names)) {
      for (int row = 1; row < StringGrid1->RowCount(); ++row) {
        const int i = entryIndexOfRow(row);
        if (i < 0 || i >= static_cast<int>(entries.size())) continue;
        const QString name = bareName(entries[static_cast<size_t>(i)].Name);
        if (!name.isEmpty() && name.toLower() == entry.toLower()) InstallList << name;
      }
    }
  }
  if (InstallList.isEmpty()) {
    prompts().information(QStringLiteral("Couldn't find any file to install!"));
    return;
  }
  if (InstallList.size() == 1) {
    InstallProgram = InstallList.first();
  } else {
    InstallProgram.clear();
    TF_FileToInstall chooser(this, InstallList, F_Settings ? F_Settings->pa_HeaderColor->color() : QColor(),
                             F_Settings ? F_Settings->pa_WindowColor->color() : QColor());
    ShowModal(&chooser);
    InstallProgram = chooser.Chosen;
  }
  InstallList.clear();
  if (InstallProgram.isEmpty()) return;
  TF_Install dlg(this, ZipEngine1.get(), ViewTempFolder(), InstallProgram);
  ShowModal(&dlg);
}

QString TMainform::ViewTempFolder() const {
  const QString t = F_Settings ? F_Settings->ed_Temp->text() : QString();
  return t.isEmpty() ? AddBackslash(QDir::tempPath()) : t;
}
