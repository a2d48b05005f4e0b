#pragma once
// TF_Result "Search result": the files found, in a sortable grid; opens the
// chosen archive or adds the chosen files.
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class TF_Search;
class TSortGrid;

class TF_Result : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Result(TF_Search* search);

  QLabel* la_Result = nullptr;
  TSortGrid* StringGrid1 = nullptr;
  // The folders the walk could not search, with the reason; hidden when
  // there are none.
  QLabel* la_Skipped = nullptr;
  QListWidget* lb_Skipped = nullptr;
  QPushButton* bu_Open = nullptr;
  QPushButton* bu_Files = nullptr;
  QPushButton* bu_Close = nullptr;

  void FormShow();
  void bu_OpenClick();
  void bu_FilesClick();
  void StringGrid1DblClick();
  // The result a grid row shows (rows from 1); -1 for none.
  int ResultOfRow(int row) const;

 private:
  TF_Search* search_;
};
