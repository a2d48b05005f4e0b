/*
 * Turns one command's argument list into a ParsedArgs. parseArgs walks the arguments once and
 * sorts them into positional words, grouped boolean letters and valued options. A password comes
 * from a file descriptor right away, or from the terminal for a bare -p once the walk is done.
 * readPasswordLine serves both password paths. nameEncodingOption checks a -O code page with iconv
 * before a command uses it.
 */
#include "CliArgs.h"

#include <iconv.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "CliOutput.h"

namespace cli {

namespace {

// A line longer than this gives no password at all rather than a cut-off one.
constexpr size_t kMaxLine = 4096;

// Asks on the controlling terminal with echo off; a password to encrypt
// with is asked twice, as a typing error would lock the archive.
std::optional<QString> askOnTerminal(bool twice) {
  // The terminal is opened directly, so a password can be asked for even when standard input is
  // redirected.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    printError(QStringLiteral("No terminal to ask for the password on; give it with --password-fd N"));
    return std::nullopt;
  }
  termios saved{};
  // If the settings cannot be read, the prompt still goes ahead, with echo left on.
  const bool canHide = ::tcgetattr(tty, &saved) == 0;
  if (canHide) {
    termios quiet = saved;
    // ECHONL is cleared too, so the Enter key echoes nothing; ask writes its own line feed after
    // each read.
    quiet.c_lflag &= tcflag_t(~(ECHO | ECHONL));
    quiet.c_lflag |= ICANON;
    ::tcsetattr(tty, TCSANOW, &quiet);
  }
  auto ask = [tty](const char* prompt) {
    (void)!::write(tty, prompt, std::strlen(prompt));
    std::optional<QString> line = readPasswordLine(tty);
    (void)!::write(tty, "\n", 1);
    return line;
  };
  std::optional<QString> line = ask("Password: ");
  // The second prompt comes only after a successful first read; otherwise again is line itself, so
  // the comparison below passes.
  std::optional<QString> again = line && twice ? ask("Password again: ") : line;
  // The saved settings are restored before any error return, so the terminal never stays silent.
  if (canHide) ::tcsetattr(tty, TCSANOW, &saved);
  ::close(tty);
  if (!line || !again) {
    printError(QStringLiteral("No password read from the terminal"));
    return std::nullopt;
  }
  if (*line != *again) {
    printError(QStringLiteral("The passwords do not match"));
    return std::nullopt;
  }
  return line;
}

// A lone "-" is not an option, so "-p -" takes "-" as the password.
bool isOption(const QString& a) { return a.size() > 1 && a.startsWith(u'-'); }

}  // namespace

// Reads one byte at a time, so nothing after the line feed is taken from the descriptor. A bare
// line feed gives an empty password, not nullopt; end of input with some bytes read gives those
// bytes.
std::optional<QString> readPasswordLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    // Example: 4097 bytes with no line feed give nullopt.
    if (line.size() >= kMaxLine) return std::nullopt;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return QString::fromStdString(line);
}

QStringList ParsedArgs::all(char c) const {
  const auto it = values.find(QChar::fromLatin1(c));
  return it == values.end() ? QStringList() : it->second;
}

QString ParsedArgs::last(char c) const {
  const QStringList v = all(c);
  return v.isEmpty() ? QString() : v.last();
}

std::optional<QString> nameEncodingOption(const ParsedArgs& args) {
  const QString cp = args.last('O').trimmed();
  if (cp.isEmpty() || cp.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) return QStringLiteral("auto");
  // The descriptor only tests that iconv knows the name; the name is returned upper-cased.
  iconv_t cd = iconv_open("UTF-8", cp.toLatin1().constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    printError(QStringLiteral("Unknown code page %1 (see iconv -l)").arg(cp));
    return std::nullopt;
  }
  iconv_close(cd);
  return cp.toUpper();
}

std::optional<ParsedArgs> parseArgs(const QStringList& args, const QString& booleanLetters,
                                    const QString& valuedLetters) {
  ParsedArgs out;
  bool optionsEnded = false;
  bool askPassword = false;
  QStringList positional;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (optionsEnded || a.size() < 2 || !a.startsWith(u'-')) {
      positional << a;
      continue;
    }
    if (a == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    // For commands without p, "--password-fd" falls through to the letter loop, which rejects '-'.
    if (a == QLatin1String("--password-fd") && valuedLetters.contains(u'p')) {
      bool ok = false;
      const int fd = i + 1 < args.size() ? args[i + 1].toInt(&ok) : -1;
      if (!ok || fd < 0) return std::nullopt;
      ++i;
      const std::optional<QString> line = readPasswordLine(fd);
      if (!line) {
        printError(QStringLiteral("No password read from file descriptor %1").arg(fd));
        return std::nullopt;
      }
      out.values[u'p'] << *line;
      continue;
    }
    // -p is bare when it is last or followed by an option-like word: "-p -e" asks, so a password
    // starting with '-' cannot follow -p.
    if (a == QLatin1String("-p") && valuedLetters.contains(u'p') && (i + 1 >= args.size() || isOption(args[i + 1]))) {
      askPassword = true;
      continue;
    }
    // A valued letter takes the next word even if it looks like an option: "-x -r" gives x the
    // value "-r".
    if (a.size() == 2 && valuedLetters.contains(a[1])) {
      if (i + 1 >= args.size()) return std::nullopt;
      out.values[a[1]] << args[++i];
      continue;
    }
    // "-rj" sets r and j; one unknown letter rejects the whole list.
    for (qsizetype k = 1; k < a.size(); ++k) {
      if (!booleanLetters.contains(a[k])) return std::nullopt;
      out.flags.insert(a[k]);
    }
  }
  if (positional.isEmpty() || positional.first().isEmpty()) return std::nullopt;
  if (askPassword) {
    // Asked only after the walk, so an -e anywhere on the line, before or after -p, makes it ask
    // twice.
    const std::optional<QString> password = askOnTerminal(out.has('e'));
    if (!password) return std::nullopt;
    out.values[u'p'] << *password;
  }
  out.archive = positional.takeFirst();
  out.operands = positional;
  return out;
}

}  // namespace cli
