// tovrik-cli a ARCHIVE [-r] [-j] [-0..-9] [-u] [-f] [-m] [-e [--aes[=128|192|256]] [--ae1] -p PASSWORD]
//                      [-x PATTERN]... FILES...
#include "CliArgs.h"
#include "CliOutput.h"
#include "CliCommands.h"
#include "EngineRun.h"

namespace cli {

int addCommand(const QStringList& args) {
  // --aes[=BITS] (with -e): WinZip AES instead of PKWARE encryption, with
  // 256-bit keys unless 128 or 192 are named; --ae1: AE-1 (each member keeps
  // its CRC) instead of AE-2.
  QStringList rest = args;
  bool aes = false, ae1 = false, badAes = false;
  int aesBits = 256;
  for (qsizetype i = 0; i < rest.size() && rest[i] != QLatin1String("--");) {
    const QString& arg = rest[i];
    if (arg == QLatin1String("--aes")) {
      aes = true;
    } else if (arg.startsWith(QLatin1String("--aes="))) {
      aes = true;
      aesBits = arg.mid(6).toInt();
      badAes = badAes || (aesBits != 128 && aesBits != 192 && aesBits != 256);
    } else if (arg == QLatin1String("--ae1")) {
      ae1 = true;
    } else {
      ++i;
      continue;
    }
    rest.removeAt(i);
  }
  const auto parsed = parseArgs(rest, QStringLiteral("rjufme0123456789"), QStringLiteral("px"));
  if (!parsed || parsed->operands.isEmpty() || badAes || (ae1 && !aes)) {
    printError(
        QStringLiteral("usage: tovrik-cli a ARCHIVE [-r] [-j] [-0..-9] [-u] [-f] [-m] "
                       "[-e [--aes[=128|192|256]] [--ae1] -p PASSWORD] [-x PATTERN]... FILES..."));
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
  e.AesKeyBits = aesBits;
  e.AesVendorVersion = ae1 ? 1 : 2;
  e.AddOptions = o;
  for (char level = '0'; level <= '9'; ++level)
    if (a.has(level)) e.AddCompLevel = level - '0';
  e.FSpecArgs = a.operands;
  e.FSpecArgsExcl = a.all('x');
  e.Add();
  Out out;
  out << QStringLiteral("%1 file(s) added\n").arg(e.SuccessCount());
  return run.exitStatus();
}

}  // namespace cli
