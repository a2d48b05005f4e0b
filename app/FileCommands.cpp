// Commands on the archive file as a whole: save it under another name (a
// move), copy it into another folder, delete it (to the trash), and show its
// properties.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>

#include "Drives.h"
#include "FileCopy.h"
#include "Prompts.h"
#include "QtPrompts.h"
#include "Shell.h"
#include "SortGrid.h"
#include "Utils.h"
#include "MainWindow.h"
#include "MultipleExtract.h"
#include "ArchiveInfo.h"

using tovrik::BtnAbort;
using tovrik::BtnNo;
using tovrik::BtnOk;
using tovrik::BtnYes;
using tovrik::PromptKind;
using tovrik::prompts;

namespace {
// Warning shown by Copy archive and Properties when no archive is open.
const QString kNoArchive = QStringLiteral("You must create a new zipfile or open a zipfile first!");

// Scans the header row from left to right and returns the first column whose caption matches
// exactly, or -1 when none does, so callers find a column by its caption wherever the column
// layout has put it.
int columnHeaded(const TSortGrid* grid, const QString& caption) {
  for (int c = 0; c < grid->ColCount(); ++c)
    if (grid->Cells(c, 0) == caption) return c;
  return -1;
}
}  // namespace

// In RAR mode the path comes from the RAR object, otherwise from the zip engine; callers take an
// empty result to mean no archive is open.
QString TMainform::OpenArchivePath() const { return RarMode ? rar->ArchiveName : ZipEngine1->ZipFileName(); }

int TMainform::ShowModal(QDialog* dlg) { return tovrik::runDialog(*dlg); }

// Puts the window back into the no-archive state. ClearGrid drops the list to the header row, and
// ApplyColumnLayout then adds back one empty row and the column captions. That order matters
// because ApplyColumnLayout only grows the row count. The zip name is emptied so that later
// commands find no archive.
void TMainform::ResetToNoArchive() {
  ShowArchiveTitle(QStringLiteral("<none>"));
  SetSfxCaption(QString());
  EndRarMode();
  ZipEngine1->setZipFileName(QString());
  SetArchiveCommands(false);
  ClearGrid();
  ApplyColumnLayout();
  MailAttachments.clear();
  Panel4->clear();
  Panel3->clear();
  ArchiveChanged = false;
}

// Adds up the Size column over the data rows; cells that do not parse add 0, so "100", "" and
// "250" give 350. When no Size column is shown, the total counted while listing is used instead.
qint64 TMainform::UncompressedTotal() const {
  const int col = columnHeaded(StringGrid1, QStringLiteral("Size"));
  if (col < 0) return ListedBytes;
  qint64 total = 0;
  for (int r = 1; r < StringGrid1->RowCount(); ++r) total += StringGrid1->Cells(col, r).toLongLong();
  return total;
}

// --- Save archive as

