#pragma once
// Date and time texts of the file list: MS-DOS date-time words and the
// date-time pattern language of the date and time format settings.
#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>

#include "LocaleFormats.h"

struct DateTimeParts {
  QDate date;
  QTime time;
};

// Splits an MS-DOS date-time word (date in the high 16 bits). Empty when a
// part is out of range: month 0 or above 12, day 0 or beyond the month's end,
// hour above 23, minute or second above 59.
std::optional<DateTimeParts> DecodeDosDateTime(uint32_t dos);

// Formats with the pattern language: yyyy/yy, m/mm (minutes right after an
// hour specifier), mmm/mmmm month names, d/dd, ddd/dddd day names, h/hh,
// n/nn, s/ss, z/zzz, am/pm and a/p (12-hour clock), "/" and ":" as the
// system's separators, quoted text as it is; letters in any case; anything
// else stands for itself.
QString FormatDateTimePattern(const QString& pattern, const QDate& date, const QTime& time,
                              const LocaleFormats& formats);

// The Modified cell: the date format, one blank and the time format applied
// to the word, or "Unknown" when it holds no valid date and time.
QString ModifiedText(uint32_t dos, const QString& dateFormat, const QString& timeFormat, const LocaleFormats& formats);
