#pragma once
#include <QString>
#include <functional>

namespace tovrik {

// Hands a document, folder or web address to the desktop ("open" action).
// Needs the GUI: it is in tovrik_platform_gui, not in the services library.
void shellOpenTarget(const QString& target);
// Deletes one file: to the freedesktop trash when toTrash, else for good.
// Returns -1 when the file does not exist, 0 on success, another value on failure.
int shellRemoveFile(const QString& path, bool toTrash);

// Tests replace the desktop with a recorder; an empty handler restores it.
void setShellOpenHandler(std::function<void(const QString& target)> handler);

}  // namespace tovrik
