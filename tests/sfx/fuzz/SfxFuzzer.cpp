// libFuzzer target for what SFXToZip reads from a file it did not write: the
// header search in front of the ZIP data, the icon search in the stub (PE
// resources, ELF sections) and icon files. The first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SfxHeader.h"
#include "SfxIcon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0] % 3;
  ++data;
  --size;
  if (pick == 0) {
    SfxHeader h;
    if (sfxh_find(data, size, &h) >= 0) {
      // Every text must lie inside the bytes searched.
      for (int i = 0; i < SFXH_TEXTS; ++i)
        if (h.len[i] && (h.text[i] < data || h.text[i] + h.len[i] > data + size)) __builtin_trap();
    }
  } else if (pick == 1) {
    const int64_t at = sfxicon::findImage(data, size);
    if (at >= 0 && (uint64_t(at) + sfxicon::ImageSize > size)) __builtin_trap();
  } else {
    std::string icon(reinterpret_cast<const char*>(data), size), image;
    if (sfxicon::imageOfIconFile(icon, image) && image.size() != sfxicon::ImageSize) __builtin_trap();
    sfxicon::looksLikeIconFile(icon);
  }
  return 0;
}
