#pragma once
// TF_Editform: the built-in text viewer. It shows one file (rich text
// formatted, anything else as plain text), lets the user edit, search,
// replace, print and save it, and on closing after a change saves the text
// and asks whether the archive should take it back.
#include <QDialog>
#include <memory>

#include "TextFile.h"

class QAction;
class QMenu;
class QMenuBar;
class QPrinter;
class QTextEdit;
class TFindDialog;

class TF_Editform : public QDialog {
  Q_OBJECT
 public:
  // title is the application's title for the caption "Noname - <title>".
  explicit TF_Editform(QWidget* parent = nullptr, const QString& title = QStringLiteral("Tovrik"));
  ~TF_Editform() override;

  QTextEdit* Memo1 = nullptr;
  QMenuBar* MainMenu = nullptr;
  QAction *FileNewItem, *FileOpenItem, *FileSaveItem, *FileSaveAsItem, *FilePrintItem, *Skrivarinstllningar1,
      *FileExitItem;
  QAction *EditUndoItem, *EditCutItem, *EditCopyItem, *EditPasteItem, *Markeraallt1;
  QAction *Search1, *Replace1, *SearchAgain1;
  TFindDialog* FindDialog1 = nullptr;
  TFindDialog* ReplaceDialog1 = nullptr;

  // The hand-over with the View command: the state it sets to 1 before
  // showing the window (2 after closing means "put the file back"), the path
  // the text is saved at when the window closes after a change, and the
  // path it was saved at.
  int ViewState = 0;
  QString ClosingSavePath;
  QString SavedPath;

  // The open dialog's file name: the viewer's current file.
  QString OpenFileName;
  QString SaveFileName;
  // Where relative names of Save are taken (the folder the member was
  // extracted into); empty: the current folder.
  QString BaseFolder;

  // Loads a file: RTF formatted, text as plain text, anything else read-only
  // with a notice. False (and a message) when it cannot be read.
  bool LoadFromFile(const QString& path);
  // Saves in the format the text was loaded in; false (and a message) on failure.
  bool SaveToFile(const QString& path);
  const TextFormat& Format() const { return format_; }
  // Where the Open and Save As dialogs start: the folder of the file the
  // owning window shows (its windowFilePath), else the home folder.
  QString DialogFolder() const;
  bool Modified() const;
  void setModified(bool on);

  void FormCreate();
  void FileNew();
  void FileOpen();
  void FileSave();
  void FileSaveAs();
  void FilePrint();
  void PrinterSetup();
  // Prints the text on printer: one text line per printed line, in the text
  // control's font, with a new page when one is full.
  void PrintText(QPrinter& printer);
  void Search1Click();
  void Replace1Click();
  void RepeatLastFind1Click();
  void FindDialog1Find();
  void ReplaceDialog1Find();
  void ReplaceDialog1Replace(bool all);
  // The closing step: save and ask when changed (see ViewState).
  void FormClose();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void done(int r) override;

 private:
  void BuildMenus();
  void setCaptionName(const QString& name);
  TextFormat format_;
  // A plain text as loaded: its bytes and what the text control holds.
  QByteArray loadedBytes_;
  QString loadedText_;
  QString appTitle_;
  bool closed_ = false;
  std::unique_ptr<QPrinter> printer_;
};
