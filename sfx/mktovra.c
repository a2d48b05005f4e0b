/* Builds tovra.dat: the stub followed by a header with the make-SFX
 * dialog's defaults, the image the window puts in front of a changed
 * self-extracting archive. Usage: mktovra STUB OUTPUT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "SfxHeader.h"

int main(int argc, char** argv) {
  static const char* const text[SFXH_TEXTS] = {"Self-extracting Archive", "~/", "", ""};
  size_t len[SFXH_TEXTS];
  unsigned char header[SFXH_MAX_SIZE];
  char buf[8192];
  size_t n, size;
  int i;
  FILE *in, *out;
  if (argc != 3) {
    fprintf(stderr, "usage: mktovra STUB OUTPUT\n");
    return 2;
  }
  for (i = 0; i < SFXH_TEXTS; ++i) len[i] = strlen(text[i]);
  /* Ask for nothing, overwrite after asking, no size check. */
  size = sfxh_write(header, SFXH_NO_CHECK_SIZE, text, len);
  in = fopen(argv[1], "rb");
  out = fopen(argv[2], "wb");
  if (!in || !out) {
    perror("mktovra");
    return 1;
  }
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) return 1;
  if (ferror(in) || fwrite(header, 1, size, out) != size || fclose(out) != 0) {
    perror("mktovra");
    return 1;
  }
  fclose(in);
  return 0;
}
