// The desktop half of Shell.h: opening goes through the desktop's handlers,
// or through the handler a test put in their place.
#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace tovrik {

namespace {
std::function<void(const QString&)>& shellOpenHandler() {
  static std::function<void(const QString&)> handler;
  return handler;
}
}  // namespace

void setShellOpenHandler(std::function<void(const QString& target)> handler) {
  shellOpenHandler() = std::move(handler);
}

void shellOpenTarget(const QString& target) {
  if (shellOpenHandler()) return shellOpenHandler()(target);
  const QUrl url = QUrl::fromUserInput(target, QString(), QUrl::AssumeLocalFile);
  QDesktopServices::openUrl(url);
}

}  // namespace tovrik
