#include <QApplication>

#include "BusyCursor.h"
#include "QtPrompts.h"
#include "mainunit.h"
#include "u_settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Morvane Tovrik"));
  QApplication::setApplicationDisplayName(QStringLiteral("Morvane Tovrik"));
  tovrik::useQtPrompts();
  // The engine marks its busy stretches; the hourglass is the window's.
  setBusyCursorHandler([](bool busy) {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  });

  TMainform Mainform;
  // The configuration dialog loads the settings into its controls and lives
  // as long as the main window.
  TF_Settings F_Settings(&Mainform, &Mainform);
  Mainform.F_Settings = &F_Settings;
  QStringList args = QApplication::arguments();
  args.removeFirst();
  Mainform.CommandLine = args;
  // The favourites window, when asked for, comes before the main window.
  Mainform.OpenFavoritesAtStart();

  Mainform.show();
  return app.exec();
}
