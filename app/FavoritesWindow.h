#pragma once
// TF_Favorites: the favourite archives in a sortable grid; a double click (or
// Enter) opens the row's archive in the main window, Remove drops it.
#include <QDialog>

class QLabel;
class QPushButton;
class QStatusBar;
class QFrame;
class TMainform;
class TSortGrid;

class TF_Favorites : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Favorites(TMainform* main);

  QFrame* Panel1 = nullptr;
  TSortGrid* StringGrid1 = nullptr;
  QPushButton* bu_Delete = nullptr;
  QPushButton* bu_Close = nullptr;
  QStatusBar* StatusBar1 = nullptr;

  void FormCreate();
  // One row per favourite, each tagged with its favourite's index so that it
  // stays tied to it when the rows are sorted; one empty row when none.
  void FillFavoritesGrid();
  void StringGrid1Click();
  void StringGrid1DblClick();
  void bu_DeleteClick();
  void BitBtn1Click() { reject(); }

  // The favourite (index into the main window's Favorites) that the selected
  // row shows; -1 for none.
  int selectedFavorite() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TMainform* main_;
};
