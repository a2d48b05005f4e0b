#pragma once
// The configuration dialog. It lives for the whole run and its controls hold
// the live settings that every other window reads; SettingsFile.h loads them from
// and saves them to the settings file. It knows no other window: what a load,
// a save or OK means for the file list and the toolbar it tells through its
// events, and the window that owns it does that work.
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QTabWidget>
#include <QToolButton>
#include <QVariant>
#include <functional>

#include "ColorPanel.h"
#include "SpinButton.h"

class QGroupBox;

// What a load hands on: the copies of the mail settings and the column
// entries of the file.
struct LoadedSettings {
  QString SmtpServer, SmtpPort, SenderName, SenderAddress;
  // "order=caption;flag;width" as the file holds them, an entry whose order
  // or width is no number repaired; sorted when there are six or more.
  QStringList ColumnDefs;
};

// The looks a load ends with: the file list's colours and header lines, and
// whether the toolbar shows its tooltips.
struct ListLooks {
  QColor HeaderColor, WindowColor;
  bool VertLines = false, HorzLines = false;
  bool ToolbarHints = true;
};

// The dialog's events; any may be empty.
struct SettingsEvents {
  // A load has read the file into the controls (and, with six columns or
  // more, the columns into the column controls).
  std::function<void(const LoadedSettings&)> OnLoaded;
  // The file held fewer than six columns: the column controls hold the
  // default layout now, and it is saved right after this event.
  std::function<void()> OnDefaultLayout;
  // A save has written the file; the load that ends every save follows.
  std::function<void(bool toolbarHints)> OnSaved;
  // The end of every load: the looks and columns are to be applied.
  std::function<void(const ListLooks&)> OnApplied;
  // OK has saved the settings; the dialog closes right after.
  std::function<void()> OnConfirmed;
};

class TF_Settings : public QDialog {
  Q_OBJECT
 public:
  // settingsFile: the file the dialog loads and saves. Creating the dialog
  // loads it into the controls, raising the events of a load (and of the
  // save that installs the default columns, when the file has too few).
  explicit TF_Settings(const QString& settingsFile, SettingsEvents events = {}, QWidget* parent = nullptr);

  const QString& SettingsFile() const { return settingsFile_; }
  // Given at creation, since the first load runs in the constructor.
  const SettingsEvents Events;

  QTabWidget* PageControl1;
  QToolButton* bu_Ok;
  QToolButton* bu_Cancel;

  // --- "User Interface": the file list's columns, in the dialog's order
  QCheckBox *ch_Filename, *ch_Size, *ch_Packed, *ch_Modified, *ch_Ratio, *ch_Path;
  QLabel *la_Filename, *la_Size, *la_Packed, *la_Modified, *la_Ratio, *la_Path;
  TSpinButton *sb_Filename, *sb_Size, *sb_Packed, *sb_Modified, *sb_Ratio, *sb_Path;
  QLineEdit *ed_Filename, *ed_Size, *ed_Packed, *ed_Modified, *ed_Ratio, *ed_Path;
  QPushButton* bu_Default;
  TColorPanel* pa_HeaderColor;
  TColorPanel* pa_WindowColor;
  QCheckBox* cb_Vert;
  QCheckBox* cb_Hor;
  QCheckBox* cb_Tooltip;
  QComboBox* co_DateFormat;
  QComboBox* co_Timeformat;

  // --- "Folders"
  QRadioButton *rb_WinDef, *rb_OtherWin;
  QLineEdit* ed_StartUp;
  QToolButton* bu_Startup;
  QRadioButton *rb_Extr, *rb_OtherExtr;
  QLineEdit* ed_Extract;
  QToolButton* bu_Extract;
  QRadioButton *rb_Last, *rb_OtherLast;
  QLineEdit* ed_Add;
  QToolButton* bu_Add;
  QLineEdit* ed_Temp;
  QToolButton* bu_Temp;

  // --- "System"
  QCheckBox* cb_Outside;
  QCheckBox* cb_AskzipName;
  QLineEdit* ed_Zipname;
  QToolButton* bu_Path;
  QLineEdit* ed_Install;
  QCheckBox *cb_OpenStart, *cb_SaveLayout, *cb_FilesAdded, *cb_AfterExtracted, *cb_AfterDeleted;

  // --- "Locations"
  QRadioButton *rb_External, *rb_BuiltIn;
  QLineEdit* ed_Editor;
  QToolButton* bu_GetTexTDir;
  QRadioButton *rb_ExtGraphic, *rb_BuiltGraphic;
  QLineEdit* ed_Graphic;
  QToolButton* bu_Graphic;
  QLineEdit* ed_Formats;
  QGroupBox* VirusGroup;  // kept disabled and hidden; its values are not saved
  QLineEdit* ed_Virus;
  QToolButton* bu_PathVirus;
  QLineEdit* ed_VirusPar;

