/*
 * Loads and saves the configuration dialog's controls through a profile file beside the program.
 * Integers are parsed in decimal or hexadecimal, and a key that is missing or holds no number
 * falls back to its default.
 */
#include "Settings.h"

#include <QDir>
#include <QFileInfo>

#include "Utils.h"
#include "u_settings.h"

QString SettingsFilePath() { return AppFolder() + QStringLiteral("Tovra.ini"); }

QString DefaultFolder() { return AddBackslash(QDir::homePath()); }

QString DefaultArchivePath() { return DefaultFolder() + QStringLiteral("Noname.zip"); }

bool ParseInteger(const QString& text, int& value) {
  QString t = text.trimmed();
  // "0x1F" becomes "$1F" and reads as 31.
  if (t.startsWith("0x", Qt::CaseInsensitive)) t = '$' + t.mid(2);
  bool ok = false;
  qlonglong v = 0;
  if (t.startsWith('$')) {
    v = t.mid(1).toLongLong(&ok, 16);
  } else {
    v = t.toLongLong(&ok, 10);
  }
  // Values from INT32_MIN to UINT32_MAX pass and "4294967296" is refused; values above INT32_MAX
  // wrap into negative ints.
  if (!ok || v < INT32_MIN || v > UINT32_MAX) return false;
  value = static_cast<int>(static_cast<int64_t>(v));  // $FFFFFFFF reads as -1
  return true;
}

int ReadInteger(const tovrik::ProfileFile& f, const QString& section, const QString& key, int def) {
  int v = def;
  // A missing key reads as empty text, which does not parse, so def is returned.
  return ParseInteger(f.readString(section, key, QString()), v) ? v : def;
}

bool ReadBool(const tovrik::ProfileFile& f, const QString& section, const QString& key, bool def) {
  return ReadInteger(f, section, key, def ? 1 : 0) != 0;
}

void LoadSettings(TF_Settings& s) {
  const tovrik::ProfileFile f(SettingsFilePath());
  s.cb_Outside->setChecked(ReadBool(f, "DRAG&DROP", "ACCEPTFILES", true));
  s.cb_AskzipName->setChecked(ReadBool(f, "DRAG&DROP", "ASKNAMEBEFORE", true));
  s.ed_Zipname->setText(f.readString("DRAG&DROP", "DEFAULTPATH", DefaultArchivePath()));
  s.cb_OpenStart->setChecked(ReadBool(f, "MISC", "OPENFAVORITES", false));
  s.FormatCB->setChecked(ReadBool(f, "SPANNING", "FORMAT", true));
  s.CheckBox1->setChecked(ReadBool(f, "SPANNING", "AUTOSPAN", true));
  s.ed_StartUp->setText(f.readString("FOLDERS", "STARTUP", DefaultFolder()));
  // A radio pair: the first key first, so its partner wins when both say true.
  s.rb_WinDef->setChecked(ReadBool(f, "FOLDERS", "STARTWIN", true));
  s.rb_OtherWin->setChecked(ReadBool(f, "FOLDERS", "OTHERWIN", false));
}

QString InitialFolder(TF_Settings& s, const QString& kind) {
  if (kind == "S") {
    if (s.rb_WinDef->isChecked()) return DefaultFolder();
    // With the other-folder choice, a starting folder that no longer exists gives an empty path.
    return QFileInfo(s.ed_StartUp->text()).isDir() ? s.ed_StartUp->text() : QString();
  }
  return DefaultFolder();
}

bool SaveSettings(TF_Settings& s) {
  tovrik::ProfileFile f(SettingsFilePath());
  // Writes are batched and committed together; only after a successful commit are the controls
  // reloaded from the file.
  f.beginBatch();
  f.writeString("DRAG&DROP", "ACCEPTFILES", s.cb_Outside->isChecked() ? "1" : "0");
  f.writeString("DRAG&DROP", "ASKNAMEBEFORE", s.cb_AskzipName->isChecked() ? "1" : "0");
  f.writeString("DRAG&DROP", "DEFAULTPATH", s.ed_Zipname->text());
  if (!f.commit()) return false;
  LoadSettings(s);
  return true;
}
