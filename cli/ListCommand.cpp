// tovrik-cli l [--tsv] [password option] ARCHIVE: prints the central directory
// of a ZIP archive, or the entries of a RAR archive.
#include <QFileInfo>
#include <cstdio>

#include "CliArgs.h"
#include "CliOutput.h"
#include "Commands.h"
#include "DosTime.h"
#include "RarRun.h"
#include "ZipEng.h"
#include "ZipEngMsg.h"

namespace cli {
namespace {

// Prints a header row, then one tab-separated row per entry. The name goes through tsvField. The
// other fields are formatted into the buffer, with n tracking the bytes written so far; hex8 and
// dosTimeText return the number of characters they add.
void printTsv(const std::vector<ZipDirEntry>& entries) {
  Out out;
  out << "Name\tSize\tPacked\tCRC32\tMethod\tModified\tEncrypted\n";
  char line[128];
  for (const ZipDirEntry& e : entries) {
    out << tsvField(e.Name);
    int n = std::snprintf(line, sizeof line, "\t%llu\t%llu\t", static_cast<unsigned long long>(e.UnpackedSize),
                          static_cast<unsigned long long>(e.PackedSize));
    n += int(hex8(e.Crc, line + n));
    n += std::snprintf(line + n, sizeof line - size_t(n), "\t%u\t", unsigned(e.Method));
    n += int(dosTimeText(e.DosDateTime, line + n));
    n += std::snprintf(line + n, sizeof line - size_t(n), "\t%c\n", e.IsEncrypted ? '1' : '0');
    // Exactly n bytes are appended, so the buffer's terminating NUL never reaches the output.
    out.append(line, size_t(n));
  }
}

// QString::arg with a positive width pads on the left with spaces. For example, 42 at width 10
// becomes eight spaces followed by "42".
QString rightAligned(uint64_t v, int width) { return QStringLiteral("%1").arg(v, width); }

QString ratioText(uint64_t packed, uint64_t size) {
  // The packed size as a whole percentage of the unpacked size, rounded down. The 128-bit product
  // keeps packed*100 from overflowing for sizes near 2^64. For example, packed 300 and size 1000
  // gives " 30%", packed 1100 and size 1000 gives "110%", and either value at zero gives "   0%".
  const uint64_t r = (packed == 0 || size == 0) ? 0 : uint64_t((unsigned __int128)packed * 100 / size);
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
  // The archive comment line appears only when the comment is non-empty, and its text passes
  // through terminalText first.
  if (!engine.ArchiveComment().isEmpty()) out << "Comment: " << terminalText(engine.ArchiveComment()) << '\n';
}

}  // namespace

int listCommand(const QStringList& args) {
  const QString usage = QStringLiteral("usage: tovrik-cli l [--tsv] [-p [PASSWORD] | --password-fd N] [-O CP] ARCHIVE");
  // --tsv is the one long switch; the rest (the archive and the password
  // options) parse as for the other commands.
  QStringList rest = args;
  // removeAll drops every "--tsv", wherever it appears and however often, before the rest is
  // parsed.
  const bool tsv = rest.removeAll(QStringLiteral("--tsv")) > 0;
  const auto parsed = parseArgs(rest, QString(), QStringLiteral("pO"));
  if (!parsed || !parsed->operands.isEmpty()) {
    printError(usage);
    return ExitError;
  }
  const QString archive = parsed->archive;
  const QString password = parsed->last('p');
  // RAR is detected before the existence check below, and rarList makes its own check.
  if (isRarArchive(archive)) return rarList(archive, tsv, password);
  // The engine lists a missing file as an empty directory without a word;
  // here that is an error.
  const QFileInfo info(archive);
  // A folder given as the archive is rejected along with a missing path.
  if (!info.exists() || info.isDir()) {
    printError(zipmsg::text(zipmsg::InputMissing));
    return ExitError;
  }

  const std::optional<QString> encoding = nameEncodingOption(*parsed);
  if (!encoding) return ExitError;
  TZipEngine engine;
  engine.Unattended = true;
  engine.NameEncoding = *encoding;
  // Engine messages are printed but do not change the exit status. Only an empty ZipFileName after
  // setZipFileName counts as an error.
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
