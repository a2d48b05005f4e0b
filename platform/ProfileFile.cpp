#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include "AtomicFile.h"

namespace tovrik {

namespace {
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

ProfileFile::ProfileFile(QString path) : path_(std::move(path)) { reload(); }

bool ProfileFile::exists() const { return QFileInfo::exists(path_); }

void ProfileFile::reload() {
  sections_.clear();
  sections_.push_back(Section{});  // lines before the first section header
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    QString line = QString::fromUtf8(lines[i]);
    if (line.endsWith('\r')) line.chop(1);
    if (i == lines.size() - 1 && line.isEmpty()) break;  // final newline
    const QString t = line.trimmed();
    if (t.startsWith('[') && t.endsWith(']')) {
      sections_.push_back(Section{t.mid(1, t.size() - 2).trimmed(), {}});
      continue;
    }
    Line l;
    const int eq = line.indexOf('=');
    if (eq > 0 && !t.startsWith(';')) {
      l.key = line.left(eq).trimmed();
      l.value = line.mid(eq + 1).left(kMaxValueLength);
    } else {
      l.raw = line;
    }
    sections_.back().lines.push_back(l);
  }
}

ProfileFile::Section* ProfileFile::findSection(const QString& name) {
  for (Section& s : sections_)
    if (!s.name.isEmpty() && sameName(s.name, name)) return &s;
  return nullptr;
}

const ProfileFile::Section* ProfileFile::findSection(const QString& name) const {
  return const_cast<ProfileFile*>(this)->findSection(name);
}

QString ProfileFile::readString(const QString& section, const QString& key, const QString& def) const {
  if (const Section* s = findSection(section))
    for (const Line& l : s->lines)
      if (!l.key.isEmpty() && sameName(l.key, key)) return l.value;
  return def;
}

bool ProfileFile::hasKey(const QString& section, const QString& key) const {
  if (const Section* s = findSection(section))
    for (const Line& l : s->lines)
      if (!l.key.isEmpty() && sameName(l.key, key)) return true;
  return false;
}

QStringList ProfileFile::readSection(const QString& section) const {
  QStringList out;
  if (const Section* s = findSection(section))
    for (const Line& l : s->lines)
      if (!l.key.isEmpty()) out << l.key + '=' + l.value;
  return out;
}

QStringList ProfileFile::sections() const {
  QStringList out;
  for (const Section& s : sections_)
    if (!s.name.isEmpty()) out << s.name;
  return out;
}

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
  Section* s = findSection(section);
  if (!s) {
    sections_.push_back(Section{section, {}});
    s = &sections_.back();
  }
  const QString v = value.left(kMaxValueLength);
  bool found = false;
  for (Line& l : s->lines)
    if (!l.key.isEmpty() && sameName(l.key, key)) {
      l.value = v;
      found = true;
      break;
    }
  if (!found) {
    // New keys go after the section's last key, before trailing blank lines.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() && std::prev(pos)->raw.trimmed().isEmpty()) --pos;
    s->lines.insert(pos, Line{key, v, {}});
  }
  return batch_ > 0 ? true : save();
}

bool ProfileFile::eraseSection(const QString& section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (!it->name.isEmpty() && sameName(it->name, section)) {
      sections_.erase(it);
      return batch_ > 0 ? true : save();
    }
  return true;
}

void ProfileFile::beginBatch() { ++batch_; }

bool ProfileFile::commit() {
  if (batch_ > 0) --batch_;
  return batch_ > 0 ? true : save();
}

bool ProfileFile::save() {
  QByteArray out;
  for (const Section& s : sections_) {
    if (!s.name.isEmpty()) out += '[' + s.name.toUtf8() + "]\n";
    for (const Line& l : s.lines) out += (l.key.isEmpty() ? l.raw : l.key + '=' + l.value).toUtf8() + '\n';
  }
  // Written as an unnamed file beside the target and renamed over it only
  // when everything is on the disk: a crash or a full disk leaves the old
  // file and no temporary one. A settings file that is a symbolic link (kept
  // with the user's dotfiles) is written through to the file it names, in
  // that file's folder, and the link stays; a link to a folder or a loop of
  // links is not written at all.
  const QString file = AtomicFile::resolveLinks(path_);
  if (file.isEmpty() || !AtomicFile::replaceContent(file, out)) {
    error_ = QStringLiteral("Unable to write to %1").arg(path_);
    reload();  // the file on disk is unchanged: keep memory in step with it
    return false;
  }
  error_.clear();
  return true;
}

}  // namespace tovrik
