#pragma once
#include <QString>
#include <QStringList>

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

}  // namespace tovrik
