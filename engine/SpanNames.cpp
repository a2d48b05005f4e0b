// The names of a set's volumes: "arch001.zip", "arch002.zip", ... on fixed
// and network drives, disks labelled "PKBACK# 001", ... on removable drives,
// and the name a joined set gets.
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "SpanSteps.h"
#include "ZipSpan.h"

namespace {

QString threeDigits(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

}  // namespace

namespace zipspan {

QString numberedName(const QString& target, int volume) {
  const QFileInfo fi(target);
  QString name = fi.completeBaseName() + threeDigits(volume);
  if (!fi.suffix().isEmpty()) name += u'.' + fi.suffix();
  return QDir(fi.absolutePath()).filePath(name);
}

int volumeNumberOf(const QString& name) {
  const QString base = QFileInfo(name).completeBaseName();
  if (base.size() < 3) return -1;
  const QString digits = base.right(3);
  for (QChar c : digits)
    if (!c.isDigit()) return -1;
  return digits.toInt();
}

QString siblingVolume(const QString& volumeName, int volume) {
  const QFileInfo fi(volumeName);
  QString base = fi.completeBaseName();
  base.chop(std::min<qsizetype>(3, base.size()));
  QString name = base + threeDigits(volume);
  if (!fi.suffix().isEmpty()) name += u'.' + fi.suffix();
  return QDir(fi.absolutePath()).filePath(name);
}

QString volumeLabelFor(int volume) { return QStringLiteral("PKBACK# ") + threeDigits(volume + 1); }

int labelNumber(const QString& label) {
  if (!label.startsWith(QLatin1String("PKBACK# "))) return 0;
  bool ok = false;
  const int n = label.mid(8, 3).toInt(&ok);
  return ok ? n : 0;
}

// The name of the joined archive: the extension becomes ".zip".
QString withZipExtension(const QString& name) {
  const QFileInfo fi(name);
  const QString base = fi.fileName().contains(u'.') ? fi.completeBaseName() : fi.fileName();
  return QDir(fi.absolutePath()).filePath(base + QStringLiteral(".zip"));
}

}  // namespace zipspan
