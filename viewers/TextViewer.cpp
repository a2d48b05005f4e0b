/*
 * A dialog that views and edits one file in a QTextEdit, with File, Edit and Search menus.
 * LoadFromFile sets format_ from the bytes (rich, plain or binary), and SaveToFile writes the text
 * back the same way. When the plain text is unchanged, the loaded bytes are reused. Find uses
 * QTextDocument::find with FindDialog1's settings, while Replace goes through SearchMemo. Closing
 * runs FormClose once; it may save to ClosingSavePath and set ViewState from the user's answer.
 */
#include "TextViewer.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "FindReplace.h"
#include "Prompts.h"
#include "Rtf.h"
#include "TextSearch.h"
#include "Utils.h"

using tovrik::prompts;

namespace {
const QString kTextFilter = QStringLiteral("Text Filer (*.TXT)|*.TXT");
}

// Memo1 must exist before FormCreate runs, since the modified mark lives in its document.
// FormCreate's caption replaces the one set here.
TF_Editform::TF_Editform(QWidget* parent, const QString& title) : QDialog(parent), appTitle_(title) {
  setObjectName("F_Editform");
  setWindowTitle(QStringLiteral("Tovrik file viewer"));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu");
  layout->setMenuBar(MainMenu);
  Memo1 = new QTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setLineWrapMode(QTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo1->setAcceptRichText(false);
  layout->addWidget(Memo1);
  // Both dialogs report back through callbacks: the find dialog through OnFind, and the replace
  // dialog also through OnReplace, which says whether every match is to be replaced.
  FindDialog1 = new TFindDialog(this, false);
  ReplaceDialog1 = new TFindDialog(this, true);
  FindDialog1->OnFind = [this] { FindDialog1Find(); };
  ReplaceDialog1->OnFind = [this] { ReplaceDialog1Find(); };
  ReplaceDialog1->OnReplace = [this](bool all) { ReplaceDialog1Replace(all); };
  BuildMenus();
  resize(606, 407);
  FormCreate();
}

TF_Editform::~TF_Editform() = default;

void TF_Editform::BuildMenus() {
  // Creates one action, adds it to the menu and to the form, and connects it to slot. An empty key
  // sequence leaves the action without a shortcut.
  auto add = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key, const QString& hint,
                    auto slot) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setShortcut(key);
    a->setStatusTip(hint);
    a->setToolTip(hint);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);  // shortcuts work while the menu is closed
    return a;
  };
  QMenu* file = MainMenu->addMenu(QStringLiteral("&File"));
  file->setToolTipsVisible(true);
  FileNewItem = add(file, "FileNewItem", "&New", {}, "Create a new file", [this] { FileNew(); });
  FileOpenItem = add(file, "FileOpenItem", "&Open...", {}, "Open an existing file", [this] { FileOpen(); });
  FileSaveItem = add(file, "FileSaveItem", "&Save", {}, "Save current file", [this] { FileSave(); });
  FileSaveAsItem = add(file, "FileSaveAsItem", "Save &As...", {}, "Save current file under a new name",
                       [this] { FileSaveAs(); });
  file->addSeparator();
  FilePrintItem = add(file, "FilePrintItem", "&Print...", {}, "Print current file", [this] { FilePrint(); });
  Skrivarinstllningar1 = add(file, "Skrivarinstllningar1", "P&rinter settings...", {}, QString(),
                             [this] { PrinterSetup(); });
  file->addSeparator();
  FileExitItem = add(file, "FileExitItem", "&Exit", {}, "Exit this application", [this] { close(); });
  QMenu* edit = MainMenu->addMenu(QStringLiteral("&Edit"));
  edit->setToolTipsVisible(true);
  EditUndoItem = add(edit, "EditUndoItem", "&Undo", QKeySequence("Ctrl+Z"), "Undo the last action",
                     [this] { Memo1->undo(); });
  edit->addSeparator();
  EditCutItem = add(edit, "EditCutItem", "&Cut", QKeySequence("Ctrl+X"), "Delete selected item",
                    [this] { Memo1->cut(); });
  EditCopyItem = add(edit, "EditCopyItem", "C&opy", QKeySequence("Ctrl+C"), "Copy selected item to clipboard",
                     [this] { Memo1->copy(); });
  EditPasteItem = add(edit, "EditPasteItem", "&Paste", QKeySequence("Ctrl+V"), "Paste contents of clipboard",
                      [this] { Memo1->paste(); });
  edit->addSeparator();
  Markeraallt1 = add(edit, "Markeraallt1", "Select &All", {}, QString(), [this] { Memo1->selectAll(); });
  QMenu* search = MainMenu->addMenu(QStringLiteral("&Search"));
  Search1 = add(search, "Search1", "&Find...", QKeySequence("Ctrl+F"), QString(), [this] { Search1Click(); });
  Replace1 = add(search, "Replace1", "&Replace", QKeySequence("Ctrl+R"), QString(), [this] { Replace1Click(); });
  SearchAgain1 = add(search, "SearchAgain1", "Find &Next", QKeySequence("F3"), QString(),
                     [this] { RepeatLastFind1Click(); });
  // The text control's own keys for these would otherwise win.
  for (QAction* a : {EditUndoItem, EditCutItem, EditCopyItem, EditPasteItem})
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

