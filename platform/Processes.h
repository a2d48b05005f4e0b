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

}  // namespace tovrik
