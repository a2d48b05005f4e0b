/* The header a self-extracting file carries just in front of its ZIP data:
 * the self-extractor's options and texts. Plain C, shared by the engine's
 * conversions, the stub tvrksx.bin and the tool that builds tovra.dat, so all
 * three read and write the same bytes.
 *
 * Written form ("MPV"): 'M' 'P' 'V', flags, 0, 1, size (16-bit LE), then four
 * texts each behind a one-byte length (caption, default folder, command line,
 * message), padded with zeros to a multiple of 4. The older form ("MPU") has
 * the flags at 3, three lengths at 4..6 and the three texts from 7; it is read
 * only. */
#ifndef TOVRIK_SFXHEADER_H
#define TOVRIK_SFXHEADER_H

#include <stddef.h>
#include <string.h>

#define SFXH_MAX_SIZE 1032
#define SFXH_MAX_TEXT 255

/* Flag byte. */
#define SFXH_ASK_CMDLINE 0x01
#define SFXH_ASK_FILES 0x02
#define SFXH_HIDE_OVERWRITE 0x04
#define SFXH_OVR_ALWAYS 0x08
#define SFXH_OVR_NEVER 0x10
#define SFXH_NO_CHECK_SIZE 0x20
#define SFXH_AUTORUN 0x40
#define SFXH_NO_SUCCESS_MSG 0x80 /* "MPV" only */

enum { SFXH_CAPTION, SFXH_DIR, SFXH_CMDLINE, SFXH_MESSAGE, SFXH_TEXTS };

typedef struct {
  unsigned char form; /* 'U' or 'V' */
  unsigned char flags;
  const unsigned char* text[SFXH_TEXTS]; /* point into the parsed buffer */
  size_t len[SFXH_TEXTS];
  size_t size; /* bytes the header takes */
} SfxHeader;

/* Size of the written form for the four text lengths. */
static inline size_t sfxh_size(const size_t len[SFXH_TEXTS]) {
  size_t s = 12 + len[0] + len[1] + len[2] + len[3];
  return (s + 3) & ~(size_t)3;
}

/* Writes the "MPV" form into out (at least sfxh_size bytes); returns its
 * size, 0 when a text is longer than 255 bytes. */
static inline size_t sfxh_write(unsigned char* out, unsigned char flags, const char* const text[SFXH_TEXTS],
                                const size_t len[SFXH_TEXTS]) {
  size_t size = sfxh_size(len), pos = 8;
  int i;
  for (i = 0; i < SFXH_TEXTS; ++i)
    if (len[i] > SFXH_MAX_TEXT) return 0;
  memset(out, 0, size);
  out[0] = 'M';
  out[1] = 'P';
  out[2] = 'V';
  out[3] = flags;
  out[4] = 0;
  out[5] = 1;
  out[6] = (unsigned char)(size & 0xFF);
  out[7] = (unsigned char)(size >> 8);
  for (i = 0; i < SFXH_TEXTS; ++i) {
    out[pos++] = (unsigned char)len[i];
    if (len[i]) memcpy(out + pos, text[i], len[i]);
    pos += len[i];
  }
  return size;
}

/* Reads a header at p with avail bytes after it; 1 when it is one. */
static inline int sfxh_parse(const unsigned char* p, size_t avail, SfxHeader* h) {
  size_t pos;
  int i, count;
  if (avail < 7 || p[0] != 'M' || p[1] != 'P' || (p[2] != 'U' && p[2] != 'V')) return 0;
  memset(h, 0, sizeof *h);
  h->form = p[2];
  h->flags = p[3];
  if (h->form == 'U') {
    pos = 7;
    for (i = 0; i < 3; ++i) {
      h->len[i] = p[4 + i];
      if (pos + h->len[i] > avail) return 0;
      h->text[i] = p + pos;
      pos += h->len[i];
    }
    h->text[SFXH_MESSAGE] = p + pos;
    h->size = pos;
    return 1;
  }
  if (avail < 8) return 0;
  pos = 8;
  count = SFXH_TEXTS;
  for (i = 0; i < count; ++i) {
    if (pos >= avail) return 0;
    h->len[i] = p[pos++];
    if (pos + h->len[i] > avail) return 0;
    h->text[i] = p + pos;
    pos += h->len[i];
  }
  h->size = (size_t)p[6] | ((size_t)p[7] << 8);
  if (h->size < pos) h->size = pos;
  return 1;
}

/* Finds the header in the n bytes in front of the ZIP data, searching from
 * the lowest position upwards. A header that ends exactly where the ZIP data
 * begins is preferred, so that bytes of the stub that happen to read "MP"
 * are passed over; otherwise the first one found counts. Returns its
 * position, or -1. */
static inline long sfxh_find(const unsigned char* buf, size_t n, SfxHeader* h) {
  size_t p;
  long first = -1;
  SfxHeader cand, firstHeader;
  for (p = 0; p + 7 <= n; ++p) {
    if (buf[p] != 'M' || !sfxh_parse(buf + p, n - p, &cand)) continue;
    if (cand.size == n - p || ((cand.size + 3) & ~(size_t)3) == n - p) {
      *h = cand;
      return (long)p;
    }
    if (first < 0) {
      first = (long)p;
      firstHeader = cand;
    }
  }
  if (first >= 0) *h = firstHeader;
  return first;
}

#endif
