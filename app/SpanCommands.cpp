// The multi-volume commands of the File menu: writing the open archive as a
// set, and joining a set, from its last volume, into the archive that then
// becomes the open one.
#include <QFileInfo>
#include <QLineEdit>
#include <QCheckBox>

#include "Drives.h"
#include "FormatDialog.h"
#include "Prompts.h"
#include "Utils.h"
#include "ZipSpan.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

using tovrik::prompts;

namespace {

// Fixed and network drives need no formatting, and a spanned volume on them must carry its number
// in the file name.
bool isFixedOrNetwork(tovrik::DriveType t) { return t == tovrik::DriveType::Fixed || t == tovrik::DriveType::Remote; }

// Parses the edit's trimmed text: " 4096 " gives 4096, while "-1", non-numeric text, empty text or
// a null edit give fallback.
int64_t settingBytes(const QLineEdit* edit, int64_t fallback) {
  bool ok = false;
  const qlonglong v = edit ? edit->text().trimmed().toLongLong(&ok) : 0;
  return ok && v >= 0 ? int64_t(v) : fallback;
}

}  // namespace

// The multi-volume settings go to the engine before every set it writes or
// joins, and formatting shows the format dialog.
void TMainform::ApplySpanSettings() {
  TZipEngine& e = *ZipEngine1;
  // Without a settings dialog the engine keeps whatever sizes it had.
  if (F_Settings) {
    e.KeepFreeOnDisk1 = settingBytes(F_Settings->FreeDisk1Edit, 0);
    e.MaxVolumeSize = settingBytes(F_Settings->MaxVolSizeEdit, 0);
    // When the field is unset, at least 65536 bytes are kept free per volume.
    e.MinFreeVolumeSize = settingBytes(F_Settings->MinFreeVolEdit, 65536);
  }
  // The engine calls this when it needs a disk formatted; the dialog's Run result is returned to
  // it.
  e.OnFormatDisk = [this](TZipEngine*, const QString& root, const QString& label, bool confirmErase) {
    TF_Format dlg(this, root, label, confirmErase);
    return dlg.Run();
  };
}

void TMainform::Splitarchive1Click() {
  if (ZipEngine1->ZipFileName().isEmpty()) return;
  if (RefuseInRarMode()) return;
  QString folder;
  if (!BrowseFolder(this, folder)) return;
  // BrowseFolder's folder ends in "/", so the set keeps the open archive's file name in the chosen
  // folder.
  const QString target = folder + QFileInfo(ZipEngine1->ZipFileName()).fileName();
  const tovrik::DriveType type = tovrik::drives().driveType(folder);
  // Erasing is chosen only on other drive types, and only when FormatCB is checked.
  const bool erase = !isFixedOrNetwork(type) && F_Settings && F_Settings->FormatCB->isChecked();
  ZipEngine1->AddOptions = AddOpts{erase ? AddDiskSpanErase : AddDiskSpan};
  ApplySpanSettings();
  BeginOperation(QStringLiteral("Creating multiple volumes"), true);
  // Cancel is cleared before and after the run, so a stop in this operation does not carry into
  // the next one.
  ZipEngine1->Cancel = false;
  const int result = ZipEngine1->WriteSpan(ZipEngine1->ZipFileName(), target);
  ZipEngine1->Cancel = false;
  EndOperation();
  // The engine has reported what went wrong; this says what is left.
  for (const QString& text : zipspan::outcomeTexts(result, ZipEngine1->SpanVolumes, ZipEngine1->SpanVolumesRemoved))
    prompts().message(result == 0 ? tovrik::PromptKind::Information : tovrik::PromptKind::Warning, QString(), text,
                      tovrik::BtnOk);
}

void TMainform::Openspannedarchive1Click() {
  tovrik::FileDialogRequest r;
  r.title = QStringLiteral("Open spanned ZIP archive on last disk");
  r.filter = QStringLiteral("ZIP Files (*.ZIP)|*.zip");
  r.initialFolder = tovrik::drives().firstRemovableOrHome();
  r.defaultSuffix = QStringLiteral("zip");
  r.mustExist = true;
  r.hideReadOnly = true;
  const QStringList chosen = prompts().openFiles(r);
  if (chosen.isEmpty()) return;
  const QString last = chosen.first();
  const bool fixed = isFixedOrNetwork(tovrik::drives().driveType(last));
  // Only files on fixed or network drives are checked for a volume number; on other drives any
  // chosen file is passed on.
  if (fixed && zipspan::volumeNumberOf(last) < 0) {
    prompts().message(tovrik::PromptKind::Plain, QString(),
                      QStringLiteral("This is not a valid (last)part of a spanned archive"), tovrik::BtnOk);
    return;
  }
  QString folder;
  if (!BrowseFolder(this, folder)) return;
  const QFileInfo fi(last);
  QString name = fi.fileName();
  if (fixed) {
    QString base = fi.completeBaseName();
    // Drops the volume number from the name: "backup001.zip" becomes "backup" plus ".zip", giving
    // "backup.zip".
    base.chop(3);
    name = fi.suffix().isEmpty() ? base : base + u'.' + fi.suffix();
  }
  QString target = folder + name;
  ApplySpanSettings();
  BeginOperation(QStringLiteral("Opening multiple volume archive"), true);
  ZipEngine1->Cancel = false;
  const int result = ZipEngine1->ReadSpan(last, target);
  ZipEngine1->Cancel = false;
  EndOperation();
  // On failure the archive that was open stays open.
  if (result != 0) return;
  // RAR mode and the current archive are left before the joined archive becomes the open one.
  EndRarMode();
  LeaveArchive();
  ArchiveChanged = false;
  OpenZipArchive(target);
  ShowArchiveTitle(target);
  SetArchiveCommands(true);
}
