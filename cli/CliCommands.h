#pragma once
// The subcommands of tovrik-cli. Each takes the arguments after its name and
// returns the exit status.
#include <QStringList>

namespace cli {

// Exit statuses shared by all commands.
enum Exit { ExitOk = 0, ExitPartial = 1, ExitError = 2 };

int listCommand(const QStringList& args);
int addCommand(const QStringList& args);
int extractCommand(const QStringList& args);
int testCommand(const QStringList& args);
int deleteCommand(const QStringList& args);
int sfxCommand(const QStringList& args);
int unsfxCommand(const QStringList& args);
int spanCommand(const QStringList& args);
int joinCommand(const QStringList& args);

}  // namespace cli
