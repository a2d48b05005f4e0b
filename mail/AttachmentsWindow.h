#pragma once
// TF_Attach "Attachments": a drive box, a folder list and a file list on the
// left, the attachments (with the shell's icons) on the right.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QFileSystemModel;
class QListView;
class QListWidget;
class QPushButton;
class QTreeView;

class TF_Attach : public QDialog {
  Q_OBJECT
 public:
  TF_Attach(QWidget* parent, const QStringList& attachments);

  QComboBox* DriveComboBox1 = nullptr;
  QTreeView* DirectoryListBox1 = nullptr;
  QListView* FileListBox1 = nullptr;
  QListWidget* lb_Attached = nullptr;
  QPushButton* bu_AddToList = nullptr;
  QPushButton* bu_Remove = nullptr;
  QPushButton* bu_Ok = nullptr;
  QPushButton* bu_Cancel = nullptr;

  // Shows a folder in the folder and file lists (and its drive in the box).
  void SelectFolder(const QString& folder);
  QString CurrentFolder() const;
  void bu_AddToListClick();
  void bu_RemoveClick();
  // Adds one path unless it is listed already; false when it was.
  bool AddPath(const QString& path);
  QStringList Paths() const;

 private:
  QFileSystemModel* dirs_ = nullptr;
  QFileSystemModel* files_ = nullptr;
};
