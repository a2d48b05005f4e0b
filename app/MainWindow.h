#pragma once
// The main window: the current archive, its file list, menus, toolbar and
// status bar.
#include <QColor>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "GridRows.h"
#include "ListFormat.h"
#include "RarArchive.h"
#include "ZipEngine.h"

class QAction;
class QMimeData;
class QTemporaryDir;
class QDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;
class QToolButton;
class QFrame;
class TF_Settings;
struct SettingsEvents;
struct LoadedSettings;
struct ListLooks;
class TF_MailForm;
class TF_Search;
class TSmtp;
class TSortGrid;
class TAddForm;
struct CellFormats;

// One line of Favorites.lst: "path;date;size". The path may hold ";": the
// date and the size are the last two fields.
struct FavoriteLine {
  QString path, date, size;
};
FavoriteLine ParseFavoriteLine(const QString& line);

class TMainform : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainform(QWidget* parent = nullptr);
  ~TMainform() override;

  // The configuration dialog whose controls hold the live settings; set by
  // the program start right after the main window is created.
  TF_Settings* F_Settings = nullptr;
  // The handlers of the configuration dialog's events, for its creation: the
  // loads, saves and OK of the dialog reach the file list and the toolbar
  // through them.
  SettingsEvents SettingsHandlers();
  void F_SettingsLoaded(const LoadedSettings& loaded);
  void F_SettingsDefaultLayout();
  void F_SettingsSaved(bool toolbarHints);
  void F_SettingsApplied(const ListLooks& looks);
  void F_SettingsConfirmed();

  // The command line the first activation handles (without the program).
  QStringList CommandLine;

  // --- state of the current archive
  QString AppTitle;
  bool RarMode = false;
  bool ArchiveChanged = false;
  QString WorkName;
  QStringList MailAttachments;
  QStringList Favorites;
  QStringList ColumnDefs;
  bool ColumnEventsMuted = true;
  qint64 ListedCount = 0, ListedBytes = 0, SelectedCount = 0, SelectedBytes = 0;
  QString SmtpServer, SmtpPort, SenderName, SenderAddress;

  std::unique_ptr<TZipEngine> ZipEngine1;
  // The RAR component; while RarMode is set its ArchiveName is the open
  // RAR archive's path.
  std::unique_ptr<TRAR> rar;
  // The request for disk spanning lives in the engine's Tag.
  int SpanRequest() const { return ZipEngine1->Tag; }

  // --- controls
  QToolBar* ToolBar1 = nullptr;
  TSortGrid* StringGrid1 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Panel3 = nullptr;
  QLabel* Panel4 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QToolButton* CancelBut = nullptr;
  // Toolbar pictures by index: at rest, and while the mouse is over a button.
  QList<QPixmap> Image_Off, Image_On;

  // Main menu
  QMenu* File1 = nullptr;
  QAction* Newarchive1 = nullptr;
  QAction* Openarchive1 = nullptr;
  QAction* Openspannedarchive1 = nullptr;
  QAction* Closearchive1 = nullptr;
  QAction* Savearchiveas1 = nullptr;
  QAction* MultipleFileExtracting1 = nullptr;
  QAction* Favoritearchives1 = nullptr;
  QAction* Archiveinformation1 = nullptr;
  QAction* AddzipfiletoFavorites1 = nullptr;
  QAction* Searcharchive1 = nullptr;
  QAction* Copyarchive1 = nullptr;
  QAction* Delete2 = nullptr;
  QAction* Splitarchive1 = nullptr;
  QAction* MakeSelfExtractedfile1 = nullptr;
  QAction* Exit1 = nullptr;
  QMenu* Actions1 = nullptr;
  QAction* Add1 = nullptr;
  QAction* Extract1 = nullptr;
  QAction* Delete1 = nullptr;
  QAction* Viewfile1 = nullptr;
  QAction* SelectAll2 = nullptr;
  QAction* DeselectAll2 = nullptr;
  QAction* Searchfile1 = nullptr;
  QAction* Test1 = nullptr;
  QAction* Executefile1 = nullptr;
  QAction* Install1 = nullptr;
  QMenu* Misc1 = nullptr;
  QAction* Settings1 = nullptr;
  QAction* Mailarchive1 = nullptr;
  // Misc ▸ Name encoding: the code page of member names without the UTF-8 flag
  // ("auto" guesses it), kept in the settings file (NameEncoding.cpp).
  QMenu* NameEncoding1 = nullptr;
  void BuildNameEncodingMenu();
  void NameEncodingChosen(const QString& iconvName);
  // Dragging rows out of the file list (DragOut.cpp): the selected members
  // are extracted into a private temporary folder and offered as files.
  // DragOutData does the extracting and returns what the drag carries (null
  // when nothing could be extracted); StartDragOut runs the drag through the
  // modal runner (QtPrompts.h), which a test may install.
  QMimeData* DragOutData();
  void StartDragOut();
  QString DragOutFolder() const;
  QMenu* Help2 = nullptr;
  QAction* Help1 = nullptr;
  QAction* MorvaneHomepage1 = nullptr;
  QAction* About2 = nullptr;
  // Pop-up menu of the window and the file list
  QMenu* PopupMenu1 = nullptr;
  QAction* Add2 = nullptr;
  QAction* Extract2 = nullptr;
  QAction* Delete3 = nullptr;
  QAction* View1 = nullptr;
  QAction* Searchfile2 = nullptr;
  QAction* SelectAll1 = nullptr;
  QAction* DeselectAll1 = nullptr;
  QAction* AddzipfiletoF1 = nullptr;
  QAction* MakeEXEfile1 = nullptr;
  QAction* Test2 = nullptr;
  QAction* Run1 = nullptr;
  QAction* Install2 = nullptr;
  // Toolbar
  QToolButton* bu_Open = nullptr;
  QToolButton* bu_New = nullptr;
  QToolButton* bu_run = nullptr;
  QToolButton* bu_View = nullptr;
  QToolButton* bu_Add = nullptr;
  QToolButton* bu_Extract = nullptr;
  QToolButton* bu_Delete = nullptr;
  QToolButton* bu_Close = nullptr;
  // Commands enabled only while an archive is open.
  QList<QAction*> ArchiveActions;
  QList<QToolButton*> ArchiveButtons;
  // Whether the toolbar buttons show their tooltips.
  bool ToolbarHintsOn = true;

  // --- events and commands of the current archive
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void BU_OpenClick();
  void BU_NewClick();
  void Closearchive1Click();
  void BU_ExitClick();
  void ZipEngine1DirUpdate(TZipEngine* sender);

  void ShowArchiveTitle(const QString& name);
  void LeaveArchive();
  void SetSfxCaption(const QString& archivePath);
  void SetArchiveCommands(bool on);
  void EndRarMode();
  // Opens a RAR archive in RAR mode: empties the list, disables the commands
  // RAR mode does not support, lists the archive, shows and records its path.
  // The Open dialog, the recent list and the search window call it.
  void OpenRarArchive(const QString& path);
  // In RAR mode: the refusal box of the commands that need a ZIP archive;
  // true when it was shown.
  bool RefuseInRarMode();
  void OpenZipArchive(const QString& path);

  // --- file list
  void FillArchiveGrid();
  // Fills the list from a directory in directory order (FillArchiveGrid
  // passes the engine's).
  void FillGridFromEntries(const std::vector<ZipDirEntry>& entries);
  void ClearGrid();
  void ApplyColumnLayout();
  void ShowListTotals();
  // False (the panel untouched) when the Size column is hidden.
  bool ShowSelectionTotals(int top, int bottom);
  void DefaultColumnLayout();
  // The grid's columns and ColumnDefs in the default layout, with the column
  // events muted; the configuration dialog is left alone.
  void DefaultColumnGrid();
  void StringGrid1ColumnWidthsChanged();
  void StringGrid1Click();
  void SelectAll2Click();
  void DeselectAll2Click();
  // Writes one column's width into ColumnDefs and into the configuration
  // dialog's width field of that column; the caller saves the settings.
  void ColumnWidthChanged(const QString& caption, int width);
  // The directory index of the member a grid row shows (-1 for none), and
  // the stored names of the members of the selected rows, top to bottom.
  int entryIndexOfRow(int row) const;
  QStringList selectedEntryNames() const;
  // Date and time formats of the Modified cells, from the live settings.
  CellFormats ListCellFormats() const;
  // Header colour, cell colour and the fixed grid lines from the settings.
  void ApplyGridLooks(const QColor& header, const QColor& cells, bool vertLines, bool horzLines);
  // Toolbar tooltips on or off.
  void SetToolbarHints(bool on);
  // Tools menu "Settings...": the configuration dialog.
  void Settings1Click();

  // --- recent archives and favourites
  void RecordRecent(const QString& path);
  void BuildRecentMenu();
  void RecentItemClick(QAction* item);
  void LoadFavorites();
  void SaveFavorites();
  // Opens a favourite as the current ZIP archive (the favourites window's
  // double click); RAR archives open in RAR mode.
  void OpenFavorite(const QString& path);
  // At start: the favourites window when "Open favorites window on start" is on.
  void OpenFavoritesAtStart();

  // --- archive file commands
  // The open archive's path: the RAR component's in RAR mode, else the engine's.
  QString OpenArchivePath() const;
  // Puts the window back to "no archive" as Close archive does, without
  // recording the archive in the recent list.
  void ResetToNoArchive();
  // The sum of the file list's "Size" column over all data rows; ListedBytes
  // when no column is headed "Size".
  qint64 UncompressedTotal() const;
  // Runs a modal window (properties, favourites, multiple extracting)
  // through the modal runner (tovrik::runDialog) and returns its result.
  int ShowModal(QDialog* dlg);

  // --- commands of the menus and the toolbar that other windows carry out
  void Openspannedarchive1Click();
  void Savearchiveas1Click();
  void MultipleFileExtracting1Click();
  void Favoritearchives1Click();
  void Archiveinformation1Click();
  void AddzipfiletoF1Click();
  void Searcharchive1Click();
  void Copyarchive1Click();
  void Delete2Click();
  void Splitarchive1Click();
  void MakeSelfExtractedfile1Click();
  // --- self-extracting archives (SfxCommands.cpp)
  bool SFXDialogConfirmed = false;  // set by the make-SFX dialog's Ok
  // Rebuilds a changed self-extracting archive with tovra.dat in front.
  void UpdateSFXArchive();
  void BU_ExtractClick();
  void BU_DeleteFileClick();
  void Viewfile1Click();
  void Searchfile1Click();
  void Test1Click();
  void Executefile1Click();
  void Install1Click();
  void Mailarchive1Click();
  void Help1Click();
  void MorvaneHomepage1Click();
  void About2Click();

  // --- view, run and install
  // 0 none, 1 the built-in viewer is open, 2 put the viewed file back.
  int ViewerState = 0;
  QStringList ImageList;
  QStringList InstallList;
  QString InstallProgram;
  // Where View and Run put their private folders: the temporary-folder
  // setting, or the system's temporary folder when it is empty.
  QString ViewTempFolder() const;

  // --- operation feedback in the status bar
  void ZipEngine1Progress(TZipEngine* sender, ProgressType ProgrType, const QString& Filename, int64_t FileSize);
  void ZipEngine1Message(TZipEngine* sender, int ErrCode, const QString& Message);
  void CancelButClick();
  // The steps every command takes around an engine call: the operation's
  // name, the progress bar and cancel button, the hourglass; and back.
  // While an operation runs (from BeginOperation until the progress is
  // hidden again, by HideProgress or EndOperation) every command but Quit and
  // Help is disabled. Its end gives the commands back their availability,
  // recomputes the status panels and, when Quit was confirmed meanwhile,
  // closes the window once the command's last message box is gone.
  void BeginOperation(const QString& name, bool showProgress);
  void HideProgress();
  void EndOperation();
  bool OperationRunning() const { return operationRunning_; }
  // Set when Quit or the close box was confirmed while an operation ran; the
  // commands then skip their reports after the operation.
  bool QuitPending() const { return quitPending_; }
  // Both status panels from the grid: the totals and the selection.
  void ShowPanelTotals();
  int CancelButTag = 0;  // non-zero while a self-extracting copy runs

  // --- members chosen in the file list
  // Data rows that show a member, and the rows the selection spans.
  int ListedRowCount() const;
  int SelectedRowCount() const;
  void SelectGridRows(int top, int bottom);
  void SelectMember(const QString& storedName);

  // --- add, extract, delete and test
  void BU_AddClick();
  // Opens the add dialog with the given files already in its selected list.
  void StartAdd(const QStringList& files);
  void HandleDroppedFiles(const QStringList& paths);
  void InstallDropHandling();
  int Tag = 0;  // 1 while the add dialog is open
  std::unique_ptr<TAddForm> AddForm;

  // --- multi-volume sets
  // KEEPFREE, MAXSIZE and MINFREE into the engine, and the format dialog as
  // its way of formatting a disk; before every set written or joined.
  void ApplySpanSettings();

  // Drop registration follows the "Accept files outside Tovrik" setting.
  void SetAcceptDrops(bool on);

  // --- RAR mode
  void RarListArchive();
  void DisableRarCommands();
  // --- handlers of rar's events
  void rarListFile(TRAR* sender, const RARHeaderDataEx& listedFile);
  void rarExtracting(TRAR* sender, const RARHeaderDataEx& eFile);
  int rarProcessData(TRAR* sender, const unsigned char* addr, int blockSize, int64_t position);
  void rarTesting(TRAR* sender, const RARHeaderDataEx& eFile);
  void rarTested(TRAR* sender, const RARHeaderDataEx& eFile, bool result);
  int rarVolumeChange(TRAR* sender, const QString& arcName, int mode);
  void rarReqPassword(TRAR* sender, const RARHeaderDataEx& eFile, QString& password);
  void rarError(TRAR* sender, int error);
  void BindRarEvents();

  // --- mail, search and help (mail/, search/, help/, app/MailSearchHelpCommands.cpp,
  // app/MailSend.cpp)
  // The SMTP client, made on first use.
  TSmtp* smtp();
  // The mail window on the attachments, the open archive, the sender of the
  // settings and this window's modal runner; its "&Send" sends through
  // SendMailFrom.
  std::unique_ptr<TF_MailForm> CreateMailForm();
  // "&Send" after its checks: sends the message of the mail window.
  void SendMailFrom(TF_MailForm* form);
  // The search window of an archive search (1) or a file search (2); what
  // its result window finds goes to OpenFoundArchive or AddFoundFiles.
  std::unique_ptr<TF_Search> CreateSearchForm(int mode);
  // The search window's result: opens the archive (archive search), adds the
  // files (file search).
  bool OpenFoundArchive(const QString& path);  // false: the user said No
  void AddFoundFiles(const QStringList& paths);
  // The maker's web page: a build setting, else the help page itself.
  QString HomepageAddress() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildToolbar();
  void BuildStatusBar(QWidget* parent);
  void HandleCommandLine();
  TAddForm* PrepareAddForm();
  void ShowAddDialog(TAddForm* form);
  void RunAdd();
  void ShowDroppedArchive(const QString& path);
  void ResetProgressBar();
  void LockCommands();
  void UnlockCommands();
  // Enables or disables a command; while the commands are locked the change
  // is kept for the moment they are unlocked.
  void SetCommandEnabled(QObject* command, bool on);
  void CloseWhenIdle();
  bool operationRunning_ = false;
  bool quitPending_ = false;
  // The locked commands and whether each was enabled before.
  QList<QPair<QPointer<QObject>, bool>> lockedCommands_;
  // Bytes of the current file reported so far, for the progress bar.
  int64_t progressBytes_ = 0;
  void RarExtract();
  void RarTestArchive();
  void DeleteScratchFile();
  bool activated_ = false;
  // RAR mode: the stored name of each listed row (a row's tag indexes it),
  // the rows a listing collects, the extracted-files counter, and the shift
  // that fits a file's size into the progress bar's range.
  QStringList rarEntryNames_;
  std::unique_ptr<QTemporaryDir> dragFolder_;
  GridRows rarRows_;
  std::vector<std::pair<int, int>> rarColumns_;  // (column kind, grid column)
  CellFormats rarFormats_;
  int rarExtractedCount_ = 0;
  int rarProgressShift_ = 0;
  QList<QAction*> recentItems_;
  std::shared_ptr<TSmtp> smtp_;
  QAction* recentSeparator_ = nullptr;
};
