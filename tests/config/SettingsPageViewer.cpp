// Shows the configuration dialog on one page with the default settings, for
// taking screenshots: settings_page_viewer <page 0-5>.
#include <QApplication>
#include <QTemporaryDir>

#include "SettingsFile.h"
#include "Utils.h"
#include "SettingsDialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;  // a first start, so every control shows its default
  setAppFolder(folder.path());
  TF_Settings dialog(SettingsFilePath());
  dialog.PageControl1->setCurrentIndex(argc > 1 ? QString(argv[1]).toInt() : 0);
  dialog.move(10, 10);
  dialog.show();
  return app.exec();
}
