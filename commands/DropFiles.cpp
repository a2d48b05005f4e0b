/*
 * Turns drop data into local paths, dropping non-file URLs, and routes them to one process-wide
 * handler kept in a function-local static; delivering before a handler is installed does nothing.
 */
#include "DropFiles.h"

#include <QMimeData>
#include <QUrl>

QStringList LocalPathsOf(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

std::function<void(const QStringList&)>& DroppedFilesHandler() {
  static std::function<void(const QStringList&)> handler;
  return handler;
}

void DeliverDroppedFiles(const QStringList& paths) {
  if (DroppedFilesHandler()) DroppedFilesHandler()(paths);
}
