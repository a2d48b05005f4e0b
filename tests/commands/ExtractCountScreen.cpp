// Draws the main window after an extraction in which two members could not
// be written, with the count message over it, into a PNG. Runs offscreen:
//   QT_QPA_PLATFORM=offscreen extract_count_screen <picture.png>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "ModalAnswers.h"
#include "QtPrompts.h"
#include "Utils.h"
#include "ZipCraft.h"
#include "ExtractDialog.h"
#include "MainWindow.h"
#include "SettingsFile.h"
#include "SettingsDialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString picture = QFileInfo(argv[1]).absoluteFilePath();
  QTemporaryDir appDir, work;
  setAppFolder(appDir.path());
  tovrik::useQtPrompts();

  // Two good members, one whose stored CRC is wrong, and one whose name is
  // taken by a folder in the target.
  using enginetest::CraftMember;
  std::vector<CraftMember> members(4);
  members[0].name = "letters/invitation.txt";
  members[0].data = std::string(3000, 'i');
  members[0].deflate = true;
  members[1].name = "budget-2024.csv";
  members[1].data = std::string(52000, 'b');
  members[1].deflate = true;
  members[1].statedCrc = 0x1234abcd;
  members[2].name = "minutes.txt";
  members[2].data = std::string(1800, 'm');
  members[3].name = "photos";
  members[3].data = std::string(20000, 'p');
  const std::string bytes = enginetest::craftZip(members).bytes;
  const QString archive = work.filePath("reports.zip");
  QFile f(archive);
  f.open(QIODevice::WriteOnly);
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  f.close();
  const QString target = work.filePath("Extracted");
  QDir().mkpath(target + "/photos");

  TMainform main;
  ModalAnswers modal;
  TF_Settings settings(SettingsFilePath(), main.SettingsHandlers());
  main.F_Settings = &settings;
  main.ZipEngine1->setDLLDirectory(QCoreApplication::applicationDirPath());
  main.resize(640, 330);
  main.show();
  main.ZipEngine1->setZipFileName(archive);
  main.ShowArchiveTitle(archive);
  modal.on<TExtract>([&](TExtract* dlg) {
    dlg->SelectFolder(target);
    dlg->BitBtn1Click();
  });

  // The library's report of each member comes first and is answered; the
  // count is drawn over the window.
  int status = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (!box->text().contains(QLatin1String("file(s) were extracted"))) {
      box->accept();
      return;
    }
    QImage image = main.grab().toImage();
    const QPixmap boxPixmap = box->grab();
    QPainter p(&image);
    const QPoint at((image.width() - boxPixmap.width()) / 2, (image.height() - boxPixmap.height()) / 2);
    p.drawPixmap(at, boxPixmap);
    // Offscreen windows have no frame: a thin one sets the box apart.
    p.setPen(Qt::darkGray);
    p.drawRect(QRect(at - QPoint(1, 1), boxPixmap.size() / boxPixmap.devicePixelRatio() + QSize(1, 1)));
    p.end();
    status = image.save(picture) ? 0 : 1;
    box->accept();
  });
  poll.start(100);
  QTimer::singleShot(300, [&] {
    main.BU_ExtractClick();
    QApplication::quit();
  });
  app.exec();
  return status;
}
