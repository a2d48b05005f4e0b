#pragma once
// The system's date and time conventions that the file list relies on: the
// separators the "/" and ":" pattern characters stand for, and the order of
// day, month and year in the short date format used to read dates back when
// sorting. Taken from the system locale; tests install their own.
#include <QChar>
#include <QString>

struct LocaleFormats {
  enum class DateOrder { DMY, MDY, YMD };
  QChar dateSeparator = '/';
  QChar timeSeparator = ':';
  DateOrder dateOrder = DateOrder::YMD;
  QString amText = QStringLiteral("AM");
  QString pmText = QStringLiteral("PM");

  // Derived from QLocale::system().
  static LocaleFormats fromSystem();
};

// The formats in force: the installed ones, else the system's.
const LocaleFormats& localeFormats();
// Installs formats for tests (not owned); nullptr restores the system's.
void installLocaleFormats(const LocaleFormats* formats);
