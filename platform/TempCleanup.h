#pragma once
// Private temporary folders beyond the end of the program: a termination
// signal (SIGTERM at a session's logout, SIGHUP, SIGINT) ends the program as
// closing the main window does, so the folders kept until exit are removed;
// and folders that a killed run left behind are removed at the next start.
#include <QString>
#include <cstdint>

namespace tovrik {

// From now on SIGTERM, SIGHUP and SIGINT quit the application's event loop
// (a signal-safe pipe turns them into an event), after which the program
// ends normally and runs its exit steps. A second signal ends it at once.
// Needs the application object.
void QuitOnTerminationSignals();

// Whether name is prefix followed by the six letters or digits that mkdtemp
// puts in place of "XXXXXX" (so "tovrik-edited-Ab12Cd" is not one of
// "tovrik-").
bool IsPrivateFolderName(const QString& name, const QString& prefix);

// Removes the folders directly in base whose names are private folder names
// of prefix, that are folders (not links) owned by the current user and
// last changed more than olderThanSeconds ago, with everything in them;
// links inside are removed as links, never followed. Returns how many went.
int RemoveStalePrivateFolders(const QString& base, const QString& prefix, int64_t olderThanSeconds);

// Removes the folder name below the folder open as parentFd with everything
// in it, never following a link, holding one folder open at a time (any
// depth). False when something could not be removed.
bool RemoveTreeAt(int parentFd, const char* name);

}  // namespace tovrik
