#include "RarRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliArgs.h"
#include "CliOutput.h"
#include "CliCommands.h"
#include "ZipDateTime.h"
#include "RarArchive.h"

namespace cli {
namespace {

// RAR's stored method (0x30) prints as S, every compressing one as R.
const char* methodLetter(unsigned method) { return method == 0x30 ? "S" : "R"; }

QString rightAligned(uint64_t v, int width) { return QStringLiteral("%1").arg(v, width); }

QString ratioText(uint64_t packed, uint64_t size) {
  const uint64_t r = (packed == 0 || size == 0)
                         ? 0
                         : static_cast<uint64_t>(static_cast<unsigned __int128>(packed) * 100 / size);
  return QStringLiteral("%1%").arg(r, 4);
}

bool isFolder(const RARHeaderDataEx& h) { return (h.Flags & RHDF_DIRECTORY) != 0; }

// One unattended TRAR operation: errors on standard error (with the member's
// name when one is being processed), the password of -p for every request,
// and the exit status worked out from what happened.
class RarRun {
 public:
  RarRun(const QString& archive, const QString& password) {
    rar_.ArchiveName = QFileInfo(archive).absoluteFilePath();
    rar_.OnError = [this](TRAR*, int code) {
      // A member's failure is reported right after the member.
      printError(failed_.isEmpty() ? TRAR::ErrorText(code) : failed_ + QStringLiteral(": ") + TRAR::ErrorText(code));
      failed_.clear();
      if (code == TRAR::ErrLibraryMissing || !started_) fatal_ = true;
      else ++problems_;
    };
    rar_.OnReqPassword = [password](TRAR*, const RARHeaderDataEx&, QString& answer) { answer = password; };
    // Nobody is there to bring a missing volume: it is reported (once, a
    // run may list before it extracts) and the library stops looking for
    // it, so the entry that needs it fails.
    rar_.OnVolumeChange = [this](TRAR*, const QString& name, int mode) {
      if (mode != RAR_VOL_ASK) return 1;
      if (!missing_.contains(name)) printError(name + QStringLiteral(": volume not found"));
      missing_.insert(name);
      return 0;
    };
  }
  TRAR& rar() { return rar_; }
  // Marks the start and end of one member's processing.
  void begin(const RARHeaderDataEx&) {
    started_ = true;
    failed_.clear();
  }
  void end(const RARHeaderDataEx& h, bool ok) {
    if (!ok) failed_ = RarEntryName(h);
    if (ok && !isFolder(h)) ++done_;
  }
  void listed() { started_ = true; }
  void skipped() { ++problems_; }
  int done() const { return done_; }
  int exitStatus() const { return fatal_ ? ExitError : problems_ > 0 ? ExitPartial : ExitOk; }

