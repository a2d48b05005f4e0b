// Getting a volume of a multi-volume set in place: numbered files on fixed
// and network drives, disks labelled "PKBACK# nnn" on removable drives.
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

#include "Prompts.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"
#include "ZipInput.h"
#include "ZipSpan.h"

namespace {

bool isFixedOrNetwork(tovrik::DriveType t) { return t == tovrik::DriveType::Fixed || t == tovrik::DriveType::Remote; }

QString threeDigits(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

void processPendingEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace

void TZipEngine::OpenVolume(int n) {
  inHandle_->close();
  currentDisk_ = n;
  bool tried = false;
  for (;;) {
    if (tried) {
      const tovrik::DriveType t = tovrik::drives().driveType(driveRoot_);
      if (isFixedOrNetwork(t)) throw EZipEngine(zipmsg::InputMissing, true);
      ShowZipMessage(zipmsg::InputMissing);
    }
    tovrik::DriveType type;
    do {
      newDiskNeeded_ = true;
      type = AskForDisk();
    } while (!IsRightVolume(type));
    if (inHandle_->open(inFileName_)) return;
    // A named pipe or device under a volume's name is never read.
    const QFileInfo there(inFileName_);
    if (there.exists() && !there.isFile()) {
      ShowFileMessage(QStringLiteral("%1 is not a regular file; it is not read as a volume.").arg(inFileName_));
      throw EZipEngine(zipmsg::InputMissing, false);
    }
    tried = true;
  }
}

// A removable disk changed since the last look may be mounted elsewhere:
// the drive root, and the names of the set's files on it, follow it.
void TZipEngine::followDisk() {
  const QString now = tovrik::drives().currentDiskRoot(driveRoot_);
  if (now.isEmpty() || now == driveRoot_) return;
  const QString old = driveRoot_;
  auto rebase = [&](QString& path) {
    if (path.startsWith(old)) path = now + path.mid(old.size());
  };
  rebase(inFileName_);
  rebaseSpanNames(old, now);
  driveRoot_ = now;
  removableRoot_ = now;
}

// The names of the set being written follow the disk as well.
void TZipEngine::rebaseSpanNames(const QString& oldRoot, const QString& newRoot) {
  if (!span_) return;
  for (QString* path : {&span_->outFileName, &span_->outName})
    if (path->startsWith(oldRoot)) *path = newRoot + path->mid(oldRoot.size());
}

tovrik::DriveType TZipEngine::AskForDisk() {
  processPendingEvents();
  if (driveRoot_ == removableRoot_) followDisk();
  tovrik::DriveType type = tovrik::drives().driveType(driveRoot_);
  // A removable disk that was unmounted leaves no mount point behind.
  if (driveRoot_ == removableRoot_ && !QFileInfo::exists(driveRoot_)) type = tovrik::DriveType::Removable;
  if (type == tovrik::DriveType::Removable) removableRoot_ = driveRoot_;
  int answer = tovrik::BtnOk;
  while ((answer == tovrik::BtnOk && !CheckDrive()) || newDiskNeeded_) {
    if (isFixedOrNetwork(type)) {
      newDiskNeeded_ = false;
      break;
    }
    if (Unattended) throw EZipEngine(zipmsg::UnattendedSpanning, true);

    QString text;
    tovrik::PromptKind kind = tovrik::PromptKind::Plain;
    if (currentDisk_ < 0) {
      text = QString::fromLatin1(zipmsg::LastDiskInSetText);
      kind = tovrik::PromptKind::Error;
    } else if (zipBusy_) {
      int64_t volumeSize = diskSize_;
      if (MaxVolumeSize != 0 && MaxVolumeSize < volumeSize) volumeSize = MaxVolumeSize;
      lastDisk_ = currentDisk_;
      if (volumeSize > 0) {
        lastDisk_ = std::max<int64_t>(lastDisk_, (logicalSize_ + 4 + KeepFreeOnDisk1) / volumeSize);
        text = zipmsg::format(zipmsg::InsertVolumeOf, currentDisk_ + 1, lastDisk_ + 1);
      } else {
        text = zipmsg::format(zipmsg::InsertVolume, currentDisk_ + 1);
      }
    } else {
      text = zipmsg::format(zipmsg::InsertVolumeOf, currentDisk_ + 1, lastDisk_ + 1);
    }
    text += zipmsg::format(zipmsg::InDrive, driveRoot_);
    answer = tovrik::prompts().message(kind, QCoreApplication::applicationName(), text,
                                       tovrik::BtnOk | tovrik::BtnCancel);
    newDiskNeeded_ = false;
    if (answer == tovrik::BtnOk) followDisk();
  }
  if (answer != tovrik::BtnOk) throw EZipEngine(zipmsg::UserCanceled, false);
  return type;
}

bool TZipEngine::IsRightVolume(tovrik::DriveType type) {
  if (isFixedOrNetwork(type)) {
    // arch003.zip -> arch001.zip: the three characters before the extension
    // are the volume number from 1.
    const QFileInfo fi(inFileName_);
    const QString suffix = fi.suffix();
    QString base = fi.completeBaseName();
    base.chop(std::min<qsizetype>(3, base.size()));
    QString name = base + threeDigits(currentDisk_ + 1);
    if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
    inFileName_ = fi.path() == QLatin1String(".") && !inFileName_.startsWith(QLatin1String("./"))
                      ? name
                      : fi.path() + QLatin1Char('/') + name;
    return true;
  }
  return volumeLabel_ == QStringLiteral("PKBACK# ") + threeDigits(currentDisk_ + 1);
}
