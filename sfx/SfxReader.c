/* The self-extractor's reader (see SfxReader.h). */
#define _GNU_SOURCE
#include "SfxReader.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

const char sfx_out_of_memory[] = "out of memory";

static uint16_t get16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint64_t get64(const unsigned char* p) { return get32(p) | ((uint64_t)get32(p + 4) << 32); }

static int read_at(int fd, void* buf, size_t n, uint64_t pos) {
  size_t done = 0;
  /* A position that does not fit a file offset is past any file's end. */
  if (pos > (uint64_t)INT64_MAX || n > (uint64_t)INT64_MAX - pos) return 0;
  while (done < n) {
    ssize_t r = pread(fd, (char*)buf + done, n - done, (off_t)(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    done += (size_t)r;
  }
  return 1;
}

/* The ZIP64 extra field (0x0001) of a central header holds, in this order,
 * the unpacked size, packed size and offset whose own fields are
 * 0xFFFFFFFF. */
static void widen(Member* m, const unsigned char* x, size_t len) {
  while (len >= 4) {
    size_t size = get16(x + 2), at = 4;
    if (size > len - 4) return;
    if (get16(x) == 0x0001) {
      if (m->usize == 0xFFFFFFFF && at + 8 <= 4 + size) m->usize = get64(x + at), at += 8;
      if (m->csize == 0xFFFFFFFF && at + 8 <= 4 + size) m->csize = get64(x + at), at += 8;
      if (m->offset == 0xFFFFFFFF && at + 8 <= 4 + size) m->offset = get64(x + at);
      return;
    }
    x += 4 + size;
    len -= 4 + size;
  }
}

void sfx_close(SfxArchive* a) {
  size_t i;
  for (i = 0; i < a->count; ++i) free(a->members[i].name);
  free(a->members);
  a->members = NULL;
  a->count = 0;
}

const char* sfx_open(int fd, uint64_t size, SfxArchive* a) {
  unsigned char* tail;
  unsigned char z64[76];
  uint64_t n, i, found = UINT64_MAX, eocd, cd_pos, cd_size, cd_off, start, k;
  uint64_t delta, cd_end;
  unsigned char* cd;
  size_t p;

  memset(a, 0, sizeof *a);
  n = size < 65557 ? size : 65557;
  if (n < 22) return "no archive found";
  tail = (unsigned char*)malloc((size_t)n);
  if (!tail) return sfx_out_of_memory;
  if (!read_at(fd, tail, (size_t)n, size - n)) {
    free(tail);
    return "cannot read my own file";
  }
  /* The last end record whose comment reaches the end of the file, else the
   * last one at all. */
  for (i = n - 22 + 1; i-- > 0;) {
    if (get32(tail + i) != 0x06054B50) continue;
    if (i + 22 + get16(tail + i + 20) == n) {
      found = i;
      break;
    }
    if (found == UINT64_MAX) found = i;
  }
  if (found == UINT64_MAX) {
    free(tail);
    return "no archive found behind the program";
  }
  eocd = size - n + found;
  cd_size = get32(tail + found + 12);
  cd_off = get32(tail + found + 16);
  free(tail);
  /* A ZIP64 end record and its locator right in front of the end record
   * hold the 64-bit size and offset of the directory; its size, not a count
   * that may have wrapped past 65,535, decides how many headers it has. */
  cd_end = eocd;
  if (eocd >= 76 && read_at(fd, z64, 76, eocd - 76) && get32(z64) == 0x06064B50 && get32(z64 + 56) == 0x07064B50) {
    cd_size = get64(z64 + 40);
    cd_off = get64(z64 + 48);
    cd_end = eocd - 76;
  }
  if (cd_size > cd_end) return "the archive's directory is damaged";
  cd_pos = cd_end - cd_size;
  delta = cd_pos - cd_off; /* 0 unless the offsets were never adjusted */

  cd = (unsigned char*)malloc(cd_size ? (size_t)cd_size : 1);
  if (!cd) return sfx_out_of_memory;
  if (!read_at(fd, cd, (size_t)cd_size, cd_pos)) {
    free(cd);
    return "cannot read the archive's directory";
  }
  a->members = (Member*)calloc((size_t)(cd_size / 46 + 1), sizeof(Member));
  if (!a->members) {
    free(cd);
    return sfx_out_of_memory;
  }
  start = cd_pos;
  for (p = 0, k = 0; p < cd_size; ++k) {
    Member* m = &a->members[k];
    unsigned nl, xl, cl;
    if (p + 46 > cd_size || get32(cd + p) != 0x02014B50) goto damaged;
    nl = get16(cd + p + 28);
    xl = get16(cd + p + 30);
    cl = get16(cd + p + 32);
    if (p + 46 + nl + xl + cl > cd_size) goto damaged;
    m->host = cd[p + 5];
    m->flags = get16(cd + p + 8);
    m->method = get16(cd + p + 10);
    m->dostime = get32(cd + p + 12);
    m->crc = get32(cd + p + 16);
    m->csize = get32(cd + p + 20);
    m->usize = get32(cd + p + 24);
    m->attr = get32(cd + p + 38);
    m->offset = get32(cd + p + 42);
    widen(m, cd + p + 46 + nl, xl);
    m->offset += delta;
    m->name = (char*)malloc(nl + 1);
    if (!m->name) {
      free(cd);
      sfx_close(a);
      return sfx_out_of_memory;
    }
    a->count = (size_t)k + 1;
    memcpy(m->name, cd + p + 46, nl);
    m->name[nl] = 0;
    m->selected = 1;
    if (m->offset < start) start = m->offset;
    p += 46 + nl + xl + cl;
  }
  free(cd);
  a->start = start;

  /* The header stands right in front of the first member. */
  n = start < SFXH_MAX_SIZE ? start : SFXH_MAX_SIZE;
  if (n > 0 && read_at(fd, a->front, (size_t)n, start - n) && sfxh_find(a->front, (size_t)n, &a->header) >= 0)
    a->have_header = 1;
  return NULL;

damaged:
  free(cd);
  sfx_close(a);
  return "the archive's directory is damaged";
}

const char* sfx_unpack(int fd, const Member* m, SfxSink sink, void* ctx) {
  static unsigned char in[1 << 16], out[1 << 18];
  unsigned char lh[30];
  uint64_t pos, left, total = 0;
  uint32_t crc = crc32(0, Z_NULL, 0);
  z_stream z;
  int zr = Z_OK;

  if (m->flags & 1) return "encrypted members are not supported";
  if (m->method != 0 && m->method != 8) return "compression method not supported";
  if (!read_at(fd, lh, 30, m->offset) || get32(lh) != 0x04034B50) return "local header damaged";
  pos = m->offset + 30 + get16(lh + 26) + get16(lh + 28);
  left = m->csize;
  if (m->method == 0) {
    while (left) {
      size_t n = left < sizeof in ? (size_t)left : sizeof in;
      if (n > m->usize - total) return "size does not match";
      if (!read_at(fd, in, n, pos)) return "unexpected end of data";
      crc = crc32(crc, in, (uInt)n);
      if (!sink(ctx, in, n)) return strerror(errno);
      pos += n;
      left -= n;
      total += n;
    }
  } else {
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "out of memory";
    while (zr != Z_STREAM_END) {
      if (z.avail_in == 0) {
        size_t n = left < sizeof in ? (size_t)left : sizeof in;
        if (n == 0) break;
        if (!read_at(fd, in, n, pos)) {
          inflateEnd(&z);
          return "unexpected end of data";
        }
        pos += n;
        left -= n;
        z.next_in = in;
        z.avail_in = (uInt)n;
      }
      z.next_out = out;
      z.avail_out = sizeof out;
      zr = inflate(&z, Z_NO_FLUSH);
      if (zr != Z_OK && zr != Z_STREAM_END && zr != Z_BUF_ERROR) {
        inflateEnd(&z);
        return "compressed data damaged";
      }
      if (sizeof out - z.avail_out) {
        size_t n = sizeof out - z.avail_out;
        /* Data beyond the stated size is never passed on: the member is
         * damaged there, and a small stated size cannot hide a large
         * output. */
        if (n > m->usize - total) {
          inflateEnd(&z);
          return "size does not match";
        }
        crc = crc32(crc, out, (uInt)n);
        total += n;
        if (!sink(ctx, out, n)) {
          inflateEnd(&z);
          return strerror(errno);
        }
      } else if (zr == Z_BUF_ERROR && z.avail_in == 0 && left == 0) {
        break;
      }
    }
    inflateEnd(&z);
    if (zr != Z_STREAM_END) return "compressed data damaged";
  }
  if (total != m->usize) return "size does not match";
  if (crc != m->crc) return "CRC error";
  return NULL;
}