 private:
  TRAR rar_{rarlib::appFolder()};
  QString failed_;         // the member that just failed
  QSet<QString> missing_;  // volumes reported missing
  bool started_ = false, fatal_ = false;
  int problems_ = 0, done_ = 0;
};

// Opens path for reading only when it is a regular file, without blocking
// on the way (a FIFO would hold open() until someone writes to it).
// -1 otherwise; errno is EINVAL for a file of another kind.
int openRegular(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int fl = -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (fl = ::fcntl(fd, F_GETFL)) < 0 ||
      ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool checkArchive(const QString& archive) {
  const QFileInfo info(archive);
  if (info.exists() && !info.isFile()) {
    printError(QStringLiteral("File open error: ") + archive + QStringLiteral(" is not a regular file"));
    return false;
  }
  if (info.exists()) return true;
  printError(QStringLiteral("File open error: ") + archive);
  return false;
}

// A member name against a name from the command line: the whole name
// ignoring case, or a pattern with * and ?.
bool nameMatches(const QString& pattern, const QString& name) {
  if (pattern.compare(name, Qt::CaseInsensitive) == 0) return true;
  if (!pattern.contains(u'*') && !pattern.contains(u'?')) return false;
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
  return re.match(name).hasMatch();
}

}  // namespace

bool isRarArchive(const QString& path) {
  const int fd = openRegular(path);
  if (fd >= 0) {
    char buf[8];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    const QByteArray head(buf, n > 0 ? qsizetype(n) : 0);
    if (head.startsWith(QByteArray("Rar!\x1a\x07\x00", 7)) || head.startsWith(QByteArray("Rar!\x1a\x07\x01\x00", 8)))
      return true;
  }
  return QFileInfo(path).suffix().compare(QLatin1String("rar"), Qt::CaseInsensitive) == 0;
}

int rarList(const QString& archive, bool tsv, const QString& password) {
  if (!checkArchive(archive)) return ExitError;
  RarRun run(archive, password);
  Out out;
  uint64_t size = 0, packed = 0, count = 0;
  QByteArray comment;
  run.rar().OnComment = [&](TRAR*, const TComment& c) {
    if (comment.isEmpty()) comment = c.CmtBuf;
  };
  if (tsv) out << "Name\tSize\tPacked\tCRC32\tMethod\tModified\tEncrypted\n";
  else {
    out << "Archive: " << run.rar().ArchiveName << '\n';
    out << "      Size     Packed Ratio Modified            CRC-32   M E Name\n";
    out << "---------- ---------- ----- ------------------- -------- - - ----\n";
  }
  char line[128];
  run.rar().OnListFile = [&](TRAR*, const RARHeaderDataEx& h) {
    run.listed();
    const uint64_t s = RarUnpSize(h), p = RarPackSize(h);
    const bool encrypted = (h.Flags & RHDF_ENCRYPTED) != 0;
    size += s;
    packed += p;
    ++count;
    if (tsv) {
      out << tsvField(RarEntryName(h));
      int n = std::snprintf(line, sizeof line, "\t%llu\t%llu\t", static_cast<unsigned long long>(s),
                            static_cast<unsigned long long>(p));
      n += int(hex8(h.FileCRC, line + n));
      n += std::snprintf(line + n, sizeof line - size_t(n), "\t%u\t", h.Method);
      n += int(dosTimeText(h.FileTime, line + n));
      n += std::snprintf(line + n, sizeof line - size_t(n), "\t%c\n", encrypted ? '1' : '0');
      out.append(line, size_t(n));
    } else {
      out << rightAligned(s, 10) << ' ' << rightAligned(p, 10) << ' ' << ratioText(p, s) << ' '
          << dosDateTimeIsoText(h.FileTime).leftJustified(19) << ' ' << hex8(h.FileCRC) << ' ' << methodLetter(h.Method)
          << ' ' << (encrypted ? "*" : " ") << ' ' << tsvField(RarEntryName(h)) << '\n';
    }
  };
  run.rar().List();
  if (!tsv) {
    out << "---------- ---------- -----                                  ----\n";
    out << rightAligned(size, 10) << ' ' << rightAligned(packed, 10) << ' ' << ratioText(packed, size)
        << QString(36, QLatin1Char(' ')) << count << (count == 1 ? " entry\n" : " entries\n");
    if (!comment.isEmpty()) out << "Comment: " << terminalText(QString::fromUtf8(comment)) << '\n';
  }
  return run.exitStatus();
}

int rarExtract(const ParsedArgs& a) {
  if (a.has('j')) {
    printError(QStringLiteral("-j is not supported for RAR archives: members keep their folders"));
    return ExitError;
  }
  if (!checkArchive(a.archive)) return ExitError;
  const QString dir = a.last('d');
  if (!dir.isEmpty() && !QDir().mkpath(dir)) {
    printError(QStringLiteral("Cannot create the folder %1").arg(dir));
    return ExitError;
  }
  const QString target = dir.isEmpty() ? QDir::currentPath() : QDir(dir).absolutePath();
  RarRun run(a.archive, a.last('p'));
  TRAR& rar = run.rar();

  // Without -o a file that exists already is left alone: the members are
  // chosen from a listing first.
  QStringList chosen;
  bool anySkipped = false;
  if (!a.operands.isEmpty() || !a.has('o')) {
    QStringList names;
    std::vector<bool> folders;
    rar.OnListFile = [&](TRAR*, const RARHeaderDataEx& h) {
      // A failure after an entry (a missing volume) fails entries, not the run.
      run.listed();
      names << RarEntryName(h);
      folders.push_back(isFolder(h));
    };
    rar.List();
    rar.OnListFile = nullptr;
    if (run.exitStatus() == ExitError) return ExitError;
    for (qsizetype i = 0; i < names.size(); ++i) {
      const QString& n = names[i];
      bool wanted = a.operands.isEmpty();
      for (const QString& pattern : a.operands) wanted = wanted || nameMatches(pattern, n);
      if (!wanted) continue;
      if (!a.has('o') && !folders[size_t(i)] && QFileInfo::exists(target + u'/' + n)) {
        printError(n + QStringLiteral(": exists, not replaced (use -o)"));
        run.skipped();
        anySkipped = true;
        continue;
      }
      chosen << n;
    }
    if (chosen.isEmpty()) {
      Out out;
      out << QStringLiteral("0 file(s) extracted\n");
      return anySkipped ? ExitPartial : (a.operands.isEmpty() ? ExitOk : ExitPartial);
    }
  }
  rar.setFilesToExtract(chosen);
  rar.TargetDir = target;
  rar.OnExtracting = [&](TRAR*, const RARHeaderDataEx& h) { run.begin(h); };
  rar.OnExtract = [&](TRAR*, const RARHeaderDataEx& h, bool ok) { run.end(h, ok); };
  rar.Extract();
  Out out;
  out << QStringLiteral("%1 file(s) extracted\n").arg(run.done());
  return run.exitStatus();
}

int rarTest(const QString& archive, const QString& password) {
  if (!checkArchive(archive)) return ExitError;
  RarRun run(archive, password);
  TRAR& rar = run.rar();
  rar.OnTesting = [&](TRAR*, const RARHeaderDataEx& h) { run.begin(h); };
  rar.OnTested = [&](TRAR*, const RARHeaderDataEx& h, bool ok) { run.end(h, ok); };
  rar.Test();
  Out out;
  out << QStringLiteral("%1 file(s) tested OK\n").arg(run.done());
  return run.exitStatus();
}

}  // namespace cli
