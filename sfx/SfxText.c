/* Texts of the self-extractor (see SfxText.h). */
#include "SfxText.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Length of the UTF-8 sequence at p (avail bytes) and its code point; 0 when
 * the bytes there are no well-formed sequence. */
static size_t utf8_at(const unsigned char* p, size_t avail, uint32_t* cp) {
  size_t n, i;
  uint32_t c;
  if (p[0] < 0x80) {
    *cp = p[0];
    return 1;
  }
  if (p[0] >= 0xC2 && p[0] <= 0xDF) n = 2, c = p[0] & 0x1F;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF) n = 3, c = p[0] & 0x0F;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4) n = 4, c = p[0] & 0x07;
  else return 0;
  if (avail < n) return 0;
  for (i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  /* Overlong forms, surrogates and values past U+10FFFF. */
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return n;
}

static int is_shown(uint32_t c) {
  if (c < 0x20 || c == 0x7F) return 0;
  if (c >= 0x80 && c <= 0x9F) return 0;
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return 0;
  return 1;
}

/* The filter; out has room for len + 1 bytes (it never grows). */
static size_t filter(char* out, const char* text, size_t len, int keep_lines) {
  const unsigned char* p = (const unsigned char*)text;
  size_t i = 0, o = 0;
  while (i < len) {
    uint32_t c;
    size_t n;
    if (keep_lines && (p[i] == '\n' || (p[i] == '\r' && i + 1 < len && p[i + 1] == '\n'))) {
      out[o++] = '\n';
      i += p[i] == '\r' ? 2 : 1;
      continue;
    }
    n = utf8_at(p + i, len - i, &c);
    if (n == 0 || !is_shown(c)) {
      out[o++] = '?';
      i += n ? n : 1;
      continue;
    }
    memcpy(out + o, p + i, n);
    o += n;
    i += n;
  }
  out[o] = 0;
  return o;
}

char* sfx_printable(const char* text, size_t len, int keep_lines) {
  char* out = (char*)malloc(len + 1);
  if (out) filter(out, text, len, keep_lines);
  return out;
}

char* sfx_printable_into(char* out, size_t cap, const char* text) {
  size_t len = strlen(text), n;
  char* all = sfx_printable(text, len, 0);
  if (!all) {
    out[0] = 0;
    return out;
  }
  n = strlen(all);
  if (n >= cap) {
    /* Cut at a character's start, not inside a UTF-8 sequence. */
    n = cap - 1;
    while (n > 0 && ((unsigned char)all[n] & 0xC0) == 0x80) --n;
  }
  memcpy(out, all, n);
  out[n] = 0;
  free(all);
  return out;
}

void sfx_free_words(char** words) {
  size_t i;
  if (!words) return;
  for (i = 0; words[i]; ++i) free(words[i]);
  free(words);
}

/* word (wl bytes) with every "><" replaced by the folder and a '/'. */
static char* substitute(const char* word, size_t wl, const char* folder) {
  size_t fl = strlen(folder), i, n = 0, o = 0;
  int slash = fl == 0 || folder[fl - 1] != '/';
  char* out;
  for (i = 0; i < wl; ++i) {
    if (word[i] == '>' && i + 1 < wl && word[i + 1] == '<') {
      n += fl + (size_t)slash;
      ++i;
    } else {
      ++n;
    }
  }
  out = (char*)malloc(n + 1);
  if (!out) return NULL;
  for (i = 0; i < wl; ++i) {
    if (word[i] == '>' && i + 1 < wl && word[i + 1] == '<') {
      memcpy(out + o, folder, fl);
      o += fl;
      if (slash) out[o++] = '/';
      ++i;
    } else {
      out[o++] = word[i];
    }
  }
  out[o] = 0;
  return out;
}

/* Appends the word, unquoted into buf, then substituted, to words. */
static int add_word(char** words, int* count, const char* buf, size_t bl, const char* folder) {
  char* w = substitute(buf, bl, folder);
  if (!w) return 0;
  words[(*count)++] = w;
  words[*count] = NULL;
  return 1;
}

char** sfx_command_words(const char* line, size_t len, const char* folder, int* count) {
  char** words;
  char* buf;
  size_t i, bar = len, bl;
  int quoted = 0, n = 0, in_word = 0;

  *count = -1;
  /* Each byte starts at most one word; two more for the program and the
   * end mark. */
  words = (char**)calloc(len + 3, sizeof(char*));
  buf = (char*)malloc(len + 1);
  if (!words || !buf) {
    free(words);
    free(buf);
    return NULL;
  }
  for (i = 0; i < len; ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == '|' && !quoted) {
      bar = i;
      break;
    }
  }
  i = 0;
  if (bar < len) {
    /* The program's name: everything in front of the bar, one word, blanks
     * around it dropped. */
    size_t b = 0, e = bar;
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
    for (bl = 0; b < e; ++b)
      if (line[b] != '"') buf[bl++] = line[b];
    if (bl && !add_word(words, &n, buf, bl, folder)) goto oom;
    i = bar + 1;
    if (n == 0) goto none;
  }
  quoted = 0;
  bl = 0;
  for (; i <= len; ++i) {
    char c = i < len ? line[i] : ' ';
    if (c == '"') {
      quoted = !quoted;
      in_word = 1;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word && !add_word(words, &n, buf, bl, folder)) goto oom;
      in_word = 0;
      bl = 0;
    } else if (i == len) {
      /* An unclosed quote ends with the line. */
      if (in_word && !add_word(words, &n, buf, bl, folder)) goto oom;
      break;
    } else {
      buf[bl++] = c;
      in_word = 1;
    }
  }
  if (n == 0) goto none;
  free(buf);
  *count = n;
  return words;
none:
  *count = 0;
oom:
  free(buf);
  sfx_free_words(words);
  return NULL;
}

char* sfx_quoted_words(char* const* words) {
  size_t i, size = 1, o = 0;
  char* out;
  for (i = 0; words[i]; ++i) size += 3 + 4 * strlen(words[i]);
  out = (char*)malloc(size);
  if (!out) return NULL;
  for (i = 0; words[i]; ++i) {
    size_t l = strlen(words[i]), k;
    char* shown = sfx_printable(words[i], l, 0);
    if (!shown) {
      free(out);
      return NULL;
    }
    if (i) out[o++] = ' ';
    out[o++] = '\'';
    for (k = 0; shown[k]; ++k) {
      if (shown[k] == '\'') {
        memcpy(out + o, "'\\''", 4);
        o += 4;
      } else {
        out[o++] = shown[k];
      }
    }
    out[o++] = '\'';
    free(shown);
  }
  out[o] = 0;
  return out;
}
