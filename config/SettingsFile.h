#pragma once
// The settings file Tovra.ini (beside the program, or in the XDG config folder of an installed copy), loaded into and saved from
// the controls of the configuration dialog, and the start folders of the file
// dialogs.
#include <QString>

#include "ProfileFile.h"

class TF_Settings;

// The settings file's path: the one the program's configuration dialog
// loads and saves, and the other commands read and write their keys in.
QString SettingsFilePath();

// Reading rules of the settings file.
bool ReadBool(const tovrik::ProfileFile& f, const QString& section, const QString& key, bool def);
int ReadInteger(const tovrik::ProfileFile& f, const QString& section, const QString& key, int def);
// Parses an integer as the settings file holds it: decimal, or hexadecimal
// after "$", "0x" or "0X" (up to 32 bits, so "$FFFFFFFF" is -1). False when
// the text is no integer.
bool ParseInteger(const QString& text, int& value);

// The home folder ending in "/", standing in for a drive root default.
QString DefaultFolder();
// The default archive name for new archives made from dropped or named files.
QString DefaultArchivePath();

// Reads the dialog's file into its controls and raises OnLoaded; installs and
// saves the default column layout (OnDefaultLayout) when the file holds fewer
// than six columns; ends with OnApplied, the grid looks, the columns and the
// tooltip setting to apply.
void LoadSettings(TF_Settings& s);
// Writes every setting from the dialog's controls in one write, raises
// OnSaved with the tooltip setting, then loads them again. When the file
// cannot be written, shows "Unable to write to <path>", leaves the file as it
// was and returns false.
bool SaveSettings(TF_Settings& s);

// The folder a file dialog starts in: "S" open, "E" extract, "A" add. Empty
// for "S" when the chosen start folder does not exist.
QString InitialFolder(TF_Settings& s, const QString& kind);
// Records the folder of the last extraction ("E") or add ("A") when the
// dialog's "Last ... folder" choice is active. False (with the message shown)
// when the file cannot be written.
bool RememberLastFolder(TF_Settings& s, const QString& kind, const QString& path);
