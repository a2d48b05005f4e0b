#pragma once
// A private scratch folder: made with mkdtemp (mode 0700) below a given
// folder and removed with everything in it when the owner goes away. A folder
// whose files were handed to another program can be kept until the program
// ends instead, because such a program may read them after we stop waiting
// (a single-instance viewer hands the file to its running copy and returns).
#include <QString>

class PrivateFolder {
 public:
  // Makes "<base>/tovrik-XXXXXX"; path() is empty when that failed.
  explicit PrivateFolder(const QString& base, const QString& prefix = QStringLiteral("tovrik-"));
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool ok() const { return !path_.isEmpty(); }
  // The folder, without a trailing "/".
  const QString& path() const { return path_; }
  QString filePath(const QString& name) const { return path_ + '/' + name; }
  // Leaves the folder in place until the program ends.
  void keepUntilExit();
  // Leaves the folder in place for good (the user asked to keep it).
  void release() { path_.clear(); }

 private:
  QString path_;
};

// Removes the folders kept until exit now (also run when the application ends).
void RemoveFoldersKeptUntilExit();
