// tovrik-cli d ARCHIVE SPECS...
#include "CliArgs.h"
#include "CliOutput.h"
#include "CliCommands.h"
#include "EngineRun.h"

namespace cli {

int deleteCommand(const QStringList& args) {
  // No letters are allowed, so any option (-p too) makes parsing fail. No password is ever given
  // to the engine.
  const auto parsed = parseArgs(args, QString(), QString());
  if (!parsed || parsed->operands.isEmpty()) {
    printError(QStringLiteral("usage: tovrik-cli d ARCHIVE SPECS..."));
    return ExitError;
  }
  EngineRun run(parsed->archive, QString());
  TZipEngine& e = run.engine();
  e.FSpecArgs = parsed->operands;
  e.Delete();
  Out out;
  out << QStringLiteral("%1 member(s) deleted\n").arg(e.SuccessCount());
  return run.exitStatus();
}

}  // namespace cli
