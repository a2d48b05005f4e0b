// tovrik-cli t ARCHIVE [-p PASSWORD]
#include "CliArgs.h"
#include "CliOutput.h"
#include "CliCommands.h"
#include "EngineRun.h"
#include "RarRun.h"

namespace cli {

int testCommand(const QStringList& args) {
  // After the archive, only switches may follow. Any leftover operand is a usage error.
  const auto parsed = parseArgs(args, QString(), QStringLiteral("pO"));
  if (!parsed || !parsed->operands.isEmpty()) {
    printError(QStringLiteral("usage: tovrik-cli t ARCHIVE [-p PASSWORD]"));
    return ExitError;
  }
  // RAR archives branch off before the name-encoding option is read, so that option never applies
  // to them.
  if (isRarArchive(parsed->archive)) return rarTest(parsed->archive, parsed->last('p'));
  const std::optional<QString> encoding = nameEncodingOption(*parsed);
  if (!encoding) return ExitError;
  EngineRun run(parsed->archive, parsed->last('p'), *encoding);
  TZipEngine& e = run.engine();
  e.ExtrOptions = {ExtrDirNames, ExtrTest};
  e.Extract();
  Out out;
  // The count is printed even when some members failed. The exit status from run.exitStatus() then
  // carries the failure.
  out << QStringLiteral("%1 file(s) tested OK\n").arg(e.SuccessCount());
  return run.exitStatus();
}

}  // namespace cli
