/*
 * Keeps the recipient history as a UTF-8 text file with one "<name>address" entry per line, newest
 * first. ReadAddressBook loads the lines. RecordAddress rewrites the whole file through AtomicFile
 * with a new entry on top. SplitAddressEntry turns a line back into a name and an address for the
 * address book window.
 */
#include "AddressBook.h"

#include <QFile>

#include "AtomicFile.h"
#include "Utils.h"

QString AddressBookPath() { return UserFolder() + QStringLiteral("EMHIST.TXT"); }

QStringList ReadAddressBook() {
  QStringList lines;
  QFile f(AddressBookPath());
  if (!f.open(QIODevice::ReadOnly)) return lines;
  // Both LF and CRLF endings are accepted, and blank lines are dropped, so a file edited by hand
  // still reads cleanly.
  for (QByteArray line : f.readAll().split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (!line.isEmpty()) lines << QString::fromUtf8(line);
  }
  return lines;
}

QString AddressEntry(const QString& name, const QString& address) {
  return QLatin1Char('<') + name + QLatin1Char('>') + address;
}

bool RecordAddress(const QString& entry, QString* error) {
  QStringList lines = ReadAddressBook();
  bool known = false;
  for (const QString& l : lines)
    if (l.compare(entry, Qt::CaseInsensitive) == 0) known = true;
  // An entry that is already known keeps its place rather than moving to the top, but the file is
  // still rewritten and trimmed.
  if (!known) lines.prepend(entry);
  // The oldest entries make room; the rest of the book stays.
  while (lines.size() > kAddressBookMax) lines.removeLast();
  QByteArray data;
  for (const QString& l : lines) data += l.toUtf8() + "\r\n";
  AtomicFile out(AddressBookPath());
  QString why;
  if (out.open(&why) && out.write(data.constData(), static_cast<size_t>(data.size()), &why) &&
      out.commit(AtomicFile::defaultMode(), &why))
    return true;
  if (error) *error = QStringLiteral("Unable to write to ") + AddressBookPath() + QStringLiteral(": ") + why;
  return false;
}

void SplitAddressEntry(const QString& line, QString& name, QString& address) {
  const int gt = line.indexOf('>');
  if (gt < 0) {
    name = line;
    address = line;
    return;
  }
  name = line.left(gt);
  const int lt = name.indexOf('<');
  if (lt >= 0) name.remove(lt, 1);
  const int next = line.indexOf('>', gt + 1);
  address = next < 0 ? line.mid(gt + 1) : line.mid(gt + 1, next - gt - 1);
}
