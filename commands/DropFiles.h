#pragma once
// Files dropped on the program's windows from outside all go to one handler.
#include <QStringList>
#include <functional>

class QMimeData;

// The local file paths of a drop, in drop order.
QStringList LocalPathsOf(const QMimeData* data);

// The application's handler of dropped files; installed by the main window.
std::function<void(const QStringList&)>& DroppedFilesHandler();
void DeliverDroppedFiles(const QStringList& paths);
