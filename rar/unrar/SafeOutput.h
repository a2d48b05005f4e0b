#pragma once
// Writing extracted members inside a target folder and nowhere else.
// Member names are split into folders; absolute names (also with
// backslashes or a drive prefix), ".." and NUL are refused. Every folder is
// opened with openat + O_NOFOLLOW from the target, so nothing is written
// through a symbolic link, whoever made it. Files are written under a
// temporary name and renamed to their own only when complete and checked.
#include <cstdint>
#include <string>
#include <vector>

namespace unrar {

// An mtime of kNoUnixTime leaves the time the file or folder was made at:
// an entry whose stored date names no real day gets no invented one.
constexpr int64_t kNoUnixTime = INT64_MIN;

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

 private:
  friend class ExtractTarget;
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
  // Hard link to an earlier member inside the target.
  int makeHardlink(const std::string& name, const std::string& targetMember);

  const std::string& lastError() const { return error_; }

 private:
  // Opens (creating with create) the folders; returns an fd owned by the caller.
  int openFolders(const std::vector<std::string>& folders, bool create);
  int root_ = -1;
  std::string error_;
};

}  // namespace unrar