void TMainform::Savearchiveas1Click() {
  const QString old = OpenArchivePath();
  // The wording of the warning depends on the mode, but either way nothing more is done.
  if (old.isEmpty()) {
    prompts().message(PromptKind::Warning, QString(),
                      RarMode ? QStringLiteral("Error :No file loaded") : QStringLiteral("Error :No file selected"),
                      BtnOk);
    return;
  }
  // Checked before the dialog opens, so the user is not asked for a new name for a file that has
  // gone.
  if (!QFileInfo::exists(old)) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("File not found: ") + old, BtnOk);
    return;
  }
  tovrik::FileDialogRequest r;
  r.title = QStringLiteral("Save archive as");
  // Each filter is a description and a pattern separated by "|", one pair per file type.
  r.filter = RarMode ? QStringLiteral("RAR Files (*.RAR)|*.RAR")
                     : QStringLiteral("ZIP Files (*.ZIP)|*.zip|Tovrold SFX Files (*.EXE)|*.EXE");
  r.fileName = old;
  QString name = prompts().saveFile(r);
  // An empty name means the dialog was cancelled.
  if (name.isEmpty()) return;
  // Only the file name decides: a full stop in a folder name is no extension.
  if (!QFileInfo(name).fileName().contains('.')) {
    // For example, "C:/old.v2/backup" has the file name "backup", with no full stop, and becomes
    // "backup.ZIP". The old path is tested for ".exe" in any case and anywhere, and a match gets
    // ".EXE".
    if (RarMode) name += QStringLiteral(".RAR");
    else if (old.toLower().contains(QLatin1String(".exe"))) name += QStringLiteral(".EXE");
    else name += QStringLiteral(".ZIP");
  }
  // Never replaces an existing file; across file systems the archive is
  // copied and the original removed only once the copy is in place.
  if (!tovrik::moveFileNoReplace(old, name)) {
    // On failure the open archive keeps its old name and the title is left unchanged.
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error: Saving file ") + old, BtnOk);
    return;
  }
  // The engine is switched to the new name only after a successful move, so later commands act on
  // the file where it now is.
  if (RarMode) rar->ArchiveName = name;
  else ZipEngine1->setZipFileName(name);
  ShowArchiveTitle(name);
}

// --- Copy archive

void TMainform::Copyarchive1Click() {
  const QString source = OpenArchivePath();
  if (source.isEmpty()) {
    prompts().message(PromptKind::Warning, QString(), kNoArchive, BtnOk);
    return;
  }
  QString answer;
  // A false return means the box was cancelled.
  if (!prompts().inputBox(QStringLiteral("Copy archive"), QStringLiteral("Copy to:"), answer)) return;
  answer = answer.trimmed();
  if (answer.isEmpty()) return;
  // A relative path would resolve against the process's working folder rather than any folder the
  // user can see, so only full paths are accepted.
  if (QDir::isRelativePath(answer)) {
    prompts().message(PromptKind::Warning, QString(),
                      QStringLiteral("Please give the destination directory as a full path: ") + answer, BtnOk);
    return;
  }
  int64_t required = 0, available = -1, total = 0;
  // Only an existing folder sets the required space to the archive's size. A new folder is made by
  // QDir::mkdir, which creates just the last level and fails when its parent is missing.
  if (QFileInfo(answer).isDir()) {
    required = QFileInfo(source).size();
  } else {
    if (prompts().message(PromptKind::Warning, QString(),
                          QStringLiteral("Can't find destination drive/directory, Create it?"),
                          BtnYes | BtnAbort) != BtnYes)
      return;
    if (!QDir().mkdir(answer)) {
      prompts().message(PromptKind::Error, QString(), QStringLiteral("Couldn't create directory: ") + answer, BtnOk);
      return;
    }
  }
  // Space that cannot be read counts as less than any size.
  if (!tovrik::drives().diskSpace(answer, available, total) || available < required) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Not enough space on destination drive!"), BtnOk);
    return;
  }
  // The copy keeps the archive's file name, for example "D:\backup" plus "data.zip" gives
  // "D:\backup\data.zip".
  const QString target = AddBackslash(answer) + QFileInfo(source).fileName();
  // This test comes before the exists check, so copying into the archive's own folder is refused
  // instead of being offered as a replacement.
  if (tovrik::sameFile(source, target)) {
    prompts().message(PromptKind::Warning, QString(),
                      QStringLiteral("The archive can't be copied onto itself: ") + target, BtnOk);
    return;
  }
  bool replace = false;
  if (QFileInfo::exists(target)) {
    if (prompts().message(PromptKind::Confirmation, QString(),
                          QStringLiteral("File already exists: ") + target + QStringLiteral("\nReplace it?"),
                          BtnYes | BtnNo) != BtnYes)
      return;
    // Replacing is allowed only after the user has said yes.
    replace = true;
  }

  // The range is 0 to 1000 so that the bar shows tenths of a percent whatever the file size.
  QProgressDialog progress(QStringLiteral("Copying ") + QFileInfo(source).fileName(), QStringLiteral("Cancel"), 0, 1000,
                           this);
  progress.setWindowTitle(QStringLiteral("Copying files"));
  progress.setWindowModality(Qt::WindowModal);
  // The dialog appears only when copying takes longer than half a second.
  progress.setMinimumDuration(500);
  // With auto reset and auto close off, reaching 1000 neither rewinds nor hides the dialog; it is
  // closed explicitly after the copy.
  progress.setAutoReset(false);
  progress.setAutoClose(false);
  QString error;
  const tovrik::CopyResult result = tovrik::copyFileAtomic(
      source, target, replace,
      [&](int64_t done, int64_t all) {
        // For example, 250 of 1000 bytes done gives 250; a total of zero shows the bar as full.
        progress.setValue(all > 0 ? static_cast<int>(done * 1000 / all) : 1000);
        // Processing events keeps the dialog painted and lets a click on Cancel arrive before
        // wasCanceled is read.
        QCoreApplication::processEvents();
        tovrik::offerProgress(progress);
        // Returning false tells the copy to stop.
        return !progress.wasCanceled();
      },
      &error);
  progress.close();
  // Any result other than Ok or Failed shows no box.
  if (result == tovrik::CopyResult::Ok)
    prompts().message(PromptKind::Information, QString(), QStringLiteral("Copy successful"), BtnOk);
  else if (result == tovrik::CopyResult::Failed)
    prompts().message(PromptKind::Error, QString(), QStringLiteral("Error copying to ") + target + ": " + error, BtnOk);
}

