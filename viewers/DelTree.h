#pragma once
// Folder-tree deletion that never follows symbolic links: every folder is
// opened with openat and O_NOFOLLOW from its parent, so a link planted inside
// the tree is removed as a link and what it points to stays untouched.
#include <QString>

// Deletes everything below folder; with removeFolder also the folder itself.
// Returns the path of the first entry that could not be removed, empty when
// everything went.
QString DeleteTree(const QString& folder, bool removeFolder);
