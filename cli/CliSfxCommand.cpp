// tovrik-cli sfx ARCHIVE.zip [--caption T] [--dir D] [--command C] [--message M]
//                            [--overwrite ask|always|never]
// tovrik-cli unsfx ARCHIVE.exe
// The engine's self-extracting conversions, with the stub tvrksx.bin found
// beside tovrik-cli. The converted file goes to the trash once the new one
// is complete.
#include "CliOutput.h"
#include "CliCommands.h"
#include "EngineLibrary.h"
#include "EngineRun.h"

namespace cli {
namespace {

// Printed for any parse failure. It lists only the sfx form, so a mistake in unsfx arguments never
// shows this text.
const QString kSfxUsage = QStringLiteral(
    "usage: tovrik-cli sfx ARCHIVE.zip [--caption TEXT] [--dir FOLDER] [--command PROGRAM|ARGS] [--message TEXT] "
    "[--overwrite ask|always|never]");

}  // namespace

int sfxCommand(const QStringList& args) {
  // These values stand when an option is not given: the caption "Self-extracting Archive", the
  // extraction folder "~/", and no command and no message.
  QString archive, caption = QStringLiteral("Self-extracting Archive"), dir = QStringLiteral("~/"), command, message;
  OvrOpts mode = OvrConfirm;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // A value option given as the last argument has no value, so it falls through to the usage
    // error. For example, "sfx a.zip --dir" fails instead of keeping the default folder.
    const bool hasValue = i + 1 < args.size();
    if (a == "--caption" && hasValue) caption = args[++i];
    else if (a == "--dir" && hasValue) dir = args[++i];
    else if (a == "--command" && hasValue) command = args[++i];
    else if (a == "--message" && hasValue) message = args[++i];
    else if (a == "--overwrite" && hasValue) {
      const QString m = args[++i];
      // Only the three words ask, always and never are accepted. Any other value, such as "yes",
      // ends the command with the usage text.
      if (m == "ask") mode = OvrConfirm;
      else if (m == "always") mode = OvrAlways;
      else if (m == "never") mode = OvrNever;
      else {
        printError(kSfxUsage);
        return ExitError;
      }
    } else if (!a.startsWith("--") && archive.isEmpty()) archive = a;
    else {
      // This branch is reached by an unknown switch, by a value option that is missing its value,
      // or by a second archive name once one is set.
      printError(kSfxUsage);
      return ExitError;
    }
  }
  // A run that gives only options names no archive, so nothing is converted.
  if (archive.isEmpty()) {
    printError(kSfxUsage);
    return ExitError;
  }
  // The password is empty, and the EngineRun constructor makes the archive path absolute.
  EngineRun run(archive, QString());
  TZipEngine& e = run.engine();
  // The stub name is appended to appFolder() with no separator added, so that folder text must
  // already end in one.
  e.SFXPath = enginelib::appFolder() + QStringLiteral("tvrksx.bin");
  e.SFXCaption = caption;
  e.SFXDefaultDir = dir;
  e.SFXCommandLine = command;
  e.SFXMessage = message;
  e.SFXOverWriteMode = mode;
  // The engine returns 0 on success. Any other code is shown in the message and gives ExitError.
  const int result = e.ZipToSFX();
  if (result != 0) {
    printError(QStringLiteral("Error while creating .EXE file (%1)").arg(result));
    return ExitError;
  }
  Out out;
  // The name is read from the engine after ZipToSFX rather than taken from the argument.
  out << QStringLiteral("Successfully built: %1\n").arg(e.ZipFileName());
  return ExitOk;
}

int unsfxCommand(const QStringList& args) {
  // Exactly one operand is required, and it must not look like a long option.
  if (args.size() != 1 || args.first().startsWith("--")) {
    printError(QStringLiteral("usage: tovrik-cli unsfx ARCHIVE.exe"));
    return ExitError;
  }
  EngineRun run(args.first(), QString());
  TZipEngine& e = run.engine();
  // The same convention as ZipToSFX applies: 0 means success and any other code is printed.
  const int result = e.SFXToZip();
  if (result != 0) {
    printError(QStringLiteral("Error while creating .ZIP file (%1)").arg(result));
    return ExitError;
  }
  Out out;
  out << QStringLiteral("Successfully built: %1\n").arg(e.ZipFileName());
  return ExitOk;
}

}  // namespace cli
