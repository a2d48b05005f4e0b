#pragma once
// The keys of the settings file in the order SaveSettings writes them, each
// with its type, default and the configuration dialog control that holds it.
// The column section USER, the remembered folders and the recent list are
// handled apart.
#include <QString>
#include <vector>

enum class KeyType { Boolean, Text, Integer };

struct SettingKey {
  QString section;
  QString key;
  KeyType type;
  QString def;      // as written: "1"/"0" for Booleans, decimal for integers
  QString control;  // objectName of the control in TF_Settings
};

// Every key up to FOLDERS/TEMP, in table order.
std::vector<SettingKey> SettingKeys();

// The section before which SaveSettings writes USER.
inline const QString kSectionAfterUser = QStringLiteral("COLOR");
