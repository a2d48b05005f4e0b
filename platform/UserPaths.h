#pragma once
// Where the user's files and the program's own files live.
//
// A portable copy or a source build keeps the settings file, the favourites,
// the address book and its temporary files beside the program. An installed
// copy (the program in P/bin beside P/lib/tovrik or P/share/tovrik), or one
// whose folder cannot be written, keeps them in $XDG_CONFIG_HOME/tovrik/ and
// $XDG_CACHE_HOME/tovrik/ instead, with the same names and formats.
#include <QString>
#include <QStringList>

namespace tovrik {

// The folder of the running program, ending in "/": the folder of the file
// /proc/self/exe links to (the kernel resolves every link on the way, so an
// installed copy started through /usr/bin/tovrik still finds its lib/tovrik).
// Every part of the program (settings, shipped files, the engine and RAR
// libraries) asks here, so a test's folder is the same for all of them.
QString programFolder();
// Points programFolder at another folder (tests); empty restores the real one.
void setProgramFolder(const QString& folder);

// True when programFolder is the bin/ folder of an installed layout.
bool isInstalledLayout(const QString& programFolder);

// The folder of the settings, favourites and address book, ending in "/":
// programFolder itself when it is a writable folder of a portable copy,
// otherwise $XDG_CONFIG_HOME/tovrik/ (~/.config/tovrik/), created on demand.
QString userConfigFolder(const QString& programFolder);
// The folder of temporary files, ending in "/": programFolder when the
// settings live there, otherwise $XDG_CACHE_HOME/tovrik/ (~/.cache/tovrik/).
QString userCacheFolder(const QString& programFolder);

// The folders searched for a file the program ships (libraries, the
// self-extractor stub, data, help), in order: beside the program, then
// ../lib/tovrik/ and ../share/tovrik/ of an installed layout.
QStringList shippedFileFolders(const QString& programFolder);
// The first existing `name` in shippedFileFolders, or an empty text.
QString findShippedFile(const QString& programFolder, const QString& name);

}  // namespace tovrik
