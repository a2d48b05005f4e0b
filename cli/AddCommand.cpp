// tovrik-cli a ARCHIVE [-r] [-j] [-0..-9] [-u] [-f] [-m] [-e [--aes] -p PASSWORD]
//                      [-x PATTERN]... FILES...
#include "CliArgs.h"
#include "CliOutput.h"
#include "Commands.h"
#include "EngineRun.h"

namespace cli {

int addCommand(const QStringList& args) {
  // --aes (with -e): WinZip AES-256 instead of PKWARE encryption.
  QStringList rest = args;
  bool aes = false;
  // --aes is removed before parseArgs, which would read it as grouped letters and reject '-'. The
  // scan stops at "--", so a file named --aes after it stays an operand.
  for (qsizetype i = 0; i < rest.size() && rest[i] != QLatin1String("--");)
    if (rest[i] == QLatin1String("--aes")) aes = true, rest.removeAt(i);
    else ++i;
  const auto parsed = parseArgs(rest, QStringLiteral("rjufme0123456789"), QStringLiteral("px"));
  if (!parsed || parsed->operands.isEmpty()) {
    printError(QStringLiteral("usage: tovrik-cli a ARCHIVE [-r] [-j] [-0..-9] [-u] [-f] [-m] [-e [--aes] -p PASSWORD] "
                              "[-x PATTERN]... FILES..."));
    return ExitError;
  }
  const ParsedArgs& a = *parsed;
  EngineRun run(a.archive, a.last('p'));
  TZipEngine& e = run.engine();
  AddOpts o;
  if (!a.has('j')) o += AddDirNames;
  if (a.has('r')) o += AddRecurseDirs;
  if (a.has('u')) o += AddUpdate;
  if (a.has('f')) o += AddFreshen;
  if (a.has('m')) o += AddMove;
  if (a.has('e')) o += AddEncrypt;
  if (aes) o += AddEncryptAes;
  e.AddOptions = o;
  // When several levels are given, the highest digit wins, not the last one typed: "-7 -3" sets 7.
  for (char level = '0'; level <= '9'; ++level)
    if (a.has(level)) e.AddCompLevel = level - '0';
  e.FSpecArgs = a.operands;
  e.FSpecArgsExcl = a.all('x');
  e.Add();
  Out out;
  // The count is printed even when the run failed; the exit status alone tells failure.
  out << QStringLiteral("%1 file(s) added\n").arg(e.SuccessCount());
  return run.exitStatus();
}

}  // namespace cli
