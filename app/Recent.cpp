// The recent archives in the settings file and at the end of the File menu,
// and the favourites file beside the program.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include "ProfileFile.h"
#include "Prompts.h"
#include "Settings.h"
#include "Utils.h"
#include "mainunit.h"

namespace {
// At most this many paths are kept; the oldest fall off the end of the list.
constexpr int kMaxRecent = 5;
// Keeps the text after the first '=', cut to 999 characters: "0=/a/b.zip" gives "/a/b.zip". With
// no '=', indexOf returns -1, so the whole line is kept.
QString afterFirstEquals(const QString& line) { return line.mid(line.indexOf('=') + 1).left(999); }
}  // namespace

void TMainform::RecordRecent(const QString& path) {
  if (path.isEmpty()) return;
  tovrik::ProfileFile f(SettingsFilePath());
  QStringList paths;
  for (const QString& line : f.readSection("RECENT")) paths << afterFirstEquals(line);
  // Comparison ignores case, so "/A/x.zip" and "/a/X.ZIP" count as one entry, which moves to the
  // front instead of being listed twice.
  paths.removeIf([&](const QString& p) { return p.toLower() == path.toLower(); });
  paths.prepend(path);
  while (paths.size() > kMaxRecent) paths.removeLast();
  f.beginBatch();
  // Keys 0 to n-1 are rewritten in the new order inside the batch; nothing reaches the file before
  // commit.
  for (int i = 0; i < paths.size(); ++i) f.writeString("RECENT", QString::number(i), paths[i]);
  if (!f.commit()) tovrik::prompts().error(f.errorString());
}

void TMainform::BuildRecentMenu() {
  // Actions are removed with deleteLater because this runs from RecentItemClick, inside the
  // clicked action's own triggered signal; deleting it at once would destroy the sender
  // mid-signal.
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
    // The menu text is the whole section line, key included; RecentItemClick strips the key again
    // with afterFirstEquals.
    QAction* a = File1->addAction(line);
    connect(a, &QAction::triggered, this, [this, a] { RecentItemClick(a); });
    recentItems_ << a;
  }
}

void TMainform::RecentItemClick(QAction* item) {
  const QString path = afterFirstEquals(item->text());
  WorkName = path;
  // A RAR path returns early, so it is neither recorded nor moved to the top of the menu here.
  if (QFileInfo(path).suffix().toUpper() == QLatin1String("RAR")) {
    OpenRarArchive(path);
    return;
  }
  EndRarMode();
  OpenZipArchive(path);
  ArchiveChanged = false;
  ShowArchiveTitle(path);
  SetArchiveCommands(true);
  // Recording comes before rebuilding so the clicked path is listed first in the new menu.
  RecordRecent(path);
  BuildRecentMenu();
}

void TMainform::LoadFavorites() {
  Favorites.clear();
  // AppFolder ends in "/". A missing or unreadable file leaves Favorites empty; trimmed blank
  // lines are dropped.
  QFile f(AppFolder() + QStringLiteral("Favorites.lst"));
  if (!f.open(QIODevice::ReadOnly)) return;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QString l = QString::fromUtf8(line).trimmed();
    if (!l.isEmpty()) Favorites << l;
  }
}
