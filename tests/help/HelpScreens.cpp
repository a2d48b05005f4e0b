// Shows one scene of the mail, search and about windows over a main window
// with an archive open, for screenshots taken under Xvfb. Usage:
//   mail_search_screens mail|attach|search|about <demo folder>
// The program stays up until it is killed.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QTreeView>

#include "AddressBook.h"
#include "ModalAnswers.h"
#include "SortGrid.h"
#include "MailWindow.h"
#include "SearchResultWindow.h"
#include "SearchWindow.h"
#include "AddressBookWindow.h"
#include "Utils.h"
#include "MainWindow.h"
#include "AttachmentsWindow.h"
#include "SettingsFile.h"
#include "SettingsDialog.h"
#include "AboutBox.h"

namespace {
// Creates the parent folders first, so a file several levels deep can be written in one call.
// Opening write-only replaces any file already at that path.
void write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(data);
}

// Runs the external zip command with the folder as its working directory, so members are stored
// under paths relative to it. The -r flag recurses into a named folder, -q silences output, and
// the call blocks until zip exits.
void zip(const QString& folder, const QString& archive, const QStringList& members) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.start("zip", QStringList{"-q", "-r", archive} + members);
  p.waitForFinished();
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Both the scene name and the demo folder are needed; with fewer arguments the program exits
  // with status 2 before creating anything.
  if (argc < 3) return 2;
  const QString scene = argv[1];
  // The path is made absolute because zip runs with Documents as its working directory, where a
  // relative archive path would resolve differently.
  const QString demo = QDir(argv[2]).absolutePath();
  QTemporaryDir appDir;
  // Points the application's folder at a fresh temporary directory, so settings and the address
  // book written during a scene start out empty.
  setAppFolder(appDir.path());

  // A small tree of a user's files.
  const QString docs = demo + "/Documents";
  // Creates the folders the archives below are written into before zip runs.
  for (const char* sub : {"/Archives/old", "/Backups"}) QDir().mkpath(demo + sub);
  for (const char* name : {"report-q1.txt", "report-q2.txt", "budget.csv", "minutes.txt"})
    write(docs + "/reports/" + name, QByteArray("Quarterly figures and notes.\n").repeated(40));
  // The first archive holds the whole reports folder and the others one file each, spread over
  // three folders, so the search scene lists archives of different sizes and places.
  zip(docs, demo + "/Archives/reports-2024.zip", {"reports"});
  zip(docs, demo + "/Archives/old/reports-2023.zip", {"reports/budget.csv"});
  zip(docs, demo + "/Backups/site-backup.tar.zip", {"reports/minutes.txt"});
  zip(docs, demo + "/Documents/letters.zip", {"reports/report-q1.txt"});
  write(docs + "/photo-1.jpg", QByteArray(20000, 'j'));
  write(docs + "/photo-2.jpg", QByteArray(30000, 'j'));

  TMainform main;
  ModalAnswers modal;
  TF_Settings settings(SettingsFilePath(), main.SettingsHandlers());
  main.F_Settings = &settings;
  main.ZipEngine1->setDLLDirectory(QCoreApplication::applicationDirPath());
  settings.ed_Server->setText("mail.example.org");
  settings.ed_Port->setText("587");
  settings.ed_Name->setText("Ann Lind");
  settings.ed_EMail->setText("ann@example.org");
  main.SmtpServer = "mail.example.org";
  main.SmtpPort = "587";
  main.SenderName = "Ann Lind";
  main.SenderAddress = "ann@example.org";
  main.resize(780, 540);
  main.move(0, 0);
  main.show();
  const QString archive = demo + "/Archives/reports-2024.zip";
  main.OpenFoundArchive(archive);

  // Keeps a modal window up without blocking the scene that opened it.
  auto hold = [](QDialog* d, int x, int y) {
    d->move(x, y);
    d->show();
    QEventLoop().exec();
  };

  // The scene starts 300 ms after the event loop begins, so the main window is already up under
  // it.
  QTimer::singleShot(300, [&] {
    if (scene == "mail" || scene == "attach") {
      // Entries use the "<name>address" form, so the address book window has named rows to show.
      RecordAddress("<Per Holm>per.holm@example.net", nullptr);
      RecordAddress("<Office>office@example.com", nullptr);
      RecordAddress("<Bo Ek>bo.ek@example.net", nullptr);
      main.MailAttachments = {archive, docs + "/budget-notes.txt"};
      write(docs + "/budget-notes.txt", "notes");
      // Released from its owner so the window outlives this lambda and stays shown.
      auto* mail = main.CreateMailForm().release();
      mail->ed_Name->setText("Bo Ek");
      mail->ed_Email->setText("bo.ek@example.net");
      mail->ed_Subject->setText("The 2024 reports");
      mail->resize(500, 210);
      mail->move(140, 170);
      mail->show();
      if (scene == "mail") {
        auto* book = new TF_SearchHist(mail);
        book->move(660, 120);
        book->show();
        book->lb_History->setCurrentRow(0);
      } else {
        auto* attach = new TF_Attach(mail, main.MailAttachments);
        attach->SelectFolder(docs);
        attach->move(60, 40);
        attach->show();
        // Selecting is delayed 800 ms so the folder's listing is filled first.
        QTimer::singleShot(800, [attach] { attach->FileListBox1->selectAll(); });
      }
    } else if (scene == "search") {
      auto* search = main.CreateSearchForm(1).release();
      search->ed_Startin->setText(demo + "/");
      // The four archives made above all match "*.zip", including the one with a double extension.
      search->ed_file->setText("*.zip");
      search->move(40, 60);
      search->show();
      // Every dialog the search opens is held at one place, so the search window and its results
      // can appear together in one shot.
      modal.on<QDialog>([&](QDialog* d) { hold(d, 300, 230); });
      search->bu_StartClick();
    } else if (scene == "about") {
      auto* box = new TF_SPInfo(&main);
      box->move(170, 150);
      box->show();
    }
  });
  return app.exec();
}
