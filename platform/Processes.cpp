/*
 * Starts outside programs in three ways: from a command line split into words, from a program with
 * ready arguments, or as decided from a file's name, first bytes and mode. Both runners either
 * start the program detached or wait without limit. While they wait, the child's output goes to
 * this process's own channels.
 */
#include "Processes.h"

#include <QProcess>
#include <sys/stat.h>

namespace tovrik {

QStringList splitCommandLine(const QString& commandLine) {
  QStringList words;
  QString word;
  bool inQuotes = false, haveWord = false;
  for (QChar c : commandLine) {
    // A quote also marks a word as present, so "" yields an empty word. ab"c d" yields the single
    // word abc d.
    if (c == '"') {
      inQuotes = !inQuotes;
      haveWord = true;
    } else if (c.isSpace() && !inQuotes) {
      if (haveWord) words << word;
      word.clear();
      haveWord = false;
    } else {
      word += c;
      haveWord = true;
    }
  }
  if (haveWord) words << word;
  return words;
}

bool startCommandLine(const QString& commandLine, bool wait) {
  QStringList words = splitCommandLine(commandLine);
  if (words.isEmpty()) return false;
  const QString program = words.takeFirst();
  if (!wait) return QProcess::startDetached(program, words);
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(program, words);
  // If the program cannot start there is nothing to wait for, so this returns false.
  if (!p.waitForStarted(-1)) return false;
  p.waitForFinished(-1);
  // A crash counts as failure even when the reported code is 0.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& workDir, bool wait) {
  ProgramRun r;
  if (program.isEmpty()) return r;
  if (!wait) {
    r.started = QProcess::startDetached(program, arguments, workDir);
    return r;
  }
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.start(program, arguments);
  if (!p.waitForStarted(-1)) return r;
  r.started = true;
  p.waitForFinished(-1);
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

RunAs HowToRun(const QString& fileName, const QByteArray& head, mode_t mode) {
  const bool script = head.startsWith("#!");
  // A ".sh" name decides alone: with a "#!" line the script runs as a program whatever its mode
  // bits.
  if (fileName.endsWith(QLatin1String(".sh"), Qt::CaseInsensitive)) return script ? RunAs::Program : RunAs::ShellScript;
  const bool executable = S_ISREG(mode) && (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  // The literal is split so that "E" is not read as part of the hex escape.
  if (executable && (script || head.startsWith("\x7f"
                                               "ELF")))
    return RunAs::Program;
  return RunAs::Document;
}

}  // namespace tovrik
