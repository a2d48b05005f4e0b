// Pictures of the text viewer showing a Windows-1252 and a UTF-16 member of
// an archive, opened through the View command as a user opens them.
// Usage: viewer_screenshots <folder for the PNG files>  (offscreen or on X)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <cstdio>

#include "ModalAnswers.h"
#include "QtPrompts.h"
#include "TextViewer.h"
#include "SortGrid.h"
#include "Utils.h"
#include "MainWindow.h"
#include "SettingsFile.h"
#include "SettingsDialog.h"

namespace {

QByteArray iconvBytes(const QString& text, const char* encoding) {
  QProcess p;
  p.start("iconv", {"-f", "UTF-8", "-t", encoding});
  p.write(text.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(-1);
  return p.readAllStandardOutput();
}

// Creates the parent folders first, then returns true only when the file opens and every byte is
// written.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: viewer_screenshots <folder>\n");
    return 2;
  }
  // Made absolute once, so the picture paths do not depend on the working folder.
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QTemporaryDir work;
  setAppFolder(work.path());
  tovrik::useQtPrompts();

  const QString western = QStringLiteral(
      "Invoice 2024-117 (Windows-1252)\r\n"
      "===============================\r\n\r\n"
      "Caf\u00E9 cr\u00E8me, na\u00EFve g\u00E2teau ...... 4,50 \u20AC\r\n"
      "Gr\u00FC\u00DFe aus K\u00F6ln, se\u00F1or Pe\u00F1a \u2014 \u201Cthank you\u201D\r\n"
      "Total ........................... 12,00 \u20AC\r\n");
  const QString unicode = QStringLiteral(
      "Notes (UTF-16 LE with a byte order mark)\r\n"
      "========================================\r\n\r\n"
      "English: Hello\r\n"
      "\u0420\u0443\u0441\u0441\u043A\u0438\u0439: \u041F\u0440\u0438\u0432\u0435\u0442\r\n"
      "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC: \u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5\r\n"
      "Fran\u00E7ais: \u00C7a va? \u20AC 5\r\n");
  const QString src = work.filePath("src");
  bool ok = writeFile(src + "/invoice-cp1252.txt", iconvBytes(western, "CP1252")) &&
            writeFile(src + "/notes-utf16.txt", "\xFF\xFE" + iconvBytes(unicode, "UTF-16LE"));
  const QString archive = work.filePath("texts.zip");
  QProcess zip;
  zip.setWorkingDirectory(src);
  // Run inside src so the members are stored under their bare names, the ones the grid search
  // below compares against; -X leaves out the extra file attributes.
  zip.start("zip", {"-q", "-X", archive, "invoice-cp1252.txt", "notes-utf16.txt"});
  ok = ok && zip.waitForFinished() && zip.exitCode() == 0;
  if (!ok) {
    std::fprintf(stderr, "cannot make the archive\n");
    return 1;
  }

  TMainform form;
  ModalAnswers modal;
  TF_Settings settings(SettingsFilePath(), form.SettingsHandlers(), &form);
  form.F_Settings = &settings;
  form.ZipEngine1->setDLLDirectory(QStringLiteral(TOVRIK_BIN_DIR));
  QDir().mkpath(work.filePath("tmp"));
  settings.ed_Temp->setText(work.filePath("tmp"));
  settings.rb_BuiltIn->setChecked(true);
  form.show();
  form.ZipEngine1->setZipFileName(archive);

  const struct {
    const char* member;
    const char* png;
  } shots[] = {{"invoice-cp1252.txt", "view-7-cp1252.png"}, {"notes-utf16.txt", "view-8-utf16.png"}};
  int written = 0;
  for (const auto& s : shots) {
    // Row 0 is skipped; rows that map to no entry give a negative index and are passed over, and
    // the match is selected as row - 1.
    for (int row = 1; row < form.StringGrid1->RowCount(); ++row) {
      const int i = form.entryIndexOfRow(row);
      if (i >= 0 && form.ZipEngine1->DirEntries()[size_t(i)].Name == QLatin1String(s.member))
        form.SelectGridRows(row - 1, row - 1);
    }
    // The callback handles each dialog the View command opens; only a TF_Editform is pictured, any
    // other dialog is left alone.
    modal.on<QDialog>([&](QDialog* d) {
      auto* ed = qobject_cast<TF_Editform*>(d);
      if (!ed) return;
      ed->show();
      // The caret after the euro sign of the first line that has one.
      QTextCursor c = ed->Memo1->document()->find(QStringLiteral("\u20AC"));
      // Dropping the selection leaves the caret at the found euro sign's end, just after it.
      c.clearSelection();
      ed->Memo1->setTextCursor(c);
      ed->Memo1->setFocus();
      // Several event passes let the shown editor lay out and paint before it is grabbed.
      for (int k = 0; k < 10; ++k) QApplication::processEvents();
      // Only a picture that saves counts toward the total.
      if (ed->grab().save(QDir(out).filePath(QString::fromLatin1(s.png)))) ++written;
      ed->close();
    });
    form.Viewfile1Click();
  }
  std::printf("%d of 2 pictures written to %s\n", written, qPrintable(out));
  // Exits with 0 only when both pictures were written, and 1 otherwise.
  return written == 2 ? 0 : 1;
}
