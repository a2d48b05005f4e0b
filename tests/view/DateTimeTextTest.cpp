// The Modified cell: MS-DOS date-time words and the date-time pattern language.
#include <gtest/gtest.h>

#include "DateTimeText.h"
#include "DosWords.h"

namespace {

// Builds locale formats that differ from the defaults only in their two separators, so each case
// picks what a pattern's '/' and ':' turn into.
LocaleFormats separators(QChar date, QChar time) {
  LocaleFormats f;
  f.dateSeparator = date;
  f.timeSeparator = time;
  return f;
}

// In the first case, "dd/mm/yy" with '-' gives 05-03-01 and "hh:mm:ss" gives 14:07:08. "mm" right
// after an hour means minutes, while 'n' always means minutes. With am/pm, hour 14 shows as 02 PM,
// and hour 0 with a/p shows as 12 a.
TEST(ModifiedText, PatternsWithTheSystemSeparators) {
  const uint32_t march5 = DosDateTime(2001, 3, 5, 14, 7, 8);
  const uint32_t morning = DosDateTime(1999, 12, 31, 0, 5, 0);
  struct Case {
    uint32_t dos;
    const char* date;
    const char* time;
    QChar dateSep, timeSep;
    const char* text;
  } cases[] = {
      {march5, "dd/mm/yy", "hh:mm:ss", '-', ':', "05-03-01 14:07:08"},
      {march5, "yyyy/mm/dd", "hh:mm", '/', ':', "2001/03/05 14:07"},
      {march5, "yyyy/mm/dd", "hh:mm", '.', '.', "2001.03.05 14.07"},
      {march5, "d/m/yyyy", "h:n:s", '/', ':', "5/3/2001 14:7:8"},
      {march5, "DD/MM/YYYY", "HH:NN", '-', ':', "05-03-2001 14:07"},    // letters in any case
      {march5, "mm/dd/yy", "mm:hh", '/', ':', "03/05/01 03:14"},        // month before the hour
      {march5, "yy", "hh:nn:mm", '/', ':', "01 14:07:03"},              // after minutes, month again
      {march5, "yyyy mm dd", "hh'h'nn", '/', ':', "2001 03 05 14h07"},  // quoted text as it is
      {march5, "dd/mm/yyyy", "hh:mm am/pm", '/', ':', "05/03/2001 02:07 PM"},
      {morning, "dd/mm/yyyy", "h:mm a/p", '/', ':', "31/12/1999 12:05 a"},
      {morning, "yyyy-mm-dd", "hh:nn", '/', ':', "1999-12-31 00:05"},  // a typed hyphen stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole text must match, separators and padding included.
    EXPECT_EQ(ModifiedText(c.dos, c.date, c.time, separators(c.dateSep, c.timeSep)), QString(c.text));
  }
}

// Each word has one field out of range (or is all zero), and only those must show "Unknown". Leap
// years count, so 29 February passes in 2000 but not in 2001, and second 60 fails where 58 passes.
TEST(ModifiedText, InvalidPartsShowUnknown) {
  const LocaleFormats f;
  struct Case {
    const char* what;
    uint32_t dos;
    bool valid;
  } cases[] = {
      {"month 0", DosDateTime(2001, 0, 5, 1, 1, 0), false},
      {"month 13", DosDateTime(2001, 13, 5, 1, 1, 0), false},
      {"day 0", DosDateTime(2001, 3, 0, 1, 1, 0), false},
      {"31 April", DosDateTime(2001, 4, 31, 1, 1, 0), false},
      {"29 February 2001", DosDateTime(2001, 2, 29, 1, 1, 0), false},
      {"29 February 2000", DosDateTime(2000, 2, 29, 1, 1, 0), true},
      {"hour 24", DosDateTime(2001, 3, 5, 24, 0, 0), false},
      {"minute 60", DosDateTime(2001, 3, 5, 1, 60, 0), false},
      {"second 60", DosDateTime(2001, 3, 5, 1, 1, 60), false},
      {"second 58", DosDateTime(2001, 3, 5, 23, 59, 58), true},
      {"zero word", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only whether the text is "Unknown" is checked, using the default locale formats.
    EXPECT_EQ(ModifiedText(c.dos, "yyyy/mm/dd", "hh:mm", f) == QLatin1String("Unknown"), !c.valid);
  }
}

}  // namespace
