// Builds small ZIP archives byte by byte, independently of the engine
// libraries, so tests can make the damaged and hostile ones a writer of
// ours never would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

struct CraftMember {
  std::string name;
  std::string data;  // uncompressed content
  bool deflate = false;
  uint32_t unixMode = 0100644;  // 0: made on FAT, no mode
  uint16_t method = 0xFFFF;     // overrides the method field when set
  int64_t statedSize = -1;      // overrides the uncompressed size in both headers
  int64_t statedCrc = -1;
  std::string password;  // traditional encryption with a fixed header when set
  // Only a central header, pointing at this file position (members that
  // share or overlap another member's bytes); nothing is written for it.
  int64_t centralOnlyAt = -1;
};

struct CraftedZip {
  std::string bytes;
  std::vector<uint32_t> localOffsets;
  uint32_t cdOffset = 0;
};

CraftedZip craftZip(const std::vector<CraftMember>& members, const std::string& prefix = "");
// Raw deflate of data with zlib.
std::string rawDeflate(const std::string& data, int level = 6);

}  // namespace enginetest
