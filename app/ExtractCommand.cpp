// Extract all or the selected members into a folder chosen in the extract dialog.
#include <QLabel>

#include <utility>

#include "ExtractCount.h"
#include "Prompts.h"
#include "QtPrompts.h"
#include "SortGrid.h"
#include "SettingsFile.h"
#include "ExtractDialog.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

using tovrik::BtnOk;
using tovrik::PromptKind;
using tovrik::prompts;

void TMainform::BU_ExtractClick() {
  if (RarMode) {
    RarExtract();
    return;
  }
  if (ZipEngine1->ZipFileName().isEmpty()) {
    prompts().message(PromptKind::Warning, QString(),
                      QStringLiteral("You must create a new zipfile or open a zipfile first!"), BtnOk);
    return;
  }
  TExtract dlg(this);
  // Three or more selected rows preset "Selected Files".
  dlg.RadioGroup3->setItemIndex(SelectedRowCount() >= 3 ? 1 : 0);
  if (F_Settings) dlg.SelectFolder(InitialFolder(*F_Settings, "E"));
  ExtractValues().DialogCancelled = true;
  tovrik::runDialog(dlg);
  const ExtractDialogValues& v = ExtractValues();
  if (!dlg.ClosedByOk() || v.TargetFolder.isEmpty()) return;
  if (StringGrid1->RowCount() < 2) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error :No file(s) to extract"), BtnOk);
    return;
  }
  if (F_Settings) RememberLastFolder(*F_Settings, "E", v.TargetFolder);
  ZipEngine1->FSpecArgs.clear();
  if (!v.AllMembers) {
    ZipEngine1->FSpecArgs = selectedEntryNames();
    if (ZipEngine1->FSpecArgs.isEmpty()) {
      prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error :No file(s) selected"), BtnOk);
      return;
    }
  }
  BeginOperation(QStringLiteral("Extracting files"), true);
  ZipEngine1->ExtrBaseDir = v.TargetFolder;
  ZipEngine1->Verbose = true;
  ZipEngine1->Trace = false;
  ZipEngine1->ExtrOptions = ExtrOpts();
  if (v.RecreateFolders) ZipEngine1->ExtrOptions.include(ExtrDirNames);
  if (v.Overwrite) ZipEngine1->ExtrOptions.include(ExtrOverWrite);
  if (v.UpdateOnly) ZipEngine1->ExtrOptions.include(ExtrUpdate);
  // The library reports every member it did not write; a member left alone
  // by choice (an existing file not overwritten, one not newer) has no error.
  QStringList failed;
  struct SkipWatch {
    TZipEngine& engine;
    TExtractSkippedEvent saved;
    ~SkipWatch() { engine.OnExtractSkipped = std::move(saved); }
  } watch{*ZipEngine1, ZipEngine1->OnExtractSkipped};
  ZipEngine1->OnExtractSkipped = [&failed, &watch](TZipEngine* s, const QString& name, UnZipSkipTypes type, int error) {
    if (error != 0) failed << name;
    if (watch.saved) watch.saved(s, name, type, error);
  };
  try {
    ZipEngine1->Extract();
  } catch (...) {
    Panel3->clear();
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error in Extract; Fatal DLL Exception"), BtnOk);
  }
  HideProgress();
  if (!QuitPending() && (!F_Settings || F_Settings->cb_AfterExtracted->isChecked()))
    prompts().message(PromptKind::Information, QString(), ExtractedCountText(ZipEngine1->SuccessCount(), failed),
                      BtnOk);
  EndOperation();
  // At rest the panel shows the archive totals again, not the last file.
  ShowListTotals();
}
