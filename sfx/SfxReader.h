/* The self-extractor's reader: the ZIP directory at the end of a file, the
 * header in front of the first member, and the data of one member. It only
 * reads (no output, no terminal, no exit), so that the stub and its fuzz
 * target run the same code on any bytes. */
#ifndef TOVRIK_SFXREADER_H
#define TOVRIK_SFXREADER_H

#include <stddef.h>
#include <stdint.h>

#include "SfxHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  char* name;
  uint16_t flags, method;
  uint32_t dostime, crc;
  uint64_t csize, usize, offset;
  uint32_t attr;
  uint8_t host;
  int selected;
} Member;

typedef struct {
  Member* members;
  size_t count;
  uint64_t start; /* where the first member begins */
  SfxHeader header;
  int have_header;
  unsigned char front[SFXH_MAX_SIZE]; /* the header's texts point in here */
} SfxArchive;

/* Receives unpacked data; 0 stops with errno telling why. */
typedef int (*SfxSink)(void* ctx, const unsigned char* data, size_t n);

/* The reason sfx_open gives when memory ran out. */
extern const char sfx_out_of_memory[];

/* Reads the directory of the archive at the end of fd (size bytes) and the
 * header in front of it into a. NULL on success (free with sfx_close), else
 * the reason, with nothing left to free. */
const char* sfx_open(int fd, uint64_t size, SfxArchive* a);
void sfx_close(SfxArchive* a);

/* Unpacks member m into sink, checking size and CRC. The sink never gets
 * more than the member's stated size: longer data ends the member as
 * damaged at that point. NULL on success, else a reason. */
const char* sfx_unpack(int fd, const Member* m, SfxSink sink, void* ctx);

#ifdef __cplusplus
}
#endif

#endif
