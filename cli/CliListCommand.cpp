// tovrik-cli l [--tsv] [password option] ARCHIVE: prints the central directory
// of a ZIP archive, or the entries of a RAR archive.
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <string>

#include "CliArgs.h"
#include "CliOutput.h"
#include "CliCommands.h"
#include "ZipDateTime.h"
#include "RarRun.h"
#include "ZipEngine.h"
#include "ZipEngineMessages.h"

namespace cli {
namespace {

char* putUnsigned(char* p, uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

char* putTwo(char* p, int v) {
  *p++ = char('0' + v / 10 % 10);
  *p++ = char('0' + v % 10);
  return p;
}

// v right-aligned in width characters, as QString::arg(v, width) writes it.
char* putRight(char* p, uint64_t v, int width) {
  char digits[24];
  const int n = int(putUnsigned(digits, v) - digits);
  for (int i = n; i < width; ++i) *p++ = ' ';
  std::memcpy(p, digits, size_t(n));
  return p + n;
}

// A name of printable ASCII without a backslash is its own field: true and
// its bytes in out. Any other goes through tsvField.
bool plainName(const QString& name, std::string& out) {
  out.clear();
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u >= 0x7F || u == u'\\') return false;
    out.push_back(char(u));
  }
  return true;
}

// The Modified field as dosTimeText writes it. The dates are checked and
// written once per distinct date word.
class DosTimeWriter {
 public:
  char* put(char* p, uint32_t dos) {
    const uint32_t word = dos >> 16;
    if (word != lastDate_) {
      lastDate_ = word;
      const auto d = decodeDosDateTime(word << 16);  // midnight: only the date can fail
      dateOk_ = d.has_value();
      if (d) {
        char* q = putTwo(putTwo(date_, d->year / 100), d->year % 100);
        *q++ = '-';
        q = putTwo(q, d->month);
        *q++ = '-';
        putTwo(q, d->day);
      }
    }
    const int hour = int(dos >> 11 & 0x1F), minute = int(dos >> 5 & 0x3F), second = int(dos & 0x1F) * 2;
    if (!dateOk_ || hour > 23 || minute > 59 || second > 59) {
      std::memcpy(p, "Unknown", 7);
      return p + 7;
    }
    std::memcpy(p, date_, 10);
    p += 10;
    *p++ = ' ';
    p = putTwo(p, hour);
    *p++ = ':';
    p = putTwo(p, minute);
    *p++ = ':';
    return putTwo(p, second);
  }

 private:
  uint32_t lastDate_ = 0xFFFFFFFF;
  bool dateOk_ = false;
  char date_[10] = {};
};

void printTsv(const std::vector<ZipDirEntry>& entries) {
  Out out;
  out << "Name\tSize\tPacked\tCRC32\tMethod\tModified\tEncrypted\n";
  char line[128];
  std::string name;
  DosTimeWriter times;
  for (const ZipDirEntry& e : entries) {
    if (plainName(e.Name, name)) out.append(name.data(), name.size());
    else out << tsvField(e.Name);
    char* p = line;
    *p++ = '\t';
    p = putUnsigned(p, e.UnpackedSize);
    *p++ = '\t';
    p = putUnsigned(p, e.PackedSize);
    *p++ = '\t';
    p += hex8(e.Crc, p);
    *p++ = '\t';
    p = putUnsigned(p, e.Method);
    *p++ = '\t';
    p = times.put(p, e.DosDateTime);
    *p++ = '\t';
    *p++ = e.IsEncrypted ? '1' : '0';
    *p++ = '\n';
    out.append(line, size_t(p - line));
  }
}

QString rightAligned(uint64_t v, int width) { return QStringLiteral("%1").arg(v, width); }

QString ratioText(uint64_t packed, uint64_t size) {
  const uint64_t r = (packed == 0 || size == 0) ? 0 : uint64_t((unsigned __int128)packed * 100 / size);
  return QStringLiteral("%1%").arg(r, 4);
}

void printTable(const TZipEngine& engine) {
  Out out;
  out << "Archive: " << engine.ZipFileName() << '\n';
  out << "      Size     Packed Ratio Modified            CRC-32   M E Name\n";
  out << "---------- ---------- ----- ------------------- -------- - - ----\n";
  uint64_t size = 0, packed = 0;
  char line[128];
  std::string name;
  DosTimeWriter times;
  for (const ZipDirEntry& e : engine.DirEntries()) {
    size += e.UnpackedSize;
    packed += e.PackedSize;
    // The same columns as rightAligned, ratioText and a 19-wide date, written
    // straight into the line.
    char* p = putRight(line, e.UnpackedSize, 10);
    *p++ = ' ';
    p = putRight(p, e.PackedSize, 10);
    *p++ = ' ';
    p = putRight(p, e.PackedSize == 0 || e.UnpackedSize == 0 ? 0 : uint64_t(e.PackedSize) * 100 / e.UnpackedSize, 4);
    *p++ = '%';
    *p++ = ' ';
    char* date = p;
    p = times.put(p, e.DosDateTime);
    while (p - date < 19) *p++ = ' ';
    *p++ = ' ';
    p += hex8(e.Crc, p);
    *p++ = ' ';
    *p++ = e.Method == 0 ? 'S' : e.Method == 8 ? 'D' : '?';
    *p++ = ' ';
    *p++ = e.IsEncrypted ? '*' : ' ';
    *p++ = ' ';
    out.append(line, size_t(p - line));
    if (plainName(e.Name, name)) out.append(name.data(), name.size());
    else out << tsvField(e.Name);
    out << '\n';
  }
  out << "---------- ---------- -----                                  ----\n";
  const auto count = uint64_t(engine.DirEntries().size());
  out << rightAligned(size, 10) << ' ' << rightAligned(packed, 10) << ' ' << ratioText(packed, size)
      << QString(36, QLatin1Char(' ')) << count << (count == 1 ? " entry\n" : " entries\n");
  if (!engine.ArchiveComment().isEmpty()) out << "Comment: " << terminalText(engine.ArchiveComment()) << '\n';
}

}  // namespace

int listCommand(const QStringList& args) {
  const QString usage = QStringLiteral("usage: tovrik-cli l [--tsv] [-p [PASSWORD] | --password-fd N] [-O CP] ARCHIVE");
  // --tsv is the one long switch; the rest (the archive and the password
  // options) parse as for the other commands.
  QStringList rest = args;
  const bool tsv = rest.removeAll(QStringLiteral("--tsv")) > 0;
  const auto parsed = parseArgs(rest, QString(), QStringLiteral("pO"));
  if (!parsed || !parsed->operands.isEmpty()) {
    printError(usage);
    return ExitError;
  }
  const QString archive = parsed->archive;
  const QString password = parsed->last('p');
  if (isRarArchive(archive)) return rarList(archive, tsv, password);
  // The engine lists a missing file as an empty directory without a word;
  // here that is an error.
  const QFileInfo info(archive);
  if (!info.exists() || info.isDir()) {
    printError(zipmsg::text(zipmsg::InputMissing));
    return ExitError;
  }

  const std::optional<QString> encoding = nameEncodingOption(*parsed);
  if (!encoding) return ExitError;
  TZipEngine engine;
  engine.Unattended = true;
  engine.NameEncoding = *encoding;
  engine.OnMessage = [](TZipEngine*, int, const QString& text) { printError(text); };
  engine.setZipFileName(info.absoluteFilePath());
  if (engine.ZipFileName().isEmpty()) return ExitError;

  if (tsv) printTsv(engine.DirEntries());
  else printTable(engine);
  return ExitOk;
}

}  // namespace cli
