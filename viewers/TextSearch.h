#pragma once
// The viewer's own text search, used by Replace: a search over a buffer and
// one over a text control's selection.
#include <QString>

class QTextEdit;

struct SearchOptions {
  bool down = true;
  bool matchCase = false;
  bool wholeWord = false;
};

// The position of the next match of what in text, or -1. Downwards the search
// starts at selStart + selLength; upwards at selStart - what.size() and walks
// back to the start. Without matchCase letters compare by their upper case;
// with wholeWord a match must start and end at a word boundary, where word
// characters are 0-9, A-Z and a-z.
int SearchBuf(const QString& text, int selStart, int selLength, const QString& what, const SearchOptions& opt);

// Searches the control's text from its selection; a match is selected. An
// empty search text or an empty control gives false.
bool SearchMemo(QTextEdit* memo, const QString& what, const SearchOptions& opt);
