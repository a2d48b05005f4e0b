// Misc ▸ Name encoding: which code page the names of members without the
// UTF-8 flag are read in. "Automatic" guesses it from the names; a chosen one
// reads every such name in it. The choice is kept in the settings file and
// applies to the open archive at once (it is read again; the file is not
// touched).
#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "CodePage.h"
#include "ProfileFile.h"
#include "SettingsFile.h"
#include "MainWindow.h"

namespace {
const QString kSection = QStringLiteral("MISC");
const QString kKey = QStringLiteral("NAMEENCODING");
const QString kAuto = QStringLiteral("auto");

QString knownOrAuto(const QString& value) {
  for (const tovrik::NameEncodingChoice& c : tovrik::nameEncodingChoices())
    if (c.iconvName.compare(value, Qt::CaseInsensitive) == 0) return c.iconvName;
  return kAuto;
}
}  // namespace

void TMainform::BuildNameEncodingMenu() {
  const QString saved = knownOrAuto(tovrik::ProfileFile(SettingsFilePath()).readString(kSection, kKey, kAuto));
  ZipEngine1->NameEncoding = saved;
  if (NameEncoding1 || !Misc1) return;
  NameEncoding1 = Misc1->addMenu(QStringLiteral("Name &encoding"));
  NameEncoding1->setObjectName("NameEncoding1");
  auto* group = new QActionGroup(NameEncoding1);
  for (const tovrik::NameEncodingChoice& c : tovrik::nameEncodingChoices()) {
    QAction* a = NameEncoding1->addAction(c.label);
    a->setCheckable(true);
    a->setData(c.iconvName);
    a->setChecked(c.iconvName == saved);
    group->addAction(a);
    if (c.iconvName == kAuto) NameEncoding1->addSeparator();
    connect(a, &QAction::triggered, this, [this, name = c.iconvName] { NameEncodingChosen(name); });
  }
}

void TMainform::NameEncodingChosen(const QString& iconvName) {
  const QString choice = knownOrAuto(iconvName);
  tovrik::ProfileFile(SettingsFilePath()).writeString(kSection, kKey, choice);
  if (NameEncoding1)
    for (QAction* a : NameEncoding1->actions()) a->setChecked(a->data().toString() == choice);
  if (ZipEngine1->NameEncoding == choice) return;
  ZipEngine1->NameEncoding = choice;
  // The open ZIP archive is listed again in the new code page.
  if (!RarMode && !ZipEngine1->ZipFileName().isEmpty() && !OperationRunning()) ZipEngine1->List();
}
