// The recent archives in the settings file and at the end of the File menu,
// and the favourite archives in Favorites.lst beside the settings file.
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include "AtomicFile.h"

#include "ProfileFile.h"
#include "Prompts.h"
#include "SettingsFile.h"
#include "FavoritesWindow.h"
#include "Utils.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

using tovrik::BtnOk;
using tovrik::PromptKind;
using tovrik::prompts;

namespace {
constexpr int kMaxRecent = 5;
QString afterFirstEquals(const QString& line) { return line.mid(line.indexOf('=') + 1); }
QString favoritesFile() { return UserFolder() + QStringLiteral("Favorites.lst"); }
}  // namespace

// Paths are compared exactly: on this system /a/A.zip and /a/a.zip are two
// archives.
void TMainform::RecordRecent(const QString& path) {
  if (path.isEmpty()) return;
  tovrik::ProfileFile f(SettingsFilePath());
  QStringList paths;
  for (const QString& line : f.readSection("RECENT")) paths << afterFirstEquals(line);
  paths.removeIf([&](const QString& p) { return p == path; });
  paths.prepend(path);
  while (paths.size() > kMaxRecent) paths.removeLast();
  f.beginBatch();
  for (int i = 0; i < paths.size(); ++i) f.writeString("RECENT", QString::number(i), paths[i]);
  if (!f.commit()) tovrik::prompts().error(f.errorString());
}

void TMainform::BuildRecentMenu() {
  for (QAction* a : recentItems_) {
    File1->removeAction(a);
    a->deleteLater();
  }
  recentItems_.clear();
  if (recentSeparator_) {
    File1->removeAction(recentSeparator_);
    recentSeparator_->deleteLater();
  }
  recentSeparator_ = File1->addSeparator();
  const tovrik::ProfileFile f(SettingsFilePath());
  for (const QString& line : f.readSection("RECENT")) {
    // "&" in a path shows as itself, not as a mnemonic.
    QAction* a = File1->addAction(QString(line).replace('&', QStringLiteral("&&")));
    a->setData(line);
    connect(a, &QAction::triggered, this, [this, a] { RecentItemClick(a); });
    recentItems_ << a;
  }
}

void TMainform::RecentItemClick(QAction* item) {
  const QString line = item->data().isValid() ? item->data().toString() : item->text();
  const QString path = afterFirstEquals(line);
  WorkName = path;
  if (QFileInfo(path).suffix().toUpper() == QLatin1String("RAR")) {
    OpenRarArchive(path);
    return;
  }
  EndRarMode();
  OpenZipArchive(path);
  ArchiveChanged = false;
  ShowArchiveTitle(path);
  SetArchiveCommands(true);
  RecordRecent(path);
  BuildRecentMenu();
}

// --- favourites

FavoriteLine ParseFavoriteLine(const QString& line) {
  FavoriteLine f;
  const int last = line.lastIndexOf(';');
  const int before = last > 0 ? line.lastIndexOf(';', last - 1) : -1;
  if (last < 0 || before < 0) {
    f.path = line;
    return f;
  }
  f.path = line.left(before);
  f.date = line.mid(before + 1, last - before - 1);
  f.size = line.mid(last + 1);
  return f;
}

void TMainform::LoadFavorites() {
  Favorites.clear();
  QFile f(favoritesFile());
  if (!f.exists()) {
    AtomicFile::replaceContent(favoritesFile(), QByteArray());
    return;
  }
  if (!f.open(QIODevice::ReadOnly)) return;
  for (QByteArray line : f.readAll().split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (!line.isEmpty()) Favorites << QString::fromUtf8(line);
  }
}

// Written as an unnamed file, flushed and renamed over the old one, so that
// a crash or a full disk never leaves half a list nor a temporary file.
void TMainform::SaveFavorites() {
  QByteArray out;
  for (const QString& line : Favorites) out += line.toUtf8() + "\r\n";
  QString error;
  if (AtomicFile::replaceContent(favoritesFile(), out, &error)) return;
  prompts().message(PromptKind::Error, QString(),
                    QStringLiteral("Couldn't write ") + favoritesFile() + QStringLiteral(": ") +
                        error.section(QStringLiteral(": "), -1),
                    BtnOk);
}

void TMainform::AddzipfiletoF1Click() {
  // In RAR mode the open RAR archive is the one meant.
  const QString name = OpenArchivePath();
  if (name.isEmpty()) return;
  for (const QString& line : Favorites)
    if (ParseFavoriteLine(line).path == name) {
      prompts().message(PromptKind::Information, QString(),
                        QStringLiteral("You have already added this Zipfile to your favorites!"), BtnOk);
      return;
    }
  const QFileInfo fi(name);
  if (!fi.exists()) {
    // A new archive whose file has not been written yet.
    prompts().message(PromptKind::Information, QString(), QStringLiteral("File not found: ") + name, BtnOk);
    return;
  }
  Favorites << name + ';' + QLocale::system().toString(fi.lastModified().date(), QLocale::ShortFormat) + ';' +
                   QString::number(fi.size());
  SaveFavorites();
  LoadFavorites();
}

void TMainform::Favoritearchives1Click() {
  TF_Favorites dlg(this);
  ShowModal(&dlg);
}

void TMainform::OpenFavoritesAtStart() {
  if (F_Settings && F_Settings->cb_OpenStart->isChecked()) Favoritearchives1Click();
}

void TMainform::OpenFavorite(const QString& path) {
  if (QFileInfo(path).suffix().compare(QLatin1String("rar"), Qt::CaseInsensitive) == 0) {
    OpenRarArchive(path);
    return;
  }
  Panel4->setText(path);
  EndRarMode();
  ArchiveChanged = false;
  OpenZipArchive(path);
  ShowArchiveTitle(path);
  SetArchiveCommands(true);
}
