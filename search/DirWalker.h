#pragma once
// TDirNavigator: walks a folder tree over paths, depth first, a folder
// before its subfolders, subfolders in the order the system lists them.
// Names starting with "." are neither entered nor reported; symbolic links
// to folders are never followed; the process's current folder is never
// changed. The walk holds one open folder at a time, whatever the depth
// (going back up through "..", checked to be the folder it came from), and
// uses no recursion. No Qt widgets: the search window and the benchmark
// share it.
#include <dirent.h>

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

// One found file: a record, so a ";" in a path is just a character.
struct SearchResult {
  QString path;
  QDateTime modified;
  qint64 size = 0;
};

// Matches a file name against a pattern of "*" and "?" (other characters
// literal), ignoring the case of ASCII letters. Works on UTF-8 bytes; "?"
// takes one character.
bool MatchWildcard(const char* pattern, const char* name);

// Empty when pattern is one file name pattern; otherwise the user's message.
QString CheckSearchPattern(const QString& pattern);

// A folder below the start that the walk could not enter or read.
struct SkippedFolder {
  QString path;    // ending in "/"
  QString reason;  // the system's text (Permission denied, Too many open files...)
};

class TDirNavigator {
 public:
  std::function<void(TDirNavigator*)> BeforeNavigate, AfterNavigate;
  // Once per folder, with the folder's path ending in "/".
  std::function<void(TDirNavigator*, const QString& folder)> OnRecurse;

  // Walks start and everything below it. False (with Error set) when start
  // cannot be read.
  bool Walk(const QString& start, bool recursive, const QByteArray& pattern, std::vector<SearchResult>& results);
  void Abort();
  void Reset() { aborted_ = false; }
  bool Aborted() const { return aborted_; }
  QString Error;
  int64_t FoldersVisited = 0;
  // Of the last walk, in the order met.
  std::vector<SkippedFolder> Skipped;

 private:
  struct Folder;
  // Reports the folder open as dir and lists its files and subfolders;
  // false (errno set) when its listing could not be read.
  bool scan(DIR* dir, Folder& folder, bool recursive, const QByteArray& pattern, std::vector<SearchResult>& results);
  void skip(const QByteArray& path, int error);
  static bool isFolder(int& fd, const Folder& folder);
  std::atomic<bool> aborted_{false};
};
