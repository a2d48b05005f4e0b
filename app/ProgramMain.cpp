#include <QApplication>
#include <QDir>

#include "BusyCursor.h"
#include "DesktopPrompts.h"
#include "SettingsFile.h"
#include "TempCleanup.h"
#include "Utils.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Morvane Tovrik"));
  QApplication::setApplicationDisplayName(QStringLiteral("Morvane Tovrik"));
  useDesktopPrompts();
  // The engine marks its busy stretches; the hourglass is the window's.
  setBusyCursorHandler([](bool busy) {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  });

  TMainform Mainform;
  // The configuration dialog loads the settings into its controls, applies
  // them to the main window through its events and lives as long as the
  // main window.
  TF_Settings F_Settings(SettingsFilePath(), Mainform.SettingsHandlers(), &Mainform);
  Mainform.F_Settings = &F_Settings;
  QStringList args = QApplication::arguments();
  args.removeFirst();
  Mainform.CommandLine = args;
  // A logout's SIGTERM ends the program as Exit does, so that the private
  // folders kept until the end go too; those of a run that was killed go
  // after a day.
  tovrik::QuitOnTerminationSignals();
  constexpr int64_t kDay = 24 * 60 * 60;
  QStringList bases = {QDir::cleanPath(Mainform.ViewTempFolder()), QDir::cleanPath(QDir::tempPath())};
  bases.removeDuplicates();
  for (const QString& base : bases) tovrik::RemoveStalePrivateFolders(base, QStringLiteral("tovrik-"), kDay);
  tovrik::RemoveStalePrivateFolders(UserCacheFolder(), QStringLiteral("drag-"), kDay);
  // The favourites window, when asked for, comes before the main window.
  Mainform.OpenFavoritesAtStart();

  Mainform.show();
  return app.exec();
}
