#pragma once
// Writing extracted members inside a target folder and nowhere else.
// Member names are split into folders; absolute names (also with
// backslashes or a drive prefix), ".." and NUL are refused. Every folder is
// opened with openat + O_NOFOLLOW from the target, so nothing is written
// through a symbolic link, whoever made it. Files are written under a
// temporary name and renamed to their own only when complete and checked.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct safeout_walker;

namespace unrar {

// An mtime of kNoUnixTime leaves the time the file or folder was made at:
// an entry whose stored date names no real day gets no invented one.
constexpr int64_t kNoUnixTime = INT64_MIN;

class OutputFile;

// The files this run of the library wrote, so that a hard-link or
// file-copy entry can only name one of them, never a file that was in the
// target before (a second name for someone's key). Kept by member name,
// with the file's identity: a file replaced since is not the one written.
class WrittenFiles {
 public:
  struct File {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;  // where it was written, as the caller's folder names it
  };
  // After a successful commit of out for the member of this name.
  void add(const std::string& member, const OutputFile& out);
  void add(const std::string& member, const File& f);
  const File* find(const std::string& member) const;

 private:
  static std::string key(const std::string& member);
  std::map<std::string, File> byName_;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool open() const { return fd_ >= 0; }
  // 0 or ERAR_EWRITE.
  int write(const void* data, size_t n);
  // Sets mode (through the umask, no set-id bits) and time, and gives the
  // file its name. 0 or ERAR_ECREATE / ERAR_EWRITE.
  int commit(unsigned mode, int64_t mtime, long mtimeNsec);
  // Removes the partly written file.
  void discard();
  // After a successful commit: the file's identity and the path it got.
  dev_t dev() const { return dev_; }
  ino_t ino() const { return ino_; }
  const std::string& path() const { return path_; }

 private:
  friend class ExtractTarget;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string path_;
  int dirFd_ = -1;  // owned
  int flush();
  int put(const char* p, size_t n);
  static constexpr size_t kBuffer = 1024 * 1024;
  static constexpr size_t kPiece = 64 * 1024;
  int fd_ = -1;
  uint64_t size_ = 0;  // bytes flushed
  std::vector<char> buf_;
  std::string tmp_, leaf_;
};

class ExtractTarget {
 public:
  ExtractTarget() = default;
  ~ExtractTarget();
  ExtractTarget(const ExtractTarget&) = delete;
  ExtractTarget& operator=(const ExtractTarget&) = delete;

  // The target folder: destPath, or the current folder when empty.
  // 0 or ERAR_ECREATE.
  int openRoot(const std::string& destPath);
  // A file for the member; name is the member's name. 0 or ERAR_ECREATE.
  int createFile(const std::string& name, OutputFile& out);
  // A file at a path the caller gave in full (its folders are the caller's).
  static int createAt(const std::string& fullPath, OutputFile& out);
  int makeFolder(const std::string& name, unsigned mode, int64_t mtime);
  // Symbolic link; refused (ERAR_ECREATE) when its target leaves the target.
  int makeSymlink(const std::string& name, const std::string& target);
  // At a path the caller gave in full: the link lands in that folder, and
  // its target must stay inside it.
  int symlinkAt(const std::string& fullPath, const std::string& target);
  // A hard link, or with copy a copy of the bytes, to the file an earlier
  // member of this archive became in this run; anything else is refused
  // (ERAR_ECREATE). The new name is added to written.
  int makeHardlink(const std::string& name, const std::string& targetMember, bool copy, int64_t mtime,
                   WrittenFiles& written);
  // The same at a path the caller gave in full.
  int hardlinkAt(const std::string& fullPath, const std::string& member, const std::string& targetMember, bool copy,
                 int64_t mtime, WrittenFiles& written);

  const std::string& lastError() const { return error_; }

 private:
  // Opens (creating with create) the folders; returns an fd owned by the caller.
  int openFolders(const std::vector<std::string>& folders, bool create);
  int linkInto(int dir, const std::string& leaf, const std::string& shownName, const std::string& path,
               const std::string& member, const std::string& targetMember, bool copy, int64_t mtime,
               WrittenFiles& written);
  int root_ = -1;
  std::string rootPath_;
  safeout_walker* walker_ = nullptr;
  std::string error_;
};

}  // namespace unrar
