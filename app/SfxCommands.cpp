// The self-extracting commands: the open archive to a self-extracting ".exe"
// (after the make-SFX dialog) and back, and the rebuild of a changed
// self-extracting archive when the window leaves it.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "MakeSfxDialog.h"
#include "Prompts.h"
#include "QtPrompts.h"
#include "SfxIcon.h"
#include "Utils.h"
#include "MainWindow.h"

using tovrik::BtnOk;
using tovrik::PromptKind;
using tovrik::prompts;

namespace {
bool isExe(const QString& name) { return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive); }

// Why the icon stopped a conversion, from ZipToSFX's result.
QString iconProblem(int result, const QByteArray& icon) {
  switch (result) {
    case -10: return QStringLiteral("\nThe stub has no icon image to replace.");
    case -11: return QStringLiteral("\nThe icon could not be written into the stub.");
    case -12:
      return sfxicon::looksLikeIconFile(icon.toStdString())
                 ? QStringLiteral("\nThe icon has no 32 x 32 image in 16 colours.")
                 : QStringLiteral("\nThe icon is not an icon file.");
    default: return QString();
  }
}
}  // namespace

void TMainform::MakeSelfExtractedfile1Click() {
  if (RefuseInRarMode()) return;
  if (ZipEngine1->EntryCount() == 0) {
    prompts().message(PromptKind::Plain, QString(), QStringLiteral("The Archive must contain atleast one file!"),
                      BtnOk);
    return;
  }
  const bool toExe = !isExe(ZipEngine1->ZipFileName());
  if (toExe) {
    const QString stub = ShippedFile(QStringLiteral("tvrksx.bin"));
    if (!QFileInfo(stub).isFile()) {
      prompts().message(PromptKind::Error, QString(), QStringLiteral("Error: Can't find TVRKSX.BIN"), BtnOk);
      return;
    }
    ZipEngine1->SFXPath = stub;
    SFXDialogConfirmed = false;
    TMakeSFX dlg(*ZipEngine1, SFXDialogConfirmed, this);
    dlg.setWindowTitle(ZipEngine1->ZipFileName());
    tovrik::runDialog(dlg);
    if (!SFXDialogConfirmed) return;
  }

  BeginOperation(toExe ? QStringLiteral("Making self extracting file") : QStringLiteral("Making ZIP file"), true);
  CancelBut->hide();  // a conversion runs to its end
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  const int result = toExe ? ZipEngine1->ZipToSFX() : ZipEngine1->SFXToZip();
  EndOperation();
  if (result != 0) {
    QString text = toExe ? QStringLiteral("Error while creating .EXE file")
                         : QStringLiteral("Error while creating .ZIP file");
    if (toExe) text += iconProblem(result, ZipEngine1->SFXIcon);
    prompts().message(PromptKind::Plain, QString(), text, BtnOk);
    return;
  }
  const QString now = ZipEngine1->ZipFileName();
  ShowArchiveTitle(now);
  prompts().message(PromptKind::Plain, QString(), QStringLiteral("Successfully built: ") + now, BtnOk);
  SetSfxCaption(now);
}

// The changed archive is rewritten with its own stub and header (its
// caption, folder, options and icon). Only when those cannot be read does
// tovra.dat, the stub with a header of the dialog's defaults, go in front of
// the ZIP data instead, and the user is told. The archive is replaced only
// when the new file is complete: a stop or an error leaves it as it was.
void TMainform::UpdateSFXArchive() {
  if (!ArchiveChanged) return;
  const QString image = ShippedFile(QStringLiteral("tovra.dat"));
  const QString archive = ZipEngine1->ZipFileName();
  BeginOperation(QStringLiteral("Updating Self Extracting Archive"), true);
  CancelButTag = 1;
  const int64_t total = QFileInfo(archive).size() + (QFileInfo(image).isFile() ? QFileInfo(image).size() : 0);
  const int steps = int(std::clamp<int64_t>(total / 2048, 1, 1 << 30));
  ProgressBar1->setRange(0, steps);
  ProgressBar1->setValue(0);
  int block = 0;
  QString error;
  bool usedImage = false;
  const int result = ZipEngine1->RebuildSFX(
      image,
      [&] {
        if ((++block & 63) == 0) {
          ProgressBar1->setValue(std::min(block, steps));
          QCoreApplication::processEvents();
        }
        return CancelButTag != 0;
      },
      &error, &usedImage);
  // A click after the last block came too late to stop anything.
  const bool stopped = result == 1;
  EndOperation();
  CancelButTag = 0;
  if (stopped) {
    prompts().message(PromptKind::Information, QString(), QStringLiteral("Update EXE file aborted by user"), BtnOk);
  } else if (result < 0 && usedImage && !QFileInfo(image).isFile()) {
    prompts().message(PromptKind::Warning, QString(),
                      QStringLiteral("Couldn't read Tovrik SelfExtract Information!\nPlease reinstall Tovrik!"), BtnOk);
  } else if (result < 0) {
    prompts().message(PromptKind::Error, QString(), error, BtnOk);
  } else if (usedImage) {
    prompts().message(PromptKind::Warning, QString(),
                      QStringLiteral("The self-extracting settings of %1 could not be read: it was rebuilt with the "
                                     "default header (caption, folder, command line, message and icon).")
                          .arg(archive),
                      BtnOk);
  }
}
