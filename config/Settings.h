#pragma once
// The settings file Tovra.ini beside the program, loaded into and saved from
// the controls of the configuration dialog.
#include <QString>

#include "ProfileFile.h"

class TF_Settings;

// The settings file's path.
QString SettingsFilePath();

// Reading rules of the settings file.
bool ReadBool(const tovrik::ProfileFile& f, const QString& section, const QString& key, bool def);
int ReadInteger(const tovrik::ProfileFile& f, const QString& section, const QString& key, int def);
// Parses an integer as the settings file writes it: decimal, or hexadecimal
// after "$", "0x" or "0X". False when the text is no integer.
bool ParseInteger(const QString& text, int& value);

// The home folder ending in "/", standing in for a drive root default.
QString DefaultFolder();
// The default archive name for new archives made from dropped or named files.
QString DefaultArchivePath();

void LoadSettings(TF_Settings& s);
// The folder a file dialog starts in: "S" open, "E" extract, "A" add.
QString InitialFolder(TF_Settings& s, const QString& kind);
// Writes every setting from the dialog's controls, then loads them again.
// False (with the message shown) when the file cannot be written.
bool SaveSettings(TF_Settings& s);
