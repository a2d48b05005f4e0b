#pragma once
// TF_Search: "Search for archive(s)" / "Search for file(s)": a start folder,
// a file name pattern and "Recursive"; Start walks and shows the result.
#include <QDialog>
#include <vector>

#include "DirWalker.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class TMainform;

class TF_Search : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Search(TMainform* main);

  QLineEdit* ed_Startin = nullptr;
  QLineEdit* ed_file = nullptr;
  QCheckBox* ch_Recursive = nullptr;
  QPushButton* bu_Start = nullptr;
  QPushButton* bu_Abort = nullptr;
  TDirNavigator DirNav;

  std::vector<SearchResult> Results;
  bool Running = false;   // the Start button's tag
  bool StopFlag = false;
  // Set by the result window when it opened or added what it found.
  bool CloseAfterResult = false;

  void bu_StartClick();
  void bu_AbortClick();
  void DirnavRecurse(const QString& folder);
  TMainform* Mainform() const { return main_; }

 protected:
  void reject() override;

 private:
  TMainform* main_;
};
