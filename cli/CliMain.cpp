// tovrik-cli: lists, adds, extracts, tests and deletes members of ZIP
// archives through the same engine component as the desktop program, and
// lists, extracts and tests RAR archives through its RAR component.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "CliCommands.h"

namespace {

// name is matched exactly against the first argument, usage is one entry of the usage listing, and
// run gets the arguments after the name.
struct Command {
  const char* name;
  const char* usage;
  int (*run)(const QStringList& args);
};

// The usage listing follows this order. The indented second lines line up the descriptions under
// the commands.
constexpr Command kCommands[] = {
    {"l",
     "l [--tsv] [-p [PASSWORD] | --password-fd N] [-O CP] ARCHIVE\n"
     "                        list the members of a ZIP or RAR archive",
     cli::listCommand},
    {"a",
     "a ARCHIVE [-r] [-j] [-0..-9] [-u] [-f] [-m] [-e [--aes[=128|192|256]] [--ae1] [-p [PASSWORD] | --password-fd N]] [-x PATTERN]... FILES...\n"
     "                        add files (update, freshen, move, encrypt)",
     cli::addCommand},
    {"x",
     "x ARCHIVE [-d DIR] [-o] [-j] [-p [PASSWORD] | --password-fd N] [-O CP] [SPECS...]\n"
     "                        extract members (all when no SPECS)",
     cli::extractCommand},
    {"t",
     "t ARCHIVE [-p [PASSWORD] | --password-fd N]\n"
     "                        test every member",
     cli::testCommand},
    {"d", "d ARCHIVE SPECS...     delete members", cli::deleteCommand},
    {"sfx",
     "sfx ARCHIVE.zip [--caption T] [--dir D] [--command C] [--message M] [--overwrite ask|always|never]\n"
     "                        make a self-extracting ARCHIVE.exe",
     cli::sfxCommand},
    {"unsfx", "unsfx ARCHIVE.exe      turn a self-extracting archive back into ARCHIVE.zip", cli::unsfxCommand},
    {"span",
     "span ARCHIVE TARGET --size BYTES [--keep-free BYTES] [-o]\n"
     "                        write ARCHIVE as volumes TARGET001.zip, TARGET002.zip, ...",
     cli::spanCommand},
    {"join", "join LASTVOLUME OUT   join a multi-volume set, named by its last volume, into OUT", cli::joinCommand},
};

// Written to stderr, one entry per command, each with its continuation line.
void usage() {
  std::fprintf(stderr, "usage: tovrik-cli COMMAND [OPTIONS] ARCHIVE\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tovrik-cli"));
  // arguments() needs the QCoreApplication built above.
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  if (args.isEmpty()) {
    usage();
    return cli::ExitError;
  }
  // The handler sees only what follows the name: "tovrik-cli x a.zip -d out" calls extractCommand
  // with a.zip, -d, out.
  const QString name = args.takeFirst();
  for (const Command& c : kCommands)
    if (name == QLatin1String(c.name)) return c.run(args);
  // An unknown command gives the usage text and ExitError, the same as no command at all.
  usage();
  return cli::ExitError;
}
