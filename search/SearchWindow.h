#pragma once
// TF_Search: "Search for archive(s)" / "Search for file(s)": a start folder,
// a file name pattern and "Recursive"; Start walks and shows the result.
#include <QColor>
#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

#include "DirWalker.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

// The settings the search and result windows read.
struct SearchSettings {
  // The result grid's header and cell colours; invalid: the grid's own.
  QColor headerColor, windowColor;
};

class TF_Search : public QDialog {
  Q_OBJECT
 public:
  // Archive searches find archives to open, file searches files to add.
  enum Mode { ArchiveSearch = 1, FileSearch = 2 };
  // runModal runs the result window; unset, exec(). The window is modal
  // itself, so the settings cannot change while it is open.
  TF_Search(QWidget* parent, Mode mode, const SearchSettings& settings, std::function<int(QDialog*)> runModal);

  QLineEdit* ed_Startin = nullptr;
  QLineEdit* ed_file = nullptr;
  QCheckBox* ch_Recursive = nullptr;
  QPushButton* bu_Start = nullptr;
  QPushButton* bu_Abort = nullptr;
  TDirNavigator DirNav;

  std::vector<SearchResult> Results;
  bool Running = false;  // the Start button's tag
  bool StopFlag = false;
  // Set by the result window when it opened or added what it found.
  bool CloseAfterResult = false;

  // Raised by the result window for the archive chosen in an archive
  // search; false when it was not opened (the user said No), and both
  // windows stay.
  std::function<bool(const QString& path)> OnOpenArchive;
  // Raised by the result window, once it and this window closed, with the
  // files chosen in a file search.
  std::function<void(const QStringList& paths)> OnAddFiles;

  void bu_StartClick();
  void bu_AbortClick();
  void DirnavRecurse(const QString& folder);
  Mode SearchMode() const { return mode_; }
  const SearchSettings& Settings() const { return settings_; }

 protected:
  void reject() override;

 private:
  Mode mode_;
  SearchSettings settings_;
  std::function<int(QDialog*)> runModal_;
};
