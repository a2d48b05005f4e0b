// The archive being written: a temporary file beside the old archive (or
// in the chosen temporary folder), its central directory collected as the
// members are written, renamed over the old archive only when complete.
#pragma once

#include "ArchiveWriter.h"
#include "File.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace englib {

class NewArchive {
 public:
  bool open(const std::string& archive, const std::string& tempDir, std::string& error);
  ArchiveWriter& writer() { return *writer_; }
  // The offset the next member gets (past 4 GiB it goes into ZIP64 fields).
  bool nextOffset(uint64_t& offset, std::string& error) const;
  bool addMember(const std::string& centralHeader, uint32_t dosTime, std::string& error);
  // Writes the central directory and end record and replaces the target.
  bool commit(const std::string& target, const std::string& comment, mode_t mode, bool setArchiveTime,
              std::string& error);

 private:
  TempFile temp_;
  std::unique_ptr<ArchiveWriter> writer_;
  std::string central_;
  uint64_t count_ = 0;
  uint32_t newest_ = 0;
};

}  // namespace englib
