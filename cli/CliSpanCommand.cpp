// tovrik-cli span ARCHIVE TARGET --size BYTES [--keep-free BYTES] [-o]
// tovrik-cli join LASTVOLUME OUT
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "CliOutput.h"
#include "CliCommands.h"
#include "ZipEngine.h"
#include "ZipSpan.h"

namespace cli {
namespace {

// Messages of the component on standard error; any but a progress notice
// is an error.
void reportTo(TZipEngine& e, bool& failed) {
  // The lambda holds failed by reference. Both callers declare that bool in the same scope as the
  // engine, so it lives as long as the engine can report.
  e.Unattended = true;
  e.OnMessage = [&failed](TZipEngine*, int code, const QString& text) {
    // A code-0 message that starts with "Copying: " is progress and is dropped. Every other
    // message, including a code-0 one with different text, is printed and marks the run as failed.
    if (code == 0 && text.startsWith(QLatin1String("Copying: "))) return;
    printError(text);
    failed = true;
  };
}

// Accepts only a number of zero or more. Text such as "12k", "-1" or an empty string gives
// nullopt, and the caller turns that into the usage error.
std::optional<int64_t> byteCount(const QString& text) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  if (!ok || v < 0) return std::nullopt;
  return int64_t(v);
}

}  // namespace

int spanCommand(const QStringList& args) {
  const QString usageText = QStringLiteral(
      "usage: tovrik-cli span ARCHIVE TARGET --size BYTES [--keep-free BYTES] [-o]");
  QStringList names;
  int64_t size = 0, keepFree = 0;
  bool overwrite = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Without a following argument, "--size" skips this branch and the dash branch below rejects
    // it.
    if ((a == QLatin1String("--size") || a == QLatin1String("--keep-free")) && i + 1 < args.size()) {
      const auto v = byteCount(args[++i]);
      if (!v) {
        printError(usageText);
        return ExitError;
      }
      (a == QLatin1String("--size") ? size : keepFree) = *v;
    } else if (a == QLatin1String("-o")) {
      overwrite = true;
    } else if (a.startsWith(u'-') && a.size() > 1) {
      printError(usageText);
      return ExitError;
    } else {
      names << a;
    }
  }
  // --size is required. Both the default 0 and "--size 0" are rejected, and so are fewer or more
  // than two names.
  if (names.size() != 2 || size <= 0) {
    printError(usageText);
    return ExitError;
  }
  const QString source = QFileInfo(names[0]).absoluteFilePath();
  const QString target = QFileInfo(names[1]).absoluteFilePath();
  // Volume files of an earlier set are replaced only when asked to.
  for (int v = 1; QFileInfo::exists(zipspan::numberedName(target, v)); ++v) {
    // The scan stops at the first number with no file. With volumes 1, 2 and 4 present, -o removes
    // 1 and 2 and leaves 4 in place. Without -o, the first existing volume ends the command.
    if (!overwrite) {
      printError(QStringLiteral("%1 exists (use -o to replace the volumes of an earlier set)")
                     .arg(zipspan::numberedName(target, v)));
      return ExitError;
    }
    QFile::remove(zipspan::numberedName(target, v));
  }
  TZipEngine e;
  bool failed = false;
  reportTo(e, failed);
  e.MaxVolumeSize = size;
  e.KeepFreeOnDisk1 = keepFree;
  // The value is capped at the volume size. With --size 10000 it is 10000; with --size 1000000 it
  // is 65536.
  e.MinFreeVolumeSize = std::min<int64_t>(65536, size);
  e.AddOptions = AddOpts{AddDiskSpan};
  const int result = e.WriteSpan(source, target);
  // A run fails on a nonzero result or on any non-progress message. In the second case,
  // outcomeTexts is given -9 as the code.
  if (result != 0 || failed) {
    // What the failed run left: its volume files are removed again.
    for (const QString& text : zipspan::outcomeTexts(result == 0 ? -9 : result, e.SpanVolumes, e.SpanVolumesRemoved))
      printError(text);
    return ExitError;
  }
  Out out;
  // On success, each volume written is printed, one per line, in the order SpanVolumes holds them.
  for (const QString& volume : e.SpanVolumes) out << volume << '\n';
  return ExitOk;
}

int joinCommand(const QStringList& args) {
  if (args.size() != 2) {
    printError(QStringLiteral("usage: tovrik-cli join LASTVOLUME OUT"));
    return ExitError;
  }
  TZipEngine e;
  bool failed = false;
  reportTo(e, failed);
  e.HowToDelete = htdFinal;
  QString target = args[1];
  // A target ending in '/' is passed exactly as typed. Any other target is made absolute first.
  if (!target.endsWith(u'/')) target = QFileInfo(target).absoluteFilePath();
  const int result = e.ReadSpan(QFileInfo(args[0]).absoluteFilePath(), target);
  // Nothing more is printed on failure, because the messages have already gone out through
  // reportTo.
  if (result != 0 || failed) return ExitError;
  Out out;
  out << target << '\n';
  return ExitOk;
}

}  // namespace cli
