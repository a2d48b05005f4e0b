// Encoders the tests use to make members no tool here writes: Zstandard,
// LZMA without its end marker.  Library-backed, for tests only.
#pragma once

#include <cstdint>
#include <string>

namespace methodtest {

std::string zstdFrame(const std::string& data, int level = 3);
// The member data of method 14: the ZIP LZMA header and a raw LZMA1
// stream, with or without the end marker.
std::string zipLzma(const std::string& data, bool endMarker);
std::string bzip2Stream(const std::string& data);
std::string xzStream(const std::string& data);
uint32_t crcOf(const std::string& data);

}  // namespace methodtest
