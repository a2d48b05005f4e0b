/*
 * Decides how to start an extracted file by its content and name. Files starting with ELF or "#!"
 * get owner read and execute rights and run directly. ".sh" files, when shScripts is set, run
 * through /bin/sh. Everything else goes to the desktop opener.
 */
#include "MemberLaunch.h"

#include <QFile>
#include <QFileInfo>

#include "Processes.h"
#include "Shell.h"

bool IsProgramFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(4);
  // The literal is split because "\x7fELF" would read the E as a further hex digit.
  return head.startsWith(
             "\x7f"
             "ELF") ||
         head.startsWith("#!");
}

LaunchResult LaunchMember(const QString& path, bool shScripts) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  if (shScripts && info.suffix().compare(QStringLiteral("sh"), Qt::CaseInsensitive) == 0) {
    const tovrik::ProgramRun r = tovrik::runProgram(QStringLiteral("/bin/sh"), {info.absoluteFilePath()}, folder, true);
    return r.started ? LaunchResult::Ran : LaunchResult::NotStarted;
  }
  if (IsProgramFile(path)) {
    // Executable rights are added on top of the existing ones, so extracted programs run even if
    // the archive stored no execute bit.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ReadOwner);
    const tovrik::ProgramRun r = tovrik::runProgram(info.absoluteFilePath(), {}, folder, true);
    return r.started ? LaunchResult::Ran : LaunchResult::NotStarted;
  }
  tovrik::shellOpenTarget(info.absoluteFilePath());
  return LaunchResult::HandedToDesktop;
}

QString NotStartedText(const QString& program) { return QStringLiteral("Couldn't start ") + program; }
