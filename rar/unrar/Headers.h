#pragma once
// What the stream (ArcView.cpp) and the header readers of both RAR versions
// (Headers4.cpp, Headers5.cpp) share, inside the library only.
#include <cstdint>

namespace unrar {

// A comment is collected in memory when the archive is opened: one longer
// than this is left unread (no archiver writes one near it).
constexpr uint64_t kMaxComment = 1024 * 1024;

// Encrypted headers and data come in whole AES blocks.
inline uint64_t roundUp16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

}  // namespace unrar