void TF_Editform::FormCreate() {
  setWindowTitle(QStringLiteral("%1 - %2").arg(QStringLiteral("Noname"), appTitle_));
  setModified(false);
}

// The mark belongs to Memo1's document, so typing in Memo1 sets it. Load and New set it explicitly
// afterwards.
bool TF_Editform::Modified() const { return Memo1->document()->isModified(); }
void TF_Editform::setModified(bool on) { Memo1->document()->setModified(on); }

void TF_Editform::setCaptionName(const QString& name) { setWindowTitle(QStringLiteral("- ") + name); }

bool TF_Editform::LoadFromFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    prompts().error(QStringLiteral("Cannot open file ") + path);
    return false;
  }
  const QByteArray bytes = f.readAll();
  // Clears the read-only state a binary file may have left, and the bytes and text of the previous
  // load. A rich or binary file therefore never matches stale plain text at save time.
  Memo1->setReadOnly(false);
  loadedBytes_.clear();
  loadedText_.clear();
  if (IsRichText(bytes)) {
    format_ = TextFormat{};
    format_.kind = TextFormat::Rich;
    Memo1->setAcceptRichText(true);
    Memo1->clear();
    QTextDocument* doc = Memo1->document();
    // With undo off while reading, the load is not an undoable step, so Undo cannot roll the
    // document back to before it.
    doc->setUndoRedoEnabled(false);
    ReadRtf(bytes, doc);
    doc->setUndoRedoEnabled(true);
  } else {
    const DecodedText d = DecodePlainText(bytes);
    format_ = d.format;
    Memo1->setAcceptRichText(false);
    Memo1->setPlainText(d.text);
    if (format_.kind == TextFormat::Binary) {
      Memo1->setReadOnly(true);
      prompts().information(QStringLiteral("This file is not text; it is shown read-only and cannot be saved."));
    } else {
      // Text that comes back as it was loaded is written as the bytes it
      // was loaded from, whatever the text control made of them.
      loadedBytes_ = bytes;
      // Read back from the document rather than taken from d.text. SaveToFile then compares two
      // strings that DocumentPlainText produced the same way.
      loadedText_ = DocumentPlainText(Memo1->document());
    }
  }
  // Loading counts as a change; the View command clears the mark after it.
  setModified(true);
  return true;
}

bool TF_Editform::SaveToFile(const QString& path) {
  if (format_.kind == TextFormat::Binary) {
    prompts().error(QStringLiteral("This file is not text and cannot be saved."));
    return false;
  }
  QByteArray bytes;
  if (format_.kind == TextFormat::Rich) {
    bytes = WriteRtf(Memo1->document());
  } else {
    const QString text = DocumentPlainText(Memo1->document());
    bool ok = true;
    char32_t unencodable = 0;
    // A CR LF file saved untouched compares equal and is written as its original bytes, without
    // going through the encoder.
    bytes = text == loadedText_ ? loadedBytes_ : EncodePlainText(text, format_, &ok, &unencodable);
    if (!ok) {
      // Refused before anything is written: the file (and a member being
      // viewed) stays as it was.
      const QString code = QStringLiteral("%1").arg(uint(unencodable), 4, 16, QChar('0')).toUpper();
      // The code is at least four upper-case hex digits, so U+E9 shows as 00E9. A value of 0 means
      // no single character is to blame and gets the shorter message.
      prompts().error(unencodable == 0
                          ? QStringLiteral("The text cannot be saved in its encoding %1. Nothing was written.")
                                .arg(format_.encoding.name)
                          : QStringLiteral("The text cannot be saved in its encoding %1: it has no code for the "
                                           "character \"%2\" (U+%3). Nothing was written.")
                                .arg(format_.encoding.name, QString::fromUcs4(&unencodable, 1), code));
      return false;
    }
  }
  // QSaveFile writes to a temporary file and only commit() replaces the target, so a failed write
  // leaves the old file in place.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    prompts().error(QStringLiteral("Cannot save file ") + path);
    return false;
  }
  return true;
}

