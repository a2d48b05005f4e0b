#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QAction>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "AddDialog.h"
#include "Drives.h"
#include "Prompts.h"
#include "Shell.h"
#include "SettingsFile.h"
#include "SortGrid.h"
#include "UserPaths.h"
#include "Utils.h"
#include "SettingsDialog.h"

using tovrik::prompts;

namespace {
const QString kNone = QStringLiteral("<none>");
const QString kZipFilter = QStringLiteral(
    "ZIP Files (*.ZIP)|*.ZIP|Tovrik SFX Files (*.EXE)|*.EXE|RAR Files (*.RAR)|*.RAR");

bool hasExtension(const QString& path, const char* ext) {
  return QFileInfo(path).suffix().compare(QLatin1String(ext), Qt::CaseInsensitive) == 0;
}
}  // namespace

TMainform::TMainform(QWidget* parent)
    : QMainWindow(parent), ZipEngine1(std::make_unique<TZipEngine>()), rar(std::make_unique<TRAR>()) {
  setObjectName("Mainform");
  BuildLayout();
  BindRarEvents();
  ZipEngine1->OnDirUpdate = [this](TZipEngine* sender) { ZipEngine1DirUpdate(sender); };
  ZipEngine1->OnProgress = [this](TZipEngine* s, ProgressType t, const QString& name, int64_t size) {
    ZipEngine1Progress(s, t, name, size);
  };
  ZipEngine1->OnMessage = [this](TZipEngine* s, int code, const QString& text) { ZipEngine1Message(s, code, text); };
  // The window's engine makes self-extractors with our stub, checking nothing
  // at run time unless asked.
  ZipEngine1->SFXPath = ShippedFile(QStringLiteral("tvrksx.bin"));
  ZipEngine1->SFXOptions = SFXOpts();
  connect(CancelBut, &QToolButton::clicked, this, &TMainform::CancelButClick);
  InstallDropHandling();
  StringGrid1->setRowDragging([this] { StartDragOut(); });
  FormCreate();
}

TMainform::~TMainform() = default;

void TMainform::FormCreate() {
  AppTitle = QStringLiteral("Tovrik ");
  const QString help = tovrik::findShippedFile(AppFolder(), QStringLiteral("TVRKSX.HLP"));
  qApp->setProperty("helpFile", help.isEmpty() ? AppFolder() + QStringLiteral("TVRKSX.HLP") : help);
  ColumnEventsMuted = true;
  Favorites.clear();
  ColumnDefs.clear();
  MailAttachments.clear();
  SetAcceptDrops(true);
  ArchiveChanged = false;
  ShowArchiveTitle(kNone);
  SetArchiveCommands(false);
  LoadFavorites();
  BuildRecentMenu();
  BuildNameEncodingMenu();
}

void TMainform::FormShow() { ColumnEventsMuted = false; }

void TMainform::FormActivate() {
  if (F_Settings && !F_Settings->cb_Outside->isChecked()) SetAcceptDrops(false);
  if (activated_) return;
  activated_ = true;
  HandleCommandLine();
}

void TMainform::HandleCommandLine() {
  const QStringList& args = CommandLine;
  if (args.isEmpty()) return;
  const bool firstIsZip = QFileInfo(args.first()).suffix().toLower() == QLatin1String("zip");
  // A RAR archive named alone opens in RAR mode, as from the Open command.
  if (args.size() == 1 && hasExtension(args.first(), "rar")) {
    OpenRarArchive(args.first());
    return;
  }
  // A self-extracting archive opened from a file manager opens like a ZIP archive.
  if (args.size() == 1 && (firstIsZip || hasExtension(args.first(), "exe"))) {
    // Absolute, so that commands working in another folder (View's put-back)
    // still name this archive; the caption shows it as given.
    ZipEngine1->setZipFileName(QFileInfo(args.first()).absoluteFilePath());
    ShowArchiveTitle(args.first());
    SetArchiveCommands(true);
    SetSfxCaption(args.first());
    return;
  }
  if (firstIsZip) return;  // several arguments, the first an archive: nothing to do

  QString name;
  if (F_Settings && F_Settings->cb_AskzipName->isChecked()) {
    if (!prompts().inputBox(QStringLiteral("Zipfile"), QStringLiteral("Name:"), name)) return;
    if (!name.toLower().contains(QLatin1String("zip"))) name += QStringLiteral(".ZIP");
  } else {
    name = F_Settings ? F_Settings->ed_Zipname->text() : DefaultArchivePath();
  }
  ArchiveChanged = false;
  ZipEngine1->setZipFileName(name);
  ShowArchiveTitle(name);
  SetArchiveCommands(true);
  SetSfxCaption(name);
  StartAdd(args);
}

