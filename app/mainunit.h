#pragma once
// The main window: the current archive, its file list, menus, toolbar and
// status bar.
#include <QColor>
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "ZipEng.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QFrame;
class QTableWidget;
class TF_Settings;

class TMainform : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainform(QWidget* parent = nullptr);
  ~TMainform() override;

  // The configuration dialog whose controls hold the live settings; set by
  // the program start right after the main window is created.
  TF_Settings* F_Settings = nullptr;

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
  QString RarArchiveName;  // the open RAR archive's path while RarMode is set

  std::unique_ptr<TZipEngine> ZipEngine1;
  // The request for disk spanning lives in the engine's Tag.
  int SpanRequest() const { return ZipEngine1->Tag; }

  // --- controls
  QToolBar* ToolBar1 = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Panel3 = nullptr;
  QLabel* Panel4 = nullptr;
  QMenu* File1 = nullptr;
  QAction* Newarchive1 = nullptr;
  QAction* Openarchive1 = nullptr;
  QAction* Closearchive1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* MakeSelfExtractedfile1 = nullptr;
  QAction* MakeEXEfile1 = nullptr;
  QToolButton* bu_Open = nullptr;
  QToolButton* bu_New = nullptr;
  QToolButton* bu_Close = nullptr;
  // Commands enabled only while an archive is open.
  QList<QAction*> ArchiveActions;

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
  void OpenZipArchive(const QString& path);

  // --- file list
  void FillArchiveGrid();
  void ClearGrid();
  void ApplyColumnLayout();
  void ShowListTotals();
  void DefaultColumnLayout();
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

  // --- add command: starts the add dialog with files already listed
  void BU_AddClick();
  void StartAdd(const QStringList& files);
  QStringList PendingAddFiles;  // what the last StartAdd was given

  // Drop registration follows the "Accept files outside Tovrik" setting.
  void SetAcceptDrops(bool on);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void BuildLayout();
  void HandleCommandLine();
  void DeleteScratchFile();
  bool activated_ = false;
  QList<QAction*> recentItems_;
  QAction* recentSeparator_ = nullptr;
};
