#pragma once
// The subcommands of tovrik-cli. Each takes the arguments after its name and
// returns the exit status.
#include <QStringList>

namespace cli {

// Exit statuses shared by all commands.
enum Exit { ExitOk = 0, ExitError = 2 };

int listCommand(const QStringList& args);

}  // namespace cli