void TMainform::FormClose() {
  Favorites.clear();
  ColumnDefs.clear();
  MailAttachments.clear();
}

void TMainform::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  FormShow();
  // Some desktops never activate a window that starts in the background
  // (focus-stealing prevention, no window manager): the command line must
  // not wait for an activation that may not come.
  QTimer::singleShot(0, this, [this] {
    if (!activated_) FormActivate();
  });
}

void TMainform::closeEvent(QCloseEvent* e) {
  if (OperationRunning()) {
    // The engine works inside the command that is still on the stack: ask,
    // cancel it, and close once it has ended and left the archive as it was.
    e->ignore();
    if (quitPending_) return;
    if (prompts().confirm(QStringLiteral("An operation is still running. Cancel it and quit?")) != tovrik::BtnYes)
      return;
    quitPending_ = true;
    CancelButClick();
    return;
  }
  FormClose();
  e->accept();
}

void TMainform::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainform::ShowArchiveTitle(const QString& name) { setWindowTitle(AppTitle + QStringLiteral("- ") + name); }

void TMainform::SetSfxCaption(const QString& archivePath) {
  const QString caption = hasExtension(archivePath, "exe") ? QStringLiteral("Create &ZIP file")
                                                           : QStringLiteral("&Make Self Extracting file");
  if (MakeSelfExtractedfile1) MakeSelfExtractedfile1->setText(caption);
  if (MakeEXEfile1) MakeEXEfile1->setText(caption);
}

void TMainform::LeaveArchive() {
  // A changed self-extracting archive gets the current stub image in front
  // before another archive replaces it.
  if (hasExtension(ZipEngine1->ZipFileName(), "exe")) UpdateSFXArchive();
  ArchiveChanged = false;
}

void TMainform::EndRarMode() {
  RarMode = false;
  rar->ArchiveName.clear();
  rarEntryNames_.clear();
}

void TMainform::DeleteScratchFile() {
  const QString scratch = UserCacheFolder() + QStringLiteral("tmp.tmp");
  if (QFile::exists(scratch)) QFile::remove(scratch);
}

void TMainform::OpenZipArchive(const QString& path) {
  ZipEngine1->setZipFileName(path);
  SetSfxCaption(path);
}

void TMainform::BU_OpenClick() {
  tovrik::FileDialogRequest r;
  r.title = QStringLiteral("Open archive");
  r.filter = kZipFilter;
  r.initialFolder = F_Settings ? InitialFolder(*F_Settings, "S") : QString();
  r.mustExist = true;
  const QStringList chosen = prompts().openFiles(r);
  if (chosen.isEmpty()) return;
  const QString path = chosen.first();
  if (hasExtension(path, "rar")) {
    OpenRarArchive(path);
    return;
  }
  MailAttachments.clear();
  EndRarMode();
  LeaveArchive();
  DeleteScratchFile();
  OpenZipArchive(path);
  ShowArchiveTitle(path);
  SetArchiveCommands(true);
  BuildRecentMenu();
  RecordRecent(path);
}

