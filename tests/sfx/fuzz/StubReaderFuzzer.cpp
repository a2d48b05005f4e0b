// libFuzzer target for the self-extractor's reader, the C code the stub runs
// on its own file: the end record search, the ZIP64 records, the central
// directory, the header in front of the first member, the local headers and
// the data of every member (stored or deflated), and then what reaches the
// terminal and the command line: the filter over names and header texts and
// the command line's words.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SfxReader.h"
#include "SfxText.h"

namespace {

struct Count {
  const Member* m;
  uint64_t total;
};

// The reader promises never to pass on more than the stated size.
int countingSink(void* ctx, const unsigned char*, size_t n) {
  Count* c = static_cast<Count*>(ctx);
  c->total += n;
  if (c->total > c->m->usize) __builtin_trap();
  return 1;
}

// The filter's output is UTF-8 with no C0, DEL or C1 control (line feeds
// only where they were asked for).
void checkPrintable(const char* s, bool lines) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    if (*p < 0x80) {
      if ((*p < 0x20 && !(lines && *p == '\n')) || *p == 0x7F) __builtin_trap();
      ++p;
      continue;
    }
    int n = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC2 ? 2 : 0;
    if (n == 0) __builtin_trap();
    uint32_t c = *p & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
      if ((p[i] & 0xC0) != 0x80) __builtin_trap();
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (c >= 0x80 && c <= 0x9F) __builtin_trap();
    p += n;
  }
}

void checkText(const char* text, size_t len) {
  for (int lines = 0; lines < 2; ++lines) {
    char* shown = sfx_printable(text, len, lines);
    if (!shown) return;
    checkPrintable(shown, lines);
    free(shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("stub", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

  SfxArchive a;
  if (sfx_open(fd, size, &a)) return 0;
  if (a.have_header) {
    for (int i = 0; i < SFXH_TEXTS; ++i) {
      const SfxHeader& h = a.header;
      if (h.len[i] && (h.text[i] < a.front || h.text[i] + h.len[i] > a.front + sizeof a.front)) __builtin_trap();
      if (h.len[i]) checkText(reinterpret_cast<const char*>(h.text[i]), h.len[i]);
    }
    int count;
    char** words = sfx_command_words(reinterpret_cast<const char*>(a.header.text[SFXH_CMDLINE]),
                                     a.header.len[SFXH_CMDLINE], "/tmp/My \"Programs\" |x", &count);
    if (words) {
      int n = 0;
      while (words[n]) ++n;
      if (n != count || n == 0) __builtin_trap();
      if (char* q = sfx_quoted_words(words)) {
        checkPrintable(q, false);
        free(q);
      }
      sfx_free_words(words);
    } else if (count > 0) {
      __builtin_trap();
    }
  }
  // Every member's data; a few, so that one input stays quick.
  for (size_t i = 0; i < a.count && i < 8; ++i) {
    const Member& m = a.members[i];
    checkText(m.name, strlen(m.name));
    Count c{&m, 0};
    const char* why = sfx_unpack(fd, &m, countingSink, &c);
    if (!why && c.total != m.usize) __builtin_trap();
  }
  sfx_close(&a);
  return 0;
}
