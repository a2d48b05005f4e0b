// tovrik-cli x ARCHIVE [-d DIR] [-o] [-j] [-p PASSWORD] [SPECS...]
#include <QDir>

#include "CliArgs.h"
#include "CliOutput.h"
#include "CliCommands.h"
#include "EngineRun.h"
#include "RarRun.h"

namespace cli {

int extractCommand(const QStringList& args) {
  const auto parsed = parseArgs(args, QStringLiteral("oj"), QStringLiteral("dpO"));
  if (!parsed) {
    printError(QStringLiteral("usage: tovrik-cli x ARCHIVE [-d DIR] [-o] [-j] [-p PASSWORD] [-O CP] [SPECS...]"));
    return ExitError;
  }
  const ParsedArgs& a = *parsed;
  if (isRarArchive(a.archive)) return rarExtract(a);
  const std::optional<QString> encoding = nameEncodingOption(a);
  if (!encoding) return ExitError;
  EngineRun run(a.archive, a.last('p'), *encoding);
  TZipEngine& e = run.engine();
  // The engine stays in the current folder when the target is missing;
  // here a missing target is made, as unzip does.
  const QString dir = a.last('d');
  if (!dir.isEmpty() && !QDir().mkpath(dir)) {
    printError(QStringLiteral("Cannot create the folder %1").arg(dir));
    return ExitError;
  }
  e.ExtrBaseDir = dir.isEmpty() ? QDir::currentPath() : QDir(dir).absolutePath();
  ExtrOpts o;
  if (!a.has('j')) o += ExtrDirNames;
  if (a.has('o')) o += ExtrOverWrite;
  e.ExtrOptions = o;
  e.FSpecArgs = a.operands;
  e.Extract();
  Out out;
  out << QStringLiteral("%1 file(s) extracted\n").arg(e.SuccessCount());
  return run.exitStatus();
}

}  // namespace cli
