// Add files to the open archive: from the add dialog, from the command line,
// or dropped on a window from outside.
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSlider>

#include "AddDialog.h"
#include "DropFiles.h"
#include "Prompts.h"
#include "QtPrompts.h"
#include "SettingsFile.h"
#include "ExtractDialog.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

using tovrik::BtnOk;
using tovrik::PromptKind;
using tovrik::prompts;

namespace {
const QString kFatal = QStringLiteral("Error in Extract; Fatal DLL Exception");

// The three characters after the first full stop of the whole path.
bool looksLikeZip(const QString& path) {
  const int dot = path.indexOf('.');
  return dot >= 0 && path.mid(dot + 1, 3).toLower() == QLatin1String("zip");
}
}  // namespace

void TMainform::InstallDropHandling() {
  // Drops are handled from the start, not only after the add dialog was
  // first opened: a user expects a drop on the window to work at once.
  DroppedFilesHandler() = [this](const QStringList& paths) { HandleDroppedFiles(paths); };
}

TAddForm* TMainform::PrepareAddForm() {
  if (!AddForm) {
    AddForm = std::make_unique<TAddForm>(this);
    AddForm->OnClosed = [this] { Tag = 0; };
    AddForm->OnActivated = [this](TAddForm* form) {
      const bool accept = F_Settings && F_Settings->cb_Outside->isChecked();
      form->setAcceptDrops(accept);
      SetAcceptDrops(accept);
    };
  }
  return AddForm.get();
}

void TMainform::StartAdd(const QStringList& files) {
  TAddForm* form = PrepareAddForm();
  for (const QString& f : files) form->AddToSelected(f);
  BU_AddClick();
}

void TMainform::BU_AddClick() {
  if (RefuseInRarMode()) return;
  if (ZipEngine1->ZipFileName().isEmpty()) {
    prompts().message(PromptKind::Warning, QString(),
                      QStringLiteral("You must create a new zipfile or open a zipfile first!"), BtnOk);
    return;
  }
  Tag = 1;
  TAddForm* form = PrepareAddForm();
  form->CheckBox1->setChecked(SpanRequest() == 1 || SpanRequest() == 2);
  ExtractValues().DialogCancelled = false;
  if (F_Settings) form->SelectFolder(InitialFolder(*F_Settings, "A"));
  ShowAddDialog(form);
  Tag = 0;
  // The dialog is discarded when the command ends, whatever happened.
  std::unique_ptr<TAddForm> done = std::move(AddForm);
  if (ExtractValues().DialogCancelled) return;
  if (done->SelectedList->count() == 0) {
    prompts().message(PromptKind::Warning, QString(), QStringLiteral("No files selected!"), BtnOk);
    return;
  }
  if (F_Settings) RememberLastFolder(*F_Settings, "A", done->SelectedFolder());
  BeginOperation(QStringLiteral("Adding file(s)"), true);
  ArchiveChanged = true;
  ZipEngine1->Verbose = true;
  ZipEngine1->Trace = false;
  ZipEngine1->AddOptions = AddOpts();
  if (F_Settings) {
    ZipEngine1->AddCompLevel = F_Settings->tb_complevel->value();
    if (F_Settings->RecurseCB->isChecked()) ZipEngine1->AddOptions.include(AddRecurseDirs);
    if (F_Settings->DirNameCB->isChecked()) ZipEngine1->AddOptions.include(AddDirNames);
    if (F_Settings->CB_Timestamp->isChecked()) ZipEngine1->AddOptions.include(AddZipTime);
    if (F_Settings->CB_ForceDos->isChecked()) ZipEngine1->AddOptions.include(AddForceDOS);
  }
  if (done->CB_Move->isChecked()) ZipEngine1->AddOptions.include(AddMove);
  if (done->Ch_Update->isChecked()) ZipEngine1->AddOptions.include(AddUpdate);
  if (done->ChosenEncryption() != TAddForm::EncryptNone) ZipEngine1->AddOptions.include(AddEncrypt);
  if (done->ChosenEncryption() == TAddForm::EncryptAes256) ZipEngine1->AddOptions.include(AddEncryptAes);
  if (done->CheckBox1->isChecked()) {
    ZipEngine1->AddOptions.include(F_Settings && F_Settings->FormatCB->isChecked() ? AddDiskSpanErase : AddDiskSpan);
    ApplySpanSettings();
  }
  ZipEngine1->FSpecArgs = done->SelectedPaths();
  done->SelectedList->clear();
  RunAdd();
  EndOperation();
}

