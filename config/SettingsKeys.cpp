/*
 * Builds, on each call, the table that LoadSettings reads and SaveSettings writes row by row: a
 * section, a key, a type, the default as text and the objectName of the dialog control that holds
 * the value. Row order matters twice: a load sets the radio pairs in order, so the later key of a
 * pair decides, and a save writes the USER column lines just before the first COLOR row. The
 * defaults that depend on the machine (the home folder, the default archive path and the temporary
 * folder) are computed afresh each time the table is built.
 */
#include "SettingsKeys.h"

#include <QDir>

#include "SettingsFile.h"
#include "Utils.h"
#include "WinColor.h"

std::vector<SettingKey> SettingKeys() {
  // Read once and shared by the three folder rows STARTUP, EXTRACT and ADD.
  const QString home = DefaultFolder();
  // Boolean defaults are text, because loadKey treats a default as on only when it equals "1".
  const QString yes = QStringLiteral("1"), no = QStringLiteral("0");
  const KeyType B = KeyType::Boolean, T = KeyType::Text, I = KeyType::Integer;
  // Each control name must equal an objectName set when the pages are built; loadKey and
  // controlValue look it up with findChild and assert that it exists, so a misspelt name stops a
  // debug build at the first load.
  return {
      {"DRAG&DROP", "ACCEPTFILES", B, yes, "cb_Outside"},
      {"DRAG&DROP", "ASKNAMEBEFORE", B, yes, "cb_AskzipName"},
      {"DRAG&DROP", "DEFAULTPATH", T, DefaultArchivePath(), "ed_Zipname"},
      {"VIEWER/EDITOR", "EXTERNAL", B, no, "rb_External"},
      {"VIEWER/EDITOR", "BUILTIN", B, yes, "rb_BuiltIn"},
      {"VIEWER/EDITOR", "EDITORPATH", T, QString(), "ed_Editor"},
      {"GXVIEW", "EXTERNAL", B, no, "rb_ExtGraphic"},
      {"GXVIEW", "FASTVIEW", B, yes, "rb_BuiltGraphic"},
      {"GXVIEW", "EXTPATH", T, QString(), "ed_Graphic"},
      {"GXVIEW", "FORMATS", T, "JPG;BMP;GIF", "ed_Formats"},
      {"AVAILABLEINSTALL", "FILENAMES", T, "install.exe;setup.exe", "ed_Install"},
      {"MISC", "OPENFAVORITES", B, no, "cb_OpenStart"},
      {"MISC", "SAVELAYOUT", B, no, "cb_SaveLayout"},
      {"MISC", "AFTERADDED", B, yes, "cb_FilesAdded"},
      {"MISC", "AFTERDELETED", B, yes, "cb_AfterDeleted"},
      {"MISC", "AFTEREXTRACTED", B, yes, "cb_AfterExtracted"},
      {"SPANNING", "KEEPFREE", T, "0", "FreeDisk1Edit"},
      {"SPANNING", "MAXSIZE", T, "0", "MaxVolSizeEdit"},
      {"SPANNING", "MINFREE", T, "65536", "MinFreeVolEdit"},
      {"SPANNING", "FORMAT", B, yes, "FormatCB"},
      {"SPANNING", "AUTOSPAN", B, yes, "CheckBox1"},
      {"COLOR", "HEADER", I, "8421376", "pa_HeaderColor"},
      {"COLOR", "WINDOW", I, QString::number(kSystemWindowColor), "pa_WindowColor"},
      {"GRID", "VERT", B, no, "cb_Vert"},
      {"GRID", "HORZ", B, no, "cb_Hor"},
      {"BUTTON", "TOOLTIP", B, yes, "cb_Tooltip"},
      {"DATETIME", "DATEFORMAT", T, "yyyy/mm/dd", "co_DateFormat"},
      {"DATETIME", "TIMEFORMAT", T, "hh:mm", "co_Timeformat"},
      {"COMPRESSION", "SAVEDIRNAME", B, yes, "DirNameCB"},
      {"COMPRESSION", "RECURSEDIRS", B, yes, "RecurseCB"},
      {"COMPRESSION", "FORCEMSDOS", B, no, "CB_ForceDos"},
      {"COMPRESSION", "TIMESTAMP", B, no, "CB_Timestamp"},
      {"COMPRESSION", "LEVEL", I, "9", "tb_complevel"},
      {"SMTP", "SERVER", T, "Enter SMTP Server", "ed_Server"},
      {"SMTP", "PORT", T, "25", "ed_Port"},
      {"SMTP", "USER", T, QString(), "ed_SmtpUser"},
      {"SMTP", "SECURITY", T, "auto", "co_SmtpSecurity"},
      {"PERSONAL", "NAME", T, "Enter your name", "ed_Name"},
      {"PERSONAL", "EMAIL", T, "Enter your Email address", "ed_EMail"},
      {"FOLDERS", "STARTUP", T, home, "ed_StartUp"},
      {"FOLDERS", "STARTWIN", B, yes, "rb_WinDef"},
      {"FOLDERS", "OTHERWIN", B, no, "rb_OtherWin"},
      {"FOLDERS", "EXTRACT", T, home, "ed_Extract"},
      {"FOLDERS", "LASTEXTR", B, yes, "rb_Extr"},
      {"FOLDERS", "OTHEREXTR", B, no, "rb_OtherExtr"},
      {"FOLDERS", "ADD", T, home, "ed_Add"},
      {"FOLDERS", "LASTADD", B, yes, "rb_Last"},
      {"FOLDERS", "OTHERADD", B, no, "rb_OtherLast"},
      {"FOLDERS", "TEMP", T, AddBackslash(QDir::tempPath()), "ed_Temp"},
  };
}
