// tovrik-cli l [--tsv] ARCHIVE: prints the central directory.
#include <QFileInfo>
#include <cstdio>

#include "CliOutput.h"
#include "Commands.h"
#include "DosTime.h"
#include "RarRun.h"
#include "ZipEng.h"
#include "ZipEngMsg.h"

namespace cli {
namespace {

void printTsv(const std::vector<ZipDirEntry>& entries) {
  Out out;
  out << "Name\tSize\tPacked\tCRC32\tMethod\tModified\tEncrypted\n";
  char line[128];
  for (const ZipDirEntry& e : entries) {
    out << tsvField(e.Name);
    int n = std::snprintf(line, sizeof line, "\t%u\t%u\t", unsigned(e.UnpackedSize), unsigned(e.PackedSize));
    n += int(hex8(e.Crc, line + n));
    n += std::snprintf(line + n, sizeof line - size_t(n), "\t%u\t", unsigned(e.Method));
    n += int(dosTimeText(e.DosDateTime, line + n));
    n += std::snprintf(line + n, sizeof line - size_t(n), "\t%c\n", e.IsEncrypted ? '1' : '0');
    out.append(line, size_t(n));
  }
}

QString rightAligned(uint64_t v, int width) { return QStringLiteral("%1").arg(v, width); }

QString ratioText(uint64_t packed, uint64_t size) {
  const uint64_t r = (packed == 0 || size == 0) ? 0 : packed * 100 / size;
  return QStringLiteral("%1%").arg(r, 4);
}

void printTable(const TZipEngine& engine) {
  Out out;
  out << "Archive: " << engine.ZipFileName() << '\n';
  out << "      Size     Packed Ratio Modified            CRC-32   M E Name\n";
  out << "---------- ---------- ----- ------------------- -------- - - ----\n";
  uint64_t size = 0, packed = 0;
  for (const ZipDirEntry& e : engine.DirEntries()) {
    size += e.UnpackedSize;
    packed += e.PackedSize;
    out << rightAligned(e.UnpackedSize, 10) << ' ' << rightAligned(e.PackedSize, 10) << ' '
        << ratioText(e.PackedSize, e.UnpackedSize) << ' '
        << dosDateTimeIsoText(e.DosDateTime).leftJustified(19) << ' ' << hex8(e.Crc) << ' '
        << (e.Method == 0 ? "S" : e.Method == 8 ? "D" : "?") << ' ' << (e.IsEncrypted ? "*" : " ")
        << ' ' << tsvField(e.Name) << '\n';
  }
  out << "---------- ---------- -----                                  ----\n";
  const auto count = uint64_t(engine.DirEntries().size());
  out << rightAligned(size, 10) << ' ' << rightAligned(packed, 10) << ' ' << ratioText(packed, size)
      << QString(36, QLatin1Char(' ')) << count << (count == 1 ? " entry\n" : " entries\n");
  if (!engine.ArchiveComment().isEmpty()) out << "Comment: " << engine.ArchiveComment() << '\n';
}

}  // namespace

int listCommand(const QStringList& args) {
  const QString usage = QStringLiteral("usage: tovrik-cli l [--tsv] [-p PASSWORD] ARCHIVE");
  bool tsv = false;
  QString archive, password;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--tsv") && !tsv) {
      tsv = true;
    } else if (a == QLatin1String("-p") && i + 1 < args.size()) {
      password = args[++i];
    } else if (archive.isEmpty() && !a.startsWith(QLatin1String("-"))) {
      archive = a;
    } else {
      printError(usage);
      return ExitError;
    }
  }
  if (archive.isEmpty()) {
    printError(usage);
    return ExitError;
  }
  if (isRarArchive(archive)) return rarList(archive, tsv, password);
  // The engine lists a missing file as an empty directory without a word;
  // here that is an error.
  const QFileInfo info(archive);
  if (!info.exists() || info.isDir()) {
    printError(zipmsg::text(zipmsg::InputMissing));
    return ExitError;
  }

  TZipEngine engine;
  engine.Unattended = true;
  engine.OnMessage = [](TZipEngine*, int, const QString& text) { printError(text); };
  engine.setZipFileName(info.absoluteFilePath());
  if (engine.ZipFileName().isEmpty()) return ExitError;

  if (tsv)
    printTsv(engine.DirEntries());
  else
    printTable(engine);
  return ExitOk;
}

}  // namespace cli
