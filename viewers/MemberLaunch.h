#pragma once
// Starting a file taken out of an archive: a program (an ELF file or a script
// starting with "#!") is made executable and run, waiting until it ends; a
// ".sh" setup script runs through /bin/sh; anything else is a document and
// goes to the desktop's default application.
#include <QString>
#include <QStringList>

enum class LaunchResult { Ran, NotStarted, HandedToDesktop };

// Whether the file is something to execute (ELF or "#!").
bool IsProgramFile(const QString& path);

// Runs path in its own folder. shScripts: a name ending in ".sh" runs
// through /bin/sh.
LaunchResult LaunchMember(const QString& path, bool shScripts);

// The message for a program that could not be started.
QString NotStartedText(const QString& program);
