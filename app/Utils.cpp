/*
 * Thin wrappers pass folder lookup, program launching and desktop opening to tovrik helpers.
 * Alongside them are small text, path and time helpers. EnterAsTab moves the focus the way Tab
 * would when a form sees Enter.
 */
#include "Utils.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTableView>
#include <QWidget>

#include "Processes.h"
#include "Prompts.h"
#include "Shell.h"
#include "UserPaths.h"

QString AppFolder() { return tovrik::programFolder(); }

void setAppFolder(const QString& folder) { tovrik::setProgramFolder(folder); }

QString UserFolder() { return tovrik::userConfigFolder(AppFolder()); }

QString UserCacheFolder() { return tovrik::userCacheFolder(AppFolder()); }

QString ShippedFile(const QString& name) {
  const QString found = tovrik::findShippedFile(AppFolder(), name);
  // An empty result from the search means not found; the path beside the program is returned
  // instead.
  return found.isEmpty() ? AppFolder() + name : found;
}

// Splits one field at a time off the front: "a;b;c" with n = 2 gives "b", and n = 4 gives ""
// because rest is cleared once no separator is left; n = 0 gives "".
QString GetField(const QString& text, int n, QChar separator) {
  QString rest = text;
  QString field;
  for (int i = 0; i < n; ++i) {
    const int pos = rest.indexOf(separator);
    if (pos < 0) {
      field = rest;
      rest.clear();
    } else {
      field = rest.left(pos);
      rest = rest.mid(pos + 1);
    }
  }
  return field;
}

void ReplaceText(const QString& find, QString& text, const QString& replacement, bool all) {
  if (find.isEmpty()) return;
  int pos = text.indexOf(find);
  while (pos >= 0) {
    text.replace(pos, find.size(), replacement);
    if (!all) return;
    // Rescan from the start of the changed text; a replacement that contains
    // find would never end, so then continue after it instead.
    pos = replacement.contains(find) ? text.indexOf(find, pos + replacement.size()) : text.indexOf(find);
  }
}

bool RunProgram(const QString& program, const QString& parameters, int /*showMode*/, bool wait) {
  // Parameters are joined with one space; showMode is ignored.
  return tovrik::startCommandLine(program + ' ' + parameters, wait);
}

void ShellOpen(const QString& target) { tovrik::shellOpenTarget(target); }

QString AddBackslash(const QString& path) {
  if (path.isEmpty() || path.endsWith('/')) return path;
  return path + '/';
}

QString ElapsedText(uint64_t start, uint64_t end) {
  // 125500 ms gives 2 minutes and 5 seconds, "02:05". Minutes do not wrap at 60, so 3725000 ms
  // gives "62:05".
  const uint64_t d = end - start;
  const uint64_t seconds = (d / 1000) % 60;
  const uint64_t minutes = d / 60000;
  auto two = [](uint64_t v) { return v < 10 ? QStringLiteral("0%1").arg(v) : QString::number(v); };
  return two(minutes) + ':' + two(seconds);
}

bool EnterAsTab(QWidget* form, int& key) {
  // Any key but Enter is left unchanged and reported as not handled.
  if (key != 13) return false;
  QWidget* focused = form && form->focusWidget() ? form->focusWidget() : QApplication::focusWidget();
  if (auto* grid = qobject_cast<QTableView*>(focused)) {
    // A grid takes Enter as Tab unless it selects whole rows.
    if (grid->selectionBehavior() != QAbstractItemView::SelectRows) key = 9;
    // For a grid the key is rewritten at most, and the grid itself moves the focus.
    return false;
  }
  // Zeroing key stops the Enter from also reaching the focused widget.
  key = 0;
  if (form) {
    QWidget* next = focused ? focused->nextInFocusChain() : form->nextInFocusChain();
    // Skip widgets that cannot take the focus, as the Tab key does.
    while (next && next != focused &&
           (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled() ||
            !form->isAncestorOf(next)))
      next = next->nextInFocusChain();
    // When the loop comes back to focused without finding another widget, the focus stays where it
    // was.
    if (next) next->setFocus(Qt::TabFocusReason);
  }
  return true;
}

bool BrowseFolder(QWidget* /*owner*/, QString& path) {
  QString chosen = path;
  if (!tovrik::prompts().pickFolder(QStringLiteral("Please specify a directory"), chosen)) return false;
  if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return false;
  // The chosen path is cut to 260 characters before the "/" is added.
  path = AddBackslash(chosen.left(260));
  return true;
}
