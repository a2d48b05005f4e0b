#pragma once
// Small routines every part of the program uses: the program folder, text
// fields, starting programs and documents, folder choice, elapsed time, and
// the Enter key in forms.
#include <QString>
#include <cstdint>

class QWidget;
class QKeyEvent;

// The folder holding the running program, ending in "/" (the program's name
// for tovrik::programFolder). Tests point it at a temporary folder with
// setAppFolder, for the engine and RAR libraries' search too.
QString AppFolder();
void setAppFolder(const QString& folder);  // empty restores the real one

// Where the settings file, the favourites and the address book live, and where
// temporary files go, ending in "/": AppFolder for a portable copy or a source
// build, the user's XDG folders for an installed copy (UserPaths.h).
QString UserFolder();
QString UserCacheFolder();
// A file the program ships (stub, data, help): beside the program, or in
// the lib/share folders of an installed copy; beside the program when
// missing, so that messages name where it was expected.
QString ShippedFile(const QString& name);

// The n-th field (from 1) of text split at separator; missing fields are empty.
QString GetField(const QString& text, int n, QChar separator);

// Replaces the first occurrence of find in text (all: every one, rescanning
// from the start after each replacement). replacement must not contain find
// when all is set.
void ReplaceText(const QString& find, QString& text, const QString& replacement, bool all);

// Runs "program parameters"; with wait, true exactly when the exit code is 0.
bool RunProgram(const QString& program, const QString& parameters, int showMode, bool wait);

// Asks the desktop to open a document, folder or web address.
void ShellOpen(const QString& target);

// Appends "/" unless the path is empty or already ends in one.
QString AddBackslash(const QString& path);

// "mm:ss" of the time between two tick counts in milliseconds.
QString ElapsedText(uint64_t start, uint64_t end);

// Key-press handler of forms that treat Enter as Tab. key is the character
// code (13 Enter, 9 Tab) and is changed in place; returns true when the form
// moved the focus.
bool EnterAsTab(QWidget* form, int& key);

// The folder picker titled "Please specify a directory"; on success path is
// the chosen folder ending in "/".
bool BrowseFolder(QWidget* owner, QString& path);
