#pragma once
// The folder-choosing dialog of the configuration dialog's "..." buttons.
#include <QDialog>

class QFileSystemModel;
class QPushButton;
class QTreeView;

class TF_Browse : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Browse(QWidget* parent = nullptr);

  QTreeView* dirt;
  QPushButton* bu_Ok;
  QPushButton* bu_Close;

  // Selects a folder in the tree and scrolls to it; false when it is none.
  bool SetPath(const QString& folder);
  // The selected folder's full path ending in "/"; empty when none is selected.
  QString SelectedPath() const;

 private:
  QFileSystemModel* model_;
};
