/*
 * Finds text in a string and in a QTextEdit. SearchBuf scans a buffer forwards or backwards from a
 * selection. SearchMemo runs SearchBuf over the control's raw text and selects the match.
 */
#include "TextSearch.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Anything else, including '_' and letters outside A-Z, counts as a word boundary.
bool isWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// The caller must keep pos + what.size() within text; SearchBuf does this by never going past
// last.
bool matchesAt(const QString& text, int pos, const QString& what, bool matchCase) {
  for (int i = 0; i < what.size(); ++i) {
    const QChar a = text[pos + i], b = what[i];
    if (matchCase ? a != b : a.toUpper() != b.toUpper()) return false;
  }
  return true;
}

}  // namespace

int SearchBuf(const QString& text, int selStart, int selLength, const QString& what, const SearchOptions& opt) {
  const int n = static_cast<int>(text.size()), m = static_cast<int>(what.size());
  if (m == 0 || m > n) return -1;
  const int last = n - m;
  auto tryAt = [&](int pos) {
    if (opt.wholeWord) {
      if (pos > 0 && isWordChar(text[pos - 1])) return false;
      if (pos + m < n && isWordChar(text[pos + m])) return false;
    }
    return matchesAt(text, pos, what, opt.matchCase);
  };
  if (opt.down) {
    // Take "abcabc" with 3..6 selected and "abc" as the search text. Searching down starts at 6
    // and finds nothing. Searching up starts at min(3, 3 - 3) = 0 and finds 0. The selected match
    // itself is never found again.
    for (int pos = std::max(0, selStart + selLength); pos <= last; ++pos)
      if (tryAt(pos)) return pos;
  } else {
    for (int pos = std::min(last, selStart - m); pos >= 0; --pos)
      if (tryAt(pos)) return pos;
  }
  return -1;
}

bool SearchMemo(QTextEdit* memo, const QString& what, const SearchOptions& opt) {
  if (what.isEmpty() || memo->document()->isEmpty()) return false;
  // Positions in the document count every character and one per paragraph
  // break; toRawText keeps exactly that correspondence.
  const QString text = memo->document()->toRawText();
  QTextCursor c = memo->textCursor();
  const int pos = SearchBuf(text, c.selectionStart(), c.selectionEnd() - c.selectionStart(), what, opt);
  if (pos < 0) return false;
  c.setPosition(pos);
  c.setPosition(pos + static_cast<int>(what.size()), QTextCursor::KeepAnchor);
  memo->setTextCursor(c);
  return true;
}