// --- Delete archive

void TMainform::Delete2Click() {
  const QString path = OpenArchivePath();
  // An empty path is reported too, and the message then ends after the colon.
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Zipfile not found: ") + path, BtnOk);
    return;
  }
  if (prompts().message(PromptKind::Confirmation, QString(),
                        QStringLiteral("Are you sure you want to delete: ") + path + QStringLiteral("?"),
                        BtnYes | BtnNo) != BtnYes)
    return;
  // To the trash, where the user can get it back.
  QString why;
  // Undo is allowed only when the zip engine's HowToDelete is htdAllowUndo. A non-zero return is a
  // failure, and any reason given is added on a new line.
  if (tovrik::shellRemoveFile(path, ZipEngine1->HowToDelete == htdAllowUndo, &why) != 0) {
    prompts().message(PromptKind::Error, QString(),
                      QStringLiteral("Couldn't delete: ") + path + (why.isEmpty() ? QString() : u'\n' + why), BtnOk);
    return;
  }
  // As Close archive does, so that a later Add cannot write a new archive
  // under the deleted name.
  ResetToNoArchive();
}

// --- Properties

void TMainform::Archiveinformation1Click() {
  // When no column is headed "Filename", column 0 is used.
  int col = columnHeaded(StringGrid1, QStringLiteral("Filename"));
  if (col < 0) col = 0;
  // An empty archive leaves row 1 blank, so it is refused here just like having no archive at all.
  if (StringGrid1->RowCount() < 2 || StringGrid1->Cells(col, 1).isEmpty() || OpenArchivePath().isEmpty()) {
    prompts().message(PromptKind::Warning, QString(), kNoArchive, BtnOk);
    return;
  }
  // The dialog gets the archive path and the uncompressed total as decimal text.
  TF_Info info(this, OpenArchivePath(), QString::number(UncompressedTotal()));
  ShowModal(&info);
}

// --- Multiple file extracting

void TMainform::MultipleFileExtracting1Click() {
  // The RAR library's folder is passed, or an empty string when no library path is set.
  const QString rarFolder = rar->LibraryPath().isEmpty() ? QString() : QFileInfo(rar->LibraryPath()).absolutePath();
  TF_MFE dlg(this, ZipEngine1->DLLDirectory(), rarFolder);
  ShowModal(&dlg);
}