void TMainform::BU_NewClick() {
  tovrik::FileDialogRequest r;
  r.title = QStringLiteral("Create New ZIP File");
  r.filter = QStringLiteral("ZIP Files (*.ZIP)|*.zip");
  r.mustExist = false;
  QString name = prompts().saveFile(r);
  if (name.isEmpty()) return;
  if (!name.toLower().contains(QLatin1String(".zip"))) name += QStringLiteral(".zip");
  if (QFileInfo::exists(name)) {
    if (prompts().confirm(QStringLiteral("Overwrite Existing File: ") + name + QStringLiteral("?")) != tovrik::BtnYes)
      return;
    // To the trash (as the engine deletes files), so that a mistaken Yes can
    // be undone.
    QString why;
    if (tovrik::shellRemoveFile(name, ZipEngine1->HowToDelete == htdAllowUndo, &why) > 0) {
      prompts().message(tovrik::PromptKind::Error, QString(), QStringLiteral("Couldn't delete: ") + name + u'\n' + why,
                        tovrik::BtnOk);
      return;
    }
  }
  EndRarMode();
  LeaveArchive();
  DeleteScratchFile();

  // Removable media ask for disk spanning, fixed and network drives do not.
  int span = 0;
  const tovrik::DriveType type = tovrik::drives().driveType(QFileInfo(name).absoluteFilePath());
  if (type != tovrik::DriveType::Fixed && type != tovrik::DriveType::Remote && F_Settings &&
      F_Settings->CheckBox1->isChecked())
    span = F_Settings->FormatCB->isChecked() ? 1 : 2;
  ZipEngine1->Tag = span;

  ShowArchiveTitle(name);
  ZipEngine1->setZipFileName(name);
  SetSfxCaption(QString());
  SetArchiveCommands(true);
  BU_AddClick();
}

void TMainform::Closearchive1Click() {
  RecordRecent(RarMode ? rar->ArchiveName : ZipEngine1->ZipFileName());
  BuildRecentMenu();
  ResetToNoArchive();
}

void TMainform::BU_ExitClick() { close(); }

void TMainform::ZipEngine1DirUpdate(TZipEngine*) {
  // The file this window shows: the text viewer's file dialogs start beside it.
  const QString archive = ZipEngine1->ZipFileName();
  setWindowFilePath(archive.isEmpty() ? QString() : QFileInfo(archive).absoluteFilePath());
  FillArchiveGrid();
}

void TMainform::SetAcceptDrops(bool on) { setAcceptDrops(on); }

void TMainform::Settings1Click() {
  if (!F_Settings) return;
  F_Settings->exec();
  SetAcceptDrops(F_Settings->cb_Outside->isChecked());
}

SettingsEvents TMainform::SettingsHandlers() {
  SettingsEvents e;
  e.OnLoaded = [this](const LoadedSettings& loaded) { F_SettingsLoaded(loaded); };
  e.OnDefaultLayout = [this] { F_SettingsDefaultLayout(); };
  e.OnSaved = [this](bool toolbarHints) { F_SettingsSaved(toolbarHints); };
  e.OnApplied = [this](const ListLooks& looks) { F_SettingsApplied(looks); };
  e.OnConfirmed = [this] { F_SettingsConfirmed(); };
  return e;
}

void TMainform::F_SettingsLoaded(const LoadedSettings& loaded) {
  SmtpServer = loaded.SmtpServer;
  SmtpPort = loaded.SmtpPort;
  SenderName = loaded.SenderName;
  SenderAddress = loaded.SenderAddress;
  ColumnDefs = loaded.ColumnDefs;
}

void TMainform::F_SettingsDefaultLayout() {
  // The dialog holds the default columns and saves them next; the list shows
  // them even when that save fails.
  DefaultColumnGrid();
  ColumnEventsMuted = false;
}

void TMainform::F_SettingsSaved(bool toolbarHints) { SetToolbarHints(toolbarHints); }

void TMainform::F_SettingsApplied(const ListLooks& looks) {
  ApplyGridLooks(looks.HeaderColor, looks.WindowColor, looks.VertLines, looks.HorzLines);
  ApplyColumnLayout();
  SetToolbarHints(looks.ToolbarHints);
}

void TMainform::F_SettingsConfirmed() {
  if (!ZipEngine1->ZipFileName().isEmpty()) FillArchiveGrid();
}