void TMainform::RunAdd() {
  try {
    ZipEngine1->Add();
  } catch (...) {
    Panel3->clear();
    prompts().message(PromptKind::Warning, QString(), kFatal, BtnOk);
  }
}

void TMainform::ShowAddDialog(TAddForm* form) { tovrik::runDialog(*form); }

void TMainform::HandleDroppedFiles(const QStringList& paths) {
  // A drop while the engine works would start a second operation inside it.
  if (paths.isEmpty() || OperationRunning()) return;
  if (looksLikeZip(paths.first())) {
    const int answer = prompts().message(
        PromptKind::Confirmation, QString(),
        QStringLiteral("What do you like to do: Open Zipfile(Yes), Add Zipfile(No), Abort(Abort)"),
        tovrik::BtnYes | tovrik::BtnNo | tovrik::BtnAbort);
    if (answer == tovrik::BtnAbort) return;
    if (answer == tovrik::BtnYes) {
      EndRarMode();
      ZipEngine1->setZipFileName(paths.first());
      ShowDroppedArchive(paths.first());
      Panel4->setText(paths.first());
      return;
    }
  }
  if (ZipEngine1->ZipFileName().isEmpty()) {
    QString name;
    if (F_Settings && F_Settings->cb_AskzipName->isChecked()) {
      if (!prompts().inputBox(QStringLiteral("Zipfile"), QStringLiteral("Name:"), name)) return;
    } else {
      name = F_Settings ? F_Settings->ed_Zipname->text() : DefaultArchivePath();
    }
    ZipEngine1->setZipFileName(name);
    ShowDroppedArchive(name);
    Panel4->setText(name);
  }
  if (Tag == 1 && AddForm) {
    // The add dialog is open: the paths wait in its list.
    for (const QString& p : paths) AddForm->AddToSelected(p, false);
    return;
  }
  BeginOperation(QStringLiteral("Adding file(s)"), true);
  Panel4->setText(QStringLiteral("Adding file(s)"));
  ArchiveChanged = true;
  ZipEngine1->Verbose = true;
  ZipEngine1->Trace = false;
  if (F_Settings) ZipEngine1->AddCompLevel = F_Settings->tb_complevel->value();
  ZipEngine1->AddOptions = AddOpts{AddDirNames, AddRecurseDirs};
  ZipEngine1->FSpecArgs = paths;
  RunAdd();
  HideProgress();
  if (!QuitPending() && (!F_Settings || F_Settings->cb_FilesAdded->isChecked()))
    prompts().message(PromptKind::Information, QString(),
                      QString::number(ZipEngine1->SuccessCount()) + QStringLiteral(" files were added"), BtnOk);
  // The panels show the totals of the archive as it is now, not the text
  // they had before the drop.
  EndOperation();
}

// An archive opened or named by a drop is the current archive like any other:
// the caption and the archive commands follow it.
void TMainform::ShowDroppedArchive(const QString& path) {
  ArchiveChanged = false;
  ShowArchiveTitle(path);
  SetSfxCaption(path);
  SetArchiveCommands(true);
}

void TMainform::dragEnterEvent(QDragEnterEvent* e) {
  // Members dragged out of our own list are not files to add.
  if (e->mimeData()->hasFormat(QStringLiteral("application/x-tovrik-drag-out"))) return;
  if (acceptDrops() && !OperationRunning() && e->mimeData()->hasUrls() && !LocalPathsOf(e->mimeData()).isEmpty())
    e->acceptProposedAction();
}

void TMainform::dropEvent(QDropEvent* e) {
  const QStringList paths = LocalPathsOf(e->mimeData());
  if (paths.isEmpty()) return;
  e->acceptProposedAction();
  DeliverDroppedFiles(paths);
}
