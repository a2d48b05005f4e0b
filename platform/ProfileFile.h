#pragma once
// An INI file: sections and keys matched without regard to case, the file's
// order kept, and every write replacing the file atomically.
#include <QString>
#include <QStringList>
#include <vector>

namespace tovrik {

class ProfileFile {
 public:
  explicit ProfileFile(QString path);

  const QString& path() const { return path_; }

  // Re-reads the file; a missing or unreadable file is an empty profile.
  void reload();
  bool exists() const;

  QString readString(const QString& section, const QString& key, const QString& def) const;
  bool hasKey(const QString& section, const QString& key) const;
  // The section's lines as "key=value", in file order; empty when absent.
  QStringList readSection(const QString& section) const;
  QStringList sections() const;

  // Sets a key (appending the section or key where missing) and rewrites the
  // file. On failure returns false, leaves the file as it was and sets
  // errorString() to a text naming the path.
  bool writeString(const QString& section, const QString& key, const QString& value);
  // Removes a whole section and rewrites the file.
  bool eraseSection(const QString& section);
  // Several changes, one write: begin/commit brackets writes; commit writes.
  void beginBatch();
  bool commit();

  const QString& errorString() const { return error_; }

  // Values are limited as the classic INI services limit them.
  static constexpr int kMaxValueLength = 2047;

 private:
  struct Line {
    QString key;  // empty for comments and blank lines
    QString value;
    QString raw;  // the line as read, for comments
  };
  struct Section {
    QString name;  // empty for lines before the first section
    std::vector<Line> lines;
  };

  Section* findSection(const QString& name);
  const Section* findSection(const QString& name) const;
  bool save();

  QString path_;
  std::vector<Section> sections_;
  QString error_;
  int batch_ = 0;
};

}  // namespace tovrik