QString TF_Editform::DialogFolder() const {
  // Beside the file the owning window shows (the open archive), else in the
  // home folder: the program's own folder is no place for the user's files.
  if (const QWidget* owner = parentWidget()) {
    const QString shown = owner->window()->windowFilePath();
    if (!shown.isEmpty()) {
      const QString folder = QFileInfo(shown).absolutePath();
      if (QFileInfo(folder).isDir()) return folder;
    }
  }
  return QDir::homePath();
}

void TF_Editform::FileNew() {
  Memo1->clear();
  Memo1->setReadOnly(false);
  // A new text is UTF-8 with LF line ends; rich text stays rich text.
  if (format_.kind != TextFormat::Rich) format_ = TextFormat{};
  loadedBytes_.clear();
  loadedText_.clear();
  setModified(true);
  // With no name, a later Save goes through Save As.
  OpenFileName.clear();
  setCaptionName(QStringLiteral("Noname"));
}

void TF_Editform::FileOpen() {
  tovrik::FileDialogRequest r;
  r.filter = kTextFilter;
  r.initialFolder = DialogFolder();
  r.fileName = OpenFileName;
  r.mustExist = true;
  const QStringList files = prompts().openFiles(r);
  if (files.isEmpty()) return;
  // OpenFileName and the caption change only when the load succeeds; a failed load keeps both.
  if (!LoadFromFile(files.first())) return;
  OpenFileName = files.first();
  setCaptionName(QFileInfo(files.first()).fileName());
}

void TF_Editform::FileSave() {
  if (OpenFileName.isEmpty()) return FileSaveAs();
  QString path = OpenFileName;
  // A relative name is resolved against BaseFolder when one is set, otherwise against the
  // process's current folder.
  if (QFileInfo(path).isRelative() && !BaseFolder.isEmpty()) path = QDir(BaseFolder).filePath(path);
  // The mark stays: closing after a View still offers to put the text back.
  SaveToFile(path);
}

void TF_Editform::FileSaveAs() {
  tovrik::FileDialogRequest r;
  r.filter = kTextFilter;
  r.initialFolder = DialogFolder();
  // The dialog starts from SaveFileName, not from the open file. After a successful save,
  // OpenFileName follows, so the next Save writes there.
  r.fileName = SaveFileName;
  const QString name = prompts().saveFile(r);
  if (name.isEmpty()) return;
  if (!SaveToFile(name)) return;
  setCaptionName(QFileInfo(name).fileName());
  OpenFileName = name;
}

void TF_Editform::FilePrint() {
  // printer_ is made on first use and then kept, so page settings chosen in Printer settings apply
  // to the next print.
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dlg(printer_.get(), this);
  if (dlg.exec() == QDialog::Accepted) PrintText(*printer_);
}

void TF_Editform::PrinterSetup() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPageSetupDialog dlg(printer_.get(), this);
  dlg.exec();
}

void TF_Editform::PrintText(QPrinter& printer) {
  QPainter p;
  if (!p.begin(&printer)) {
    prompts().error(QStringLiteral("Cannot print"));
    return;
  }
  // The font is rebuilt for the printer device so its size is measured at the printer's resolution
  // rather than the screen's.
  const QFont font(Memo1->font(), p.device());
  p.setFont(font);
  const QFontMetrics fm(font, p.device());
  const int lineHeight = fm.lineSpacing();
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int height = page.height();
  int y = 0;
  const QStringList lines = DocumentPlainText(Memo1->document()).split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    // A new page starts when the next line would pass the page bottom, but never before the first
    // line of a page. A line taller than the page still prints.
    if (y + lineHeight > height && y > 0) {
      printer.newPage();
      y = 0;
    }
    QString line = lines[i];
    // Tabs to the next multiple of eight columns.
    QString expanded;
    for (QChar c : line) {
      // For example, "ab\tc" pads "ab" with six spaces, so 'c' lands in column 8.
      if (c == '\t') expanded += QString(8 - expanded.size() % 8, ' ');
      else expanded += c;
    }
    // Drawing at a point does not wrap, so text wider than the page is cut off.
    p.drawText(0, y + fm.ascent(), expanded);
    y += lineHeight;
  }
  p.end();
}

void TF_Editform::Search1Click() {
  QTextCursor c = Memo1->textCursor();
  // Moving to the document's start makes the first search from the Find dialog cover the whole
  // text from the top.
  c.movePosition(QTextCursor::Start);
  Memo1->setTextCursor(c);
  FindDialog1->Open();
}