  // --- "Zip & Email"
  QCheckBox *DirNameCB, *RecurseCB, *CB_ForceDos, *CB_Timestamp;
  QSlider* tb_complevel;
  QLineEdit *ed_Server, *ed_Port, *ed_Name, *ed_EMail;
  QLineEdit* ed_SmtpUser;      // log-in name; empty: the email address
  QComboBox* co_SmtpSecurity;  // auto, starttls, tls, none

  // --- "Multi.disk.vol"
  QLineEdit *FreeDisk1Edit, *MaxVolSizeEdit, *MinFreeVolEdit;
  QCheckBox* FormatCB;
  QCheckBox* CheckBox1;

  // The six column kinds by caption, in the dialog's order.
  static const QStringList& ColumnKinds();
  // The column controls of a kind; null for an unknown caption.
  QCheckBox* ColumnCheck(const QString& kind) const;
  QLabel* ColumnOrder(const QString& kind) const;
  QLineEdit* ColumnWidth(const QString& kind) const;

  // Puts the default column layout into the column controls.
  void SetDefaultColumns();

  // --- handlers
  void FormCreate();
  // Showing the dialog notes every control's value; Cancel, Escape and the
  // close box put them back, so only OK (or "Set default") changes settings.
  void FormShow();
  void reject() override;
  void bu_OkClick();
  void bu_CancelClick();
  void bu_DefaultClick();
  void sb_FilenameUpClick() { StepOrder(la_Filename, -1); }
  void sb_SizeUpClick() { StepOrder(la_Size, -1); }
  void sb_PackedUpClick() { StepOrder(la_Packed, -1); }
  void sb_ModifiedUpClick() { StepOrder(la_Modified, -1); }
  void sb_RatioUpClick() { StepOrder(la_Ratio, -1); }
  void sb_PathUpClick() { StepOrder(la_Path, -1); }
  void sb_FilenameDownClick() { StepOrder(la_Filename, +1); }
  void sb_SizeDownClick() { StepOrder(la_Size, +1); }
  void sb_PackedDownClick() { StepOrder(la_Packed, +1); }
  void sb_ModifiedDownClick() { StepOrder(la_Modified, +1); }
  void sb_RatioDownClick() { StepOrder(la_Ratio, +1); }
  void sb_PathDownClick() { StepOrder(la_Path, +1); }
  void pa_HeaderColorClick(TColorPanel* sender);
  void rb_ExtGraphicClick();
  void rb_BuiltGraphicClick();
  void ed_EditorExit();
  void bu_StartupClick() { BrowseInto(QStringLiteral("Choose startup folder"), ed_StartUp); }
  void bu_ExtractClick() { BrowseInto(QStringLiteral("Choose extract folder"), ed_Extract); }
  void bu_AddClick() { BrowseInto(QStringLiteral("Choose add folder"), ed_Add); }
  void bu_TempClick() { BrowseInto(QStringLiteral("Choose temp folder"), ed_Temp); }
  void bu_PathClick() { BrowseInto(QStringLiteral("Choose folder"), ed_Zipname); }
  void bu_GetTexTDirClick() { BrowseInto(QStringLiteral("Choose startup folder"), ed_Editor); }
  void bu_GraphicClick() { BrowseInto(QStringLiteral("Choose startup folder"), ed_Graphic); }
  void bu_PathVirusClick() { BrowseInto(QStringLiteral("Choose startup folder"), ed_Virus); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Pages, in tab order.
  QWidget* BuildUserInterfacePage();
  QWidget* BuildFoldersPage();
  QWidget* BuildSystemPage();
  QWidget* BuildLocationsPage();
  QWidget* BuildZipEmailPage();
  QWidget* BuildMultiDiskPage();
  void BuildFrame();
  void Connect();

  // Moves an order label one step (-1 up, +1 down) within 1 to 6.
  void StepOrder(QLabel* order, int step);
  // Shows the folder dialog and puts the chosen folder into field.
  void BrowseInto(const QString& caption, QLineEdit* field);
  // The controls' values (and enabled states) as the dialog was shown.
  struct ControlState {
    QPointer<QWidget> control;
    QVariant value;
    bool enabled = true;
  };
  QList<ControlState> shownState_;
  void RestoreShownState();
  QString settingsFile_;
};
