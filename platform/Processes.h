#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace tovrik {

// Splits a command line as a shell would for words: blanks separate words and
// double quotes group them; nothing else is interpreted.
QStringList splitCommandLine(const QString& commandLine);

// Starts the command line in the inherited current folder. With wait, waits
// without limit and returns true exactly when the exit code is 0; otherwise
// returns whether the process started.
bool startCommandLine(const QString& commandLine, bool wait);

// Starts program with exactly these arguments (no shell, no splitting) in
// workDir (empty: the inherited current folder). With wait, waits without
// limit for it to end.
struct ProgramRun {
  bool started = false;
  int exitCode = -1;  // with wait: the exit code, -1 after a crash
};
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& workDir, bool wait);

// How a file taken out of an archive is started. What the file holds never
// makes it a program by itself: an ELF program or a "#!" script runs as a
// program only when it is executable (as the archive stored it); a name ending
// in ".sh" says it is a shell script, run by its "#!" line when it has one and
// by /bin/sh otherwise; anything else is a document for the desktop's default
// application.
enum class RunAs { Program, ShellScript, Document };
// head: the first bytes of the file (four are enough); mode: its st_mode.
RunAs HowToRun(const QString& fileName, const QByteArray& head, mode_t mode);

}  // namespace tovrik
