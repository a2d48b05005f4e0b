#pragma once
// The 32 x 32, 16-colour icon image (744 bytes) of a self-extractor stub:
// found in a Windows program's resources or in the ".tvrkicon" section of
// our own ELF stub, and turned into and out of the icon-file form (766 bytes:
// a 6-byte header, one 16-byte directory entry, the image). No Qt.
#include <cstddef>
#include <cstdint>
#include <string>

namespace sfxicon {

constexpr size_t ImageSize = 744;
constexpr size_t IconFileSize = 766;
constexpr const char* ElfSectionName = ".tvrkicon";

// File position of the icon image within the stub's bytes, or -10 when the
// stub has none (not a PE or ELF program, no icon resource, no section).
int64_t findImage(const unsigned char* stub, size_t size);

// The image of a single-image 32 x 32 icon file; false for anything else
// (another size, several images, a damaged file).
bool imageOfIconFile(const std::string& icon, std::string& image);

// A one-image icon file holding the 744-byte image.
std::string iconFileOf(const unsigned char* image);

// Whether the bytes look like an icon file at all (for loading one).
bool looksLikeIconFile(const std::string& icon);

}  // namespace sfxicon
