#pragma once
#include <QString>
#include <functional>
#include <sys/types.h>

class AtomicFile;

namespace tovrik {

// Hands a document, folder or web address to the desktop ("open" action).
// Needs the GUI: it is in tovrik_platform_gui, not in the services library.
void shellOpenTarget(const QString& target);
// Deletes one file: to the freedesktop trash when toTrash, else for good.
// Returns -1 when the file does not exist, 0 on success, another value on
// failure; a file that cannot go to the trash is kept, and error says why.
int shellRemoveFile(const QString& path, bool toTrash, QString* error = nullptr);

// The trash folder (holding files/ and info/) that a file at path goes to,
// created when missing; empty with error set when there is none.
QString shellTrashFolderFor(const QString& path, QString* error = nullptr);

// Commits out under its target's name. The file that name held before goes
// to the trash when toTrash, for good otherwise, and only once the new file
// is in place: at every step the name holds either the old file or the
// complete new one. False with error set when nothing was replaced.
bool shellReplaceWith(AtomicFile& out, mode_t mode, bool toTrash, QString* error = nullptr);

// Tests: called with the name of each step of shellReplaceWith and
// shellRemoveFile as it is reached ("trash-reserved", "old-linked",
// "committed", "trashed"); an empty handler removes it.
void installShellStepHook(std::function<void(const char* step)> hook);

// Tests replace the desktop with a recorder; an empty handler restores it.
void setShellOpenHandler(std::function<void(const QString& target)> handler);

}  // namespace tovrik
