#pragma once
// The folder tree of the add and extract dialogs: every folder from the
// root down, read in the background, with the four operations the dialogs
// need.
#include <QTimer>
#include <QTreeView>

class QFileSystemModel;

class FolderTree : public QTreeView {
  Q_OBJECT
 public:
  explicit FolderTree(QWidget* parent = nullptr);

  // Selects a folder (the tree expands to it); false when it does not exist.
  bool SelectFolder(const QString& path);
  // The selected folder's full path ending in "/", empty when none.
  QString SelectedFolder() const;
  // Reads the folders again, keeping the selection.
  void RereadFolders();

 protected:
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void scrollToSelection();
  QFileSystemModel* model_;
  // Folders are read and sorted in the background, which moves rows after
  // a folder was selected; until the user takes over, every such change
  // brings the selected folder back into view.
  bool follow_ = false;
  QTimer followTimer_;
};

// The dialogs' "new folder" button: asks for a name ("Input Box",
// "Directory") and creates that folder, one level, under base. Returns the
// new folder's path ending in "/" (also when creation failed and the user was
// told "Couldn't create directory!"), or an empty text when cancelled.
QString AskNewFolder(const QString& base);