void TF_Editform::FindDialog1Find() {
  // The dialog is hidden and the text gets focus first, so the match shows as a selection in an
  // active window.
  FindDialog1->hide();
  activateWindow();
  Memo1->setFocus();
  RepeatLastFind1Click();
}

void TF_Editform::RepeatLastFind1Click() {
  const QTextCursor c = Memo1->textCursor();
  QTextDocument::FindFlags flags;
  if (FindDialog1->WholeWord()) flags |= QTextDocument::FindWholeWords;
  if (FindDialog1->MatchCase()) flags |= QTextDocument::FindCaseSensitively;
  const QString what = FindDialog1->FindText();
  // Searching from selectionEnd skips the match already selected, so each F3 moves to the next
  // one. The search only goes forward and does not wrap.
  const QTextCursor found = what.isEmpty() ? QTextCursor() : Memo1->document()->find(what, c.selectionEnd(), flags);
  if (found.isNull()) prompts().information(QStringLiteral("Text not found."));
  else Memo1->setTextCursor(found);
  // Copied into the replace dialog so Replace starts with the last searched text.
  ReplaceDialog1->setFindText(what);
  Memo1->viewport()->update();
  FindDialog1->ResetOptions(false);
  ReplaceDialog1->ResetOptions(true);
}

void TF_Editform::Replace1Click() {
  const QTextCursor c = Memo1->textCursor();
  const int len = c.selectionEnd() - c.selectionStart();
  // Only a selection of 1 to 29 characters becomes the find text; otherwise the dialog keeps its
  // previous text.
  if (len >= 1 && len <= 29) ReplaceDialog1->setFindText(c.selectedText());
  ReplaceDialog1->ResetOptions(true);
  ReplaceDialog1->Open();
}

void TF_Editform::ReplaceDialog1Find() {
  // RepeatLastFind1Click reads FindDialog1, so the replace dialog's text is copied there first.
  FindDialog1->setFindText(ReplaceDialog1->FindText());
  ReplaceDialog1->hide();
  activateWindow();
  Memo1->setFocus();
  RepeatLastFind1Click();
}

void TF_Editform::ReplaceDialog1Replace(bool all) {
  const QString what = ReplaceDialog1->FindText();
  const QString with = ReplaceDialog1->ReplaceText();
  SearchOptions opt;
  opt.matchCase = ReplaceDialog1->MatchCase();
  opt.wholeWord = ReplaceDialog1->WholeWord();
  auto replaceSelection = [&] {
    QTextCursor c = Memo1->textCursor();
    c.insertText(with);
    Memo1->setTextCursor(c);
  };
  // A selection that already equals the search text, ignoring case, is replaced before searching.
  // Replace right after a Find therefore acts on the found text.
  if (!what.isEmpty() && Memo1->textCursor().selectedText().compare(what, Qt::CaseInsensitive) == 0) replaceSelection();
  // After insertText the cursor sits past the inserted text with nothing selected. The next search
  // starts after the replacement, so a replacement that contains the search text is not matched
  // again.
  bool found = SearchMemo(Memo1, what, opt);
  while (all && found) {
    replaceSelection();
    found = SearchMemo(Memo1, what, opt);
  }
  // Replace all stops silently when it runs out of matches; only a single replace reports a miss.
  if (!found && !all) prompts().plain(QStringLiteral("Cannot find \"") + what + QStringLiteral("\"."));
}

void TF_Editform::FormClose() {
  // Acts only when ViewState is 1, and through closed_ only once per dialog. It copies
  // ClosingSavePath to SavedPath before anything else.
  if (ViewState != 1) return;
  SavedPath = ClosingSavePath;
  // An unmodified text or an empty target path leaves ViewState unchanged.
  if (!Modified() || SavedPath.isEmpty()) return;
  if (!SaveToFile(SavedPath)) {
    // A failed save sets ViewState to 0 without asking.
    ViewState = 0;
    return;
  }
  if (prompts().confirm(QStringLiteral("Update zipfile?")) == tovrik::BtnYes) {
    ViewState = 2;
  } else {
    // On No, the file just written is removed and ViewState goes to 0; on Yes it is kept and
    // ViewState becomes 2.
    QFile::remove(SavedPath);
    ViewState = 0;
  }
}

void TF_Editform::closeEvent(QCloseEvent* e) {
  // QDialog::closeEvent rejects a visible dialog, and that passes through done. closed_ keeps
  // FormClose from running twice on the way out.
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QDialog::closeEvent(e);
}

void TF_Editform::done(int r) {
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QDialog::done(r);
}
