#pragma once
// The add dialog: collect files and folders from a folder tree and a file
// list into the selected list that the add command hands to the engine.
#include <QDialog>
#include <QListWidget>
#include <functional>

#include "FolderTree.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QListView;
class QPushButton;
class QToolButton;

// The selected list: takes drags only from the dialog's file list.
class SelectedListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit SelectedListBox(QWidget* parent = nullptr);
  QWidget* AcceptedSource = nullptr;
  std::function<void()> OnDropFromFileList;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
};

class TAddForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAddForm(QWidget* parent = nullptr);

  QLabel* Label2;
  QToolButton* bu_SelectAll;
  QToolButton* bu_NewDir;
  FolderTree* DirectoryListBox1;
  QListView* FileListBox1;
  QPushButton* SortBut;
  QPushButton* bu_addDir;
  QPushButton* bu_AddFiles;
  QPushButton* bu_Delete;
  SelectedListBox* SelectedList;
  QCheckBox* Ch_Update;
  QCheckBox* CB_Move;
  QCheckBox* CheckBox1;
  // Encryption of the added files: none, PKWARE's (the default, which
  // older tools read) or WinZip AES-256. The password is asked for later.
  enum Encryption { EncryptNone, EncryptPkware, EncryptAes256 };
  QComboBox* CB_Encryption;
  Encryption ChosenEncryption() const;
  QToolButton* BitBtn1;
  QToolButton* BitBtn2;

  // Called when the dialog closes (it clears the main window's open mark).
  std::function<void()> OnClosed;
  // Called when the dialog is activated (drop acceptance follows the setting).
  std::function<void(TAddForm*)> OnActivated;

  // The folder tree's operations.
  void SelectFolder(const QString& path);
  QString SelectedFolder() const;  // full path ending in "/"

  // Appends a path unless the list holds it already (case ignored), or
  // always when unique is false; keeps the sorted order once sorting is on.
  void AddToSelected(const QString& path, bool unique = true);
  QStringList SelectedPaths() const;

  void BitBtn1Click();
  void BitBtn2Click();
  void BU_SelectallClick();
  void bu_NewDirClick();
  void DirectoryListBox1Change();
  void SortButClick();
  void bu_AddDirClick();
  void bu_AddFilesClick();
  void RemoveButClick();
  void SelectedListDragDrop();
  void FormActivate();
  void FormClose();

 protected:
  bool event(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void addSelectedFiles();
  void scrollLastIntoView();
  QFileSystemModel* files_;
  bool sorted_ = false;
};
