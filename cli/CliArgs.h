#pragma once
// Info-ZIP style arguments: options may come before or after the archive
// name; boolean letters may be grouped ("-rj", "-9"); an option that takes
// a value ("-p", "-x", "-d") takes the next argument; "--" ends the options.
//
// The password never needs to be on the command line, where every user can
// read it: "-p" with no value (last, or before another option) asks for it
// on the terminal with echo off, and "--password-fd N" reads one line from
// file descriptor N. Either way it becomes the value of "-p".
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

namespace cli {

struct ParsedArgs {
  QString archive;
  QStringList operands;                 // after the archive name
  std::set<QChar> flags;                // boolean letters seen
  std::map<QChar, QStringList> values;  // every value of each valued option
  bool has(char c) const { return flags.count(QChar::fromLatin1(c)) != 0; }
  QStringList all(char c) const;
  QString last(char c) const;
};

// One line from a file descriptor, without its line end; empty on failure.
std::optional<QString> readPasswordLine(int fd);

// Empty on a bad argument (unknown letter, missing value, no archive) or
// when a password to be read could not be read (a message is printed).
std::optional<ParsedArgs> parseArgs(const QStringList& args, const QString& booleanLetters,
                                    const QString& valuedLetters);

// The code page of names without the UTF-8 flag, from "-O CP" as in unzip:
// "auto" (guess it) when the option is absent, the code page otherwise; empty
// after a message when iconv does not know it.
std::optional<QString> nameEncodingOption(const ParsedArgs& args);

}  // namespace cli
