// Delete the selected members; test the whole archive.
#include <QLabel>

#include "Clock.h"
#include "Prompts.h"
#include "Utils.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

using tovrik::BtnOk;
using tovrik::PromptKind;
using tovrik::prompts;

void TMainform::BU_DeleteFileClick() {
  if (RefuseInRarMode()) return;
  if (ListedRowCount() == 0) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error :No file(s) to delete"), BtnOk);
    return;
  }
  // Any answer other than Yes, including closing the box, ends the command before the engine is
  // touched.
  if (prompts().confirm(QStringLiteral("Delete selected files from: ") + ZipEngine1->ZipFileName() +
                        QStringLiteral("?")) != tovrik::BtnYes)
    return;
  // The engine gets the selected members' full stored names, so a member is
  // never confused with one of the same name in another folder.
  ZipEngine1->FSpecArgs = selectedEntryNames();
  // selectedEntryNames can come back empty even when rows are listed, so the engine is never run
  // with nothing named.
  if (ZipEngine1->FSpecArgs.isEmpty()) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Error :No file(s) selected"), BtnOk);
    return;
  }
  // ArchiveChanged is set before the engine runs, so it stays set even when Delete throws.
  ArchiveChanged = true;
  ZipEngine1->Verbose = true;
  ZipEngine1->Trace = false;
  BeginOperation(QStringLiteral("Deleting file(s)"), true);
  try {
    ZipEngine1->Delete();
  } catch (...) {
    Panel3->clear();
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("Fatal error trying to delete"), BtnOk);
  }
  HideProgress();
  // The count is not shown while quitting, and otherwise only when there is no settings dialog or
  // its option is checked.
  if (!QuitPending() && (!F_Settings || F_Settings->cb_AfterDeleted->isChecked()))
    prompts().message(PromptKind::Information, QString(),
                      QString::number(ZipEngine1->SuccessCount()) + QStringLiteral(" file(s) were Deleted"), BtnOk);
  EndOperation();
  // This runs after EndOperation, which clears Panel3, so the panels end up describing the archive
  // as it now is.
  ShowListTotals();
}

void TMainform::Test1Click() {
  if (RarMode) {
    RarTestArchive();
    return;
  }
  // An empty archive has nothing to test; RAR archives were handed over above.
  if (ZipEngine1->EntryCount() <= 0) {
    prompts().plain(QStringLiteral("Error - nothing to Test"));
    return;
  }
  ZipEngine1->Verbose = false;
  ZipEngine1->Trace = false;
  // false means no progress bar or cancel button is shown for a test.
  BeginOperation(QStringLiteral("Testing archive"), false);
  ZipEngine1->FSpecArgs = QStringList{QStringLiteral("*.*")};
  // ExtrTest is added to whatever extract options are already set, and every member ("*.*") is
  // extracted in test mode.
  ZipEngine1->ExtrOptions.include(ExtrTest);
  const uint64_t start = tovrik::tickCount();
  try {
    ZipEngine1->Extract();
  } catch (...) {
    // The cursor and status text are restored below either way.
  }
  // The end tick is taken even when Extract threw, so an elapsed time is always shown.
  const uint64_t end = tovrik::tickCount();
  EndOperation();
  // This is set after EndOperation, which clears Panel3, so the time stays visible.
  Panel3->setText(QStringLiteral("Time elapsed: ") + ElapsedText(start, end));
  ShowListTotals();
  if (QuitPending()) return;  // the user is leaving: no report of a cancelled test
  const int entries = ZipEngine1->EntryCount(), ok = ZipEngine1->SuccessCount();
  // Any gap counts as failures: 10 entries with 8 successes reports "2 files tested BAD".
  if (entries == ok)
    prompts().message(PromptKind::Information, QString(),
                      QStringLiteral("All ") + QString::number(ok) + QStringLiteral(" files tested OK"), BtnOk);
  else
    prompts().message(
        PromptKind::Error, QString(),
        QStringLiteral("ERROR: ") + QString::number(entries - ok) + QStringLiteral(" files tested BAD, or skipped!"),
        BtnOk);
}
