// The desktop half of Shell.h: opening goes through the desktop's handlers.
#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace tovrik {

void shellOpenTarget(const QString& target) {
  const QUrl url = QUrl::fromUserInput(target, QString(), QUrl::AssumeLocalFile);
  QDesktopServices::openUrl(url);
}

}  // namespace tovrik
