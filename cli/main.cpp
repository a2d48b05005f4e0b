// tovrik-cli: lists, and in time adds, extracts, tests and deletes, ZIP
// archives through the same engine component as the desktop program.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "Commands.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const QStringList& args);
};

constexpr Command kCommands[] = {
    {"l", "l [--tsv] ARCHIVE      list the members of a ZIP archive", cli::listCommand},
};

void usage() {
  std::fprintf(stderr, "usage: tovrik-cli COMMAND [OPTIONS] ARCHIVE\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tovrik-cli"));
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  if (args.isEmpty()) {
    usage();
    return cli::ExitError;
  }
  const QString name = args.takeFirst();
  for (const Command& c : kCommands)
    if (name == QLatin1String(c.name)) return c.run(args);
  usage();
  return cli::ExitError;
}
