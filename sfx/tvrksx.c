/* tvrksx.bin: Tovrik's self-extractor. It is the front part of a
 * self-extracting archive: run as ./archive.exe it reads its own file, finds
 * the ZIP data at its end and the header just in front of it, and extracts
 * the members as the header says (caption, default folder, overwrite mode,
 * questions, message, command line to run afterwards).
 *
 * On a terminal it asks; without one it takes the header's defaults and asks
 * nothing. Options: -d DIR, -y (answer yes), -l (list), -t (test), -h.
 *
 * Members are written only below the chosen folder: every folder is opened
 * from there with O_NOFOLLOW, names with "..", absolute names and links that
 * lead outside are refused. Each file is written under a temporary name and
 * renamed only when its CRC matched; set-user-ID and similar bits are never
 * restored. Plain C with zlib's inflate linked in: no other run-time
 * dependency than the C library. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "SfxHeader.h"

/* The icon image a file manager may show; the engine replaces these bytes
 * with the icon chosen for the archive. */
__attribute__((used, section(".tvrkicon"))) static const unsigned char tvrk_icon[744] = {
#include "tovrik_icon.inc"
};

#define EXIT_OK 0
#define EXIT_FAILED 1  /* errors while extracting, or the user cancelled */
#define EXIT_DAMAGED 2 /* the archive itself is damaged */
#define EXIT_USAGE 3

typedef struct {
  char* name;
  uint16_t flags, method;
  uint32_t dostime, crc;
  uint64_t csize, usize, offset;
  uint32_t attr;
  uint8_t host;
  int selected;
} Member;

static int self_fd = -1;
static Member* members;
static size_t member_count;
static SfxHeader header;
static int have_header;
static int interactive; /* a terminal to talk to */
static int answer_yes;
static char extract_dir[PATH_MAX];

static void fail(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("tvrksx: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(code);
}

static void* xmalloc(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) fail(EXIT_FAILED, "out of memory");
  return p;
}

static uint16_t get16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint64_t get64(const unsigned char* p) { return get32(p) | ((uint64_t)get32(p + 4) << 32); }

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

/* A member name as it may go to the terminal: control characters (which a
 * hostile name could use to rewrite the screen) shown as '?'. Returns a
 * static buffer. */
static const char* shown(const char* name) {
  static char buf[1024];
  size_t i;
  for (i = 0; name[i] && i + 1 < sizeof buf; ++i)
    buf[i] = ((unsigned char)name[i] < 0x20 || name[i] == 0x7F) ? '?' : name[i];
  buf[i] = 0;
  return buf;
}

static int read_at(void* buf, size_t n, uint64_t pos) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(self_fd, (char*)buf + done, n - done, (off_t)(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    done += (size_t)r;
  }
  return 1;
}

/* ---- the archive at the end of our own file ---- */

static uint64_t open_self(void) {
  unsigned char* tail;
  unsigned char z64[76];
  struct stat st;
  uint64_t size, n, i, found = UINT64_MAX, eocd, cd_pos, cd_size, cd_off, start, k;
  uint64_t delta, cd_end;
  unsigned char* cd;
  size_t p;

  self_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (self_fd < 0 || fstat(self_fd, &st) != 0) fail(EXIT_DAMAGED, "cannot read my own file");
  size = (uint64_t)st.st_size;
  n = size < 65557 ? size : 65557;
  if (n < 22) fail(EXIT_DAMAGED, "no archive found");
  tail = xmalloc(n);
  if (!read_at(tail, n, size - n)) fail(EXIT_DAMAGED, "cannot read my own file");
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
  if (found == UINT64_MAX) fail(EXIT_DAMAGED, "no archive found behind the program");
  eocd = size - n + found;
  cd_size = get32(tail + found + 12);
  cd_off = get32(tail + found + 16);
  free(tail);
  /* A ZIP64 end record and its locator right in front of the end record
   * hold the 64-bit size and offset of the directory; its size, not a count
   * that may have wrapped past 65,535, decides how many headers it has. */
  cd_end = eocd;
  if (eocd >= 76 && read_at(z64, 76, eocd - 76) && get32(z64) == 0x06064B50 && get32(z64 + 56) == 0x07064B50) {
    cd_size = get64(z64 + 40);
    cd_off = get64(z64 + 48);
    cd_end = eocd - 76;
  }
  if (cd_size > cd_end) fail(EXIT_DAMAGED, "the archive's directory is damaged");
  cd_pos = cd_end - cd_size;
  delta = cd_pos - cd_off; /* 0 unless the offsets were never adjusted */

  cd = xmalloc((size_t)cd_size);
  if (!read_at(cd, (size_t)cd_size, cd_pos)) fail(EXIT_DAMAGED, "cannot read the archive's directory");
  members = xmalloc(sizeof(Member) * (size_t)(cd_size / 46 + 1));
  start = cd_pos;
  for (p = 0, k = 0; p < cd_size; ++k) {
    Member* m = &members[k];
    unsigned nl, xl, cl;
    if (p + 46 > cd_size || get32(cd + p) != 0x02014B50) fail(EXIT_DAMAGED, "the archive's directory is damaged");
    nl = get16(cd + p + 28);
    xl = get16(cd + p + 30);
    cl = get16(cd + p + 32);
    if (p + 46 + nl + xl + cl > cd_size) fail(EXIT_DAMAGED, "the archive's directory is damaged");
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
    m->name = xmalloc(nl + 1);
    memcpy(m->name, cd + p + 46, nl);
    m->name[nl] = 0;
    m->selected = 1;
    if (m->offset < start) start = m->offset;
    p += 46 + nl + xl + cl;
  }
  member_count = (size_t)k;
  free(cd);

  /* The header stands right in front of the first member. */
  n = start < SFXH_MAX_SIZE ? start : SFXH_MAX_SIZE;
  if (n > 0) {
    static unsigned char front[SFXH_MAX_SIZE];
    if (read_at(front, n, start - n) && sfxh_find(front, n, &header) >= 0) {
      /* The texts point into front, which stays. */
      have_header = 1;
    }
  }
  return start;
}

static char* header_text(int i, const char* dflt) {
  char* s;
  if (!have_header || (i == SFXH_MESSAGE && header.form != 'V')) return strdup(dflt);
  s = xmalloc(header.len[i] + 1);
  memcpy(s, header.text[i], header.len[i]);
  s[header.len[i]] = 0;
  return s;
}

/* ---- talking on the terminal ---- */

static int read_line(char* buf, size_t n) {
  size_t len;
  fflush(stdout);
  if (!fgets(buf, (int)n, stdin)) return 0;
  len = strlen(buf);
  while (len && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = 0;
  return 1;
}

/* A yes/no question; the default when Enter is pressed alone. */
static int ask_yes(const char* question, int dflt) {
  char line[64];
  if (answer_yes) return 1;
  if (!interactive) return dflt;
  for (;;) {
    printf("%s [%s] ", question, dflt ? "Y/n" : "y/N");
    if (!read_line(line, sizeof line)) return 0;
    if (!line[0]) return dflt;
    if (line[0] == 'y' || line[0] == 'Y') return 1;
    if (line[0] == 'n' || line[0] == 'N') return 0;
  }
}

/* ---- folders ---- */

static void expand_dir(const char* in, char* out, size_t n) {
  const char* home;
  if (in[0] == '~' && (in[1] == 0 || in[1] == '/')) {
    home = getenv("HOME");
    if (!home || !*home) {
      struct passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/";
    }
    snprintf(out, n, "%s%s", home, in + 1);
  } else if (in[0] == '>' && in[1] == '<') {
    const char* tmp = getenv("TMPDIR");
    snprintf(out, n, "%s/%s", tmp && *tmp ? tmp : "/tmp", in[2] == '/' ? in + 3 : in + 2);
  } else if (!in[0]) {
    snprintf(out, n, ".");
  } else {
    snprintf(out, n, "%s", in);
  }
}

/* The chosen folder is the user's own: made with its parents, links
 * followed. Below it nothing is followed. */
static int make_path(const char* path) {
  char buf[PATH_MAX];
  char* p;
  snprintf(buf, sizeof buf, "%s", path);
  for (p = buf + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    if (mkdir(buf, 0777) != 0 && errno != EEXIST) return -1;
    *p = '/';
  }
  if (mkdir(buf, 0777) != 0 && errno != EEXIST) return -1;
  return 0;
}

/* ---- safe names ---- */

static int is_link(const Member* m) { return m->host == 3 && ((m->attr >> 16) & 0170000) == 0120000; }
static int is_dir(const Member* m) {
  size_t l = strlen(m->name);
  return (l && (m->name[l - 1] == '/' || m->name[l - 1] == '\\')) ||
         (m->host == 3 && ((m->attr >> 16) & 0170000) == 0040000) || (m->host != 3 && (m->attr & 0x10));
}

/* The rules and the folder walk are those of the program's own extractors
 * (safeout.c, compiled in), so a name or link refused there is refused
 * here. */
#include "safeout.h"

/* Splits the name into components (both "/" and "\" separate); NULL when the
 * name is unsafe or names nothing. parts[0] is the start of the block
 * holding the components, so free(parts[0]) and free(parts) release it. */
static char** split_name(const char* name, int* count) {
  safeout_name n;
  int rc = safeout_split_name(name, strlen(name), 1, &n);
  if (rc < 0) fail(EXIT_FAILED, "out of memory");
  if (rc == 0) return NULL;
  if (n.count == 0 || n.count > INT_MAX) {
    safeout_name_free(&n);
    return NULL;
  }
  *count = (int)n.count;
  return n.parts;
}

/* A link's target, seen from the folder depth of the link, stays inside:
 * relative, its ".." first and at most depth of them, so it cannot climb
 * out through a link made before it. */
static int link_stays_inside(const char* target, int depth) {
  return depth >= 0 && safeout_link_stays_inside(target, strlen(target), (size_t)depth);
}

/* Opens (making them) the folders of the first n parts below root; -1 with a
 * reason when one is a link or not a folder. The walk stays in the folder
 * it opened last, so members of one folder cost a few system calls each. */
static int open_folders(int root, char** parts, int n, const char** why) {
  static safeout_walker* walker;
  static int walker_root = -1;
  size_t at = 0;
  int dir = -1, err = 0, fd;
  if (!walker || walker_root != root) {
    safeout_walker_free(walker);
    walker = safeout_walker_new(root);
    walker_root = root;
    if (!walker) {
      *why = strerror(errno);
      return -1;
    }
  }
  switch (safeout_walk(walker, (const char* const*)parts, (size_t)n, 1, &dir, &at, &err)) {
  case SAFEOUT_OK:
    fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) *why = strerror(errno);
    return fd;
  case SAFEOUT_THROUGH_LINK:
    *why = "path leads through a link or a file";
    return -1;
  default:
    *why = err == ENOTDIR ? "path leads through a link or a file" : strerror(err);
    return -1;
  }
}

/* ---- reading members ---- */

typedef int (*sink_fn)(void* ctx, const unsigned char* data, size_t n);

static int write_sink(void* ctx, const unsigned char* data, size_t n) {
  int fd = *(int*)ctx;
  while (n) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    data += w;
    n -= (size_t)w;
  }
  return 1;
}

/* Decompresses a member into sink, checking its CRC. 0 on success, else a
 * reason. */
static const char* unpack(const Member* m, sink_fn sink, void* ctx) {
  static unsigned char in[1 << 16], out[1 << 18];
  unsigned char lh[30];
  uint64_t pos, left, total = 0;
  uint32_t crc = crc32(0, Z_NULL, 0);
  z_stream z;
  int zr = Z_OK;

  if (m->flags & 1) return "encrypted members are not supported";
  if (m->method != 0 && m->method != 8) return "compression method not supported";
  if (!read_at(lh, 30, m->offset) || get32(lh) != 0x04034B50) return "local header damaged";
  pos = m->offset + 30 + get16(lh + 26) + get16(lh + 28);
  left = m->csize;
  if (m->method == 0) {
    while (left) {
      size_t n = left < sizeof in ? (size_t)left : sizeof in;
      if (!read_at(in, n, pos)) return "unexpected end of data";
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
        if (!read_at(in, n, pos)) {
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

static int null_sink(void* ctx, const unsigned char* data, size_t n) {
  (void)ctx;
  (void)data;
  (void)n;
  return 1;
}

/* ---- extracting ---- */

enum { OVR_ASK, OVR_ALWAYS, OVR_NEVER };
static int overwrite_mode;
static unsigned tmp_counter;

static void set_times(int fd, uint32_t dos) {
  struct tm tm;
  struct timespec ts[2];
  memset(&tm, 0, sizeof tm);
  tm.tm_year = (int)((dos >> 25) & 0x7F) + 80;
  tm.tm_mon = (int)((dos >> 21) & 0x0F) - 1;
  tm.tm_mday = (int)((dos >> 16) & 0x1F);
  tm.tm_hour = (int)((dos >> 11) & 0x1F);
  tm.tm_min = (int)((dos >> 5) & 0x3F);
  tm.tm_sec = (int)((dos & 0x1F) * 2);
  tm.tm_isdst = -1;
  ts[0].tv_sec = ts[1].tv_sec = mktime(&tm);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  if (ts[0].tv_sec != (time_t)-1) futimens(fd, ts);
}

/* Whether an existing file may be replaced, asking when the mode says so. */
static int may_replace(const char* name) {
  char line[64];
  if (overwrite_mode == OVR_ALWAYS) return 1;
  if (overwrite_mode == OVR_NEVER) return 0;
  if (answer_yes) return 1;
  if (!interactive) return 0;
  for (;;) {
    printf("Replace existing %s? [y]es, [n]o, [A]ll, [N]one: ", shown(name));
    if (!read_line(line, sizeof line)) return 0;
    if (line[0] == 'y') return 1;
    if (line[0] == 'n') return 0;
    if (line[0] == 'A') {
      overwrite_mode = OVR_ALWAYS;
      return 1;
    }
    if (line[0] == 'N') {
      overwrite_mode = OVR_NEVER;
      return 0;
    }
  }
}

typedef struct {
  char* buf;
  size_t len, cap;
} LinkBuf;

static int mem_sink(void* ctx, const unsigned char* data, size_t n) {
  LinkBuf* t = ctx;
  if (t->len + n > t->cap) {
    errno = ENAMETOOLONG;
    return 0;
  }
  memcpy(t->buf + t->len, data, n);
  t->len += n;
  return 1;
}

/* 1 written, 0 skipped, -1 failed (reported). */
static int extract_member(int root, Member* m) {
  int count, dirfd, fd, result = -1;
  char** parts = split_name(m->name, &count);
  const char* why = NULL;
  char tmp[64];
  struct stat st;

  if (!parts) {
    fprintf(stderr, "  refused: %s (name leads outside the folder)\n", shown(m->name));
    return -1;
  }
  if (is_dir(m)) {
    dirfd = open_folders(root, parts, count, &why);
    if (dirfd < 0) fprintf(stderr, "  refused: %s (%s)\n", shown(m->name), why);
    else close(dirfd);
    free(parts[0]);
    free(parts);
    return dirfd < 0 ? -1 : 0;
  }
  dirfd = open_folders(root, parts, count - 1, &why);
  if (dirfd < 0) {
    fprintf(stderr, "  refused: %s (%s)\n", shown(m->name), why);
    goto out;
  }
  if (fstatat(dirfd, parts[count - 1], &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      fprintf(stderr, "  failed: %s (a folder of that name exists)\n", shown(m->name));
      goto out_dir;
    }
    if (!may_replace(m->name)) {
      printf("  skipped: %s\n", shown(m->name));
      result = 0;
      goto out_dir;
    }
  }
  snprintf(tmp, sizeof tmp, ".tvrksx%ld-%u", (long)getpid(), tmp_counter++);
  if (is_link(m)) {
    /* The link's target is its data; it must point inside the folder. */
    char target[PATH_MAX];
    LinkBuf t = {target, 0, sizeof target - 1};
    const char* err = unpack(m, mem_sink, &t);
    size_t len = t.len;
    target[len] = 0;
    if (err) {
      fprintf(stderr, "  failed: %s (%s)\n", shown(m->name), err);
      goto out_dir;
    }
    if (!link_stays_inside(target, count - 1)) {
      fprintf(stderr, "  refused: %s (link leads outside the folder)\n", shown(m->name));
      goto out_dir;
    }
    if (symlinkat(target, dirfd, tmp) != 0 || renameat(dirfd, tmp, dirfd, parts[count - 1]) != 0) {
      fprintf(stderr, "  failed: %s (%s)\n", shown(m->name), strerror(errno));
      unlinkat(dirfd, tmp, 0);
      goto out_dir;
    }
    printf("  linking: %s", shown(m->name));
    printf(" -> %s\n", shown(target));
    result = 1;
    goto out_dir;
  }
  fd = openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fprintf(stderr, "  failed: %s (%s)\n", shown(m->name), strerror(errno));
    goto out_dir;
  }
  printf("  extracting: %s\n", shown(m->name));
  why = unpack(m, write_sink, &fd);
  if (!why) {
    mode_t mode = m->host == 3 && ((m->attr >> 16) & 0777) ? ((m->attr >> 16) & 0777) : 0666;
    mode_t mask = umask(0);
    umask(mask);
    /* Permission bits only: never set-user-ID, set-group-ID or sticky. */
    if (fchmod(fd, mode & ~mask & 0777) != 0) why = strerror(errno);
    set_times(fd, m->dostime);
  }
  if (close(fd) != 0 && !why) why = strerror(errno);
  if (!why && renameat(dirfd, tmp, dirfd, parts[count - 1]) != 0) why = strerror(errno);
  if (why) {
    unlinkat(dirfd, tmp, 0);
    fprintf(stderr, "  failed: %s (%s)\n", shown(m->name), why);
    goto out_dir;
  }
  result = 1;
out_dir:
  close(dirfd);
out:
  free(parts[0]);
  free(parts);
  return result;
}

/* ---- the command line run afterwards ---- */

/* "><" becomes the extract folder (ending in "/"). */
static char* replace_arrows(const char* s) {
  size_t dl = strlen(extract_dir), n = 0;
  const char* p;
  char* out;
  char* o;
  for (p = s; *p; ++p) n += (p[0] == '>' && p[1] == '<') ? dl + 1 : 1;
  out = o = xmalloc(n + 1);
  for (p = s; *p;) {
    if (p[0] == '>' && p[1] == '<') {
      memcpy(o, extract_dir, dl);
      o += dl;
      if (dl == 0 || extract_dir[dl - 1] != '/') *o++ = '/';
      p += 2;
    } else {
      *o++ = *p++;
    }
  }
  *o = 0;
  return out;
}

/* Words as a shell would split them, with double quotes grouping and
 * nothing else interpreted. */
static int split_args(char* s, char** argv, int max) {
  int n = 0;
  while (*s && n < max) {
    char* w;
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) break;
    w = s;
    argv[n++] = w;
    {
      char* o = w;
      int quoted = 0;
      while (*s && (quoted || (*s != ' ' && *s != '\t'))) {
        if (*s == '"') {
          quoted = !quoted;
          ++s;
        } else {
          *o++ = *s++;
        }
      }
      if (*s) ++s;
      *o = 0;
    }
  }
  argv[n] = NULL;
  return n;
}

static int run_command(const char* cmdline) {
  char* line = replace_arrows(cmdline);
  char* bar = strchr(line, '|');
  char* argv[256];
  int argc = 0, status;
  pid_t pid;
  if (bar) *bar = 0;
  argc = split_args(line, argv, 1);
  if (argc == 0) {
    free(line);
    return 0;
  }
  if (bar) argc += split_args(bar + 1, argv + 1, 254);
  fflush(stdout);
  pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    fprintf(stderr, "tvrksx: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  if (pid < 0 || waitpid(pid, &status, 0) < 0) {
    fprintf(stderr, "tvrksx: cannot run %s\n", argv[0]);
    free(line);
    return -1;
  }
  free(line);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* ---- file selection ---- */

/* "1,3-5" style list of member numbers; empty selects all. */
static void choose_files(void) {
  char line[1024];
  size_t i;
  char* tok;
  char* save = NULL;
  printf("Files in the archive:\n");
  for (i = 0; i < member_count; ++i) printf("  %3zu  %s\n", i + 1, shown(members[i].name));
  printf("Files to extract (Enter for all, or numbers such as 1,3-5): ");
  if (!read_line(line, sizeof line) || !line[0]) return;
  for (i = 0; i < member_count; ++i) members[i].selected = 0;
  for (tok = strtok_r(line, ", ", &save); tok; tok = strtok_r(NULL, ", ", &save)) {
    char* dash = strchr(tok, '-');
    unsigned long a = strtoul(tok, NULL, 10), b = dash ? strtoul(dash + 1, NULL, 10) : a;
    for (; a && a <= b && a <= member_count; ++a) members[a - 1].selected = 1;
  }
}

static void choose_overwrite(void) {
  char line[64];
  static const char* names[] = {"ask", "always", "never"};
  printf("Existing files: [a]sk, al[w]ays overwrite, [s]kip (%s): ", names[overwrite_mode]);
  if (!read_line(line, sizeof line)) return;
  if (line[0] == 'a') overwrite_mode = OVR_ASK;
  if (line[0] == 'w') overwrite_mode = OVR_ALWAYS;
  if (line[0] == 's') overwrite_mode = OVR_NEVER;
}

/* The free space of the folder (or of the nearest existing parent). */
static uint64_t free_space(const char* dir) {
  char buf[PATH_MAX];
  struct statvfs sv;
  snprintf(buf, sizeof buf, "%s", dir);
  for (;;) {
    char* slash;
    if (statvfs(buf, &sv) == 0) return (uint64_t)sv.f_bavail * sv.f_frsize;
    slash = strrchr(buf, '/');
    if (!slash) return statvfs(".", &sv) == 0 ? (uint64_t)sv.f_bavail * sv.f_frsize : UINT64_MAX;
    if (slash == buf) return statvfs("/", &sv) == 0 ? (uint64_t)sv.f_bavail * sv.f_frsize : UINT64_MAX;
    *slash = 0;
  }
}

static void usage(const char* prog) {
  printf("Usage: %s [-d FOLDER] [-y] [-l | -t] [-h]\n"
         "Extracts the archive this program carries.\n"
         "  -d FOLDER  extract into FOLDER (no question about the folder)\n"
         "  -y         answer yes to every question\n"
         "  -l         list the members\n"
         "  -t         test the members (CRC of every file)\n"
         "  -h         this help\n",
         prog);
}

int main(int argc, char** argv) {
  int opt, list = 0, test = 0, errors = 0, written = 0, root;
  const char* dir_opt = NULL;
  char* caption;
  char* dflt_dir;
  char* cmdline;
  char* message;
  char line[PATH_MAX];
  size_t i;
  uint64_t needed = 0;

  while ((opt = getopt(argc, argv, "d:yltqh")) != -1) {
    switch (opt) {
      case 'd': dir_opt = optarg; break;
      case 'y': answer_yes = 1; break;
      case 'l': list = 1; break;
      case 't': test = 1; break;
      case 'h': usage(argv[0]); return EXIT_OK;
      default: usage(argv[0]); return EXIT_USAGE;
    }
  }
  (void)tvrk_icon;
  interactive = isatty(STDIN_FILENO);
  open_self();

  if (list) {
    uint64_t total = 0;
    printf("   Length      Date    Time   Name\n");
    printf("---------  ---------- -----   ----\n");
    for (i = 0; i < member_count; ++i) {
      uint32_t d = members[i].dostime;
      printf("%9llu  %04u-%02u-%02u %02u:%02u   %s\n", (unsigned long long)members[i].usize,
             (unsigned)((d >> 25) & 0x7F) + 1980, (unsigned)(d >> 21) & 0xF, (unsigned)(d >> 16) & 0x1F,
             (unsigned)(d >> 11) & 0x1F, (unsigned)(d >> 5) & 0x3F, shown(members[i].name));
      total += members[i].usize;
    }
    printf("---------                     -------\n%9llu                     %zu file%s\n", (unsigned long long)total,
           member_count, member_count == 1 ? "" : "s");
    return EXIT_OK;
  }
  if (test) {
    for (i = 0; i < member_count; ++i) {
      const char* why;
      if (is_dir(&members[i])) continue;
      why = unpack(&members[i], null_sink, NULL);
      printf("    testing: %-40s %s\n", shown(members[i].name), why ? why : "OK");
      if (why) ++errors;
    }
    if (errors) {
      printf("%d error%s found in the archive.\n", errors, errors == 1 ? "" : "s");
      return EXIT_DAMAGED;
    }
    printf("No errors detected in %zu member%s.\n", member_count, member_count == 1 ? "" : "s");
    return EXIT_OK;
  }

  caption = header_text(SFXH_CAPTION, "Self-extracting Archive");
  dflt_dir = header_text(SFXH_DIR, "~/");
  cmdline = header_text(SFXH_CMDLINE, "");
  message = header_text(SFXH_MESSAGE, "");
  overwrite_mode = header.flags & SFXH_OVR_NEVER ? OVR_NEVER : header.flags & SFXH_OVR_ALWAYS ? OVR_ALWAYS : OVR_ASK;

  if (interactive) printf("\033]0;%s\007", caption); /* the terminal's title */
  printf("%s\n", caption);
  for (i = strlen(caption); i > 0; --i) putchar('=');
  putchar('\n');

  if (message[0]) {
    printf("%s\n", message);
    if (interactive && !ask_yes("Continue?", 1)) {
      printf("Nothing extracted.\n");
      return EXIT_FAILED;
    }
  }

  expand_dir(dir_opt ? dir_opt : dflt_dir, extract_dir, sizeof extract_dir);
  if (interactive && !answer_yes && !(header.flags & SFXH_AUTORUN)) {
    if (!dir_opt) {
      printf("Extract to [%s]: ", extract_dir);
      if (read_line(line, sizeof line) && line[0]) expand_dir(line, extract_dir, sizeof extract_dir);
    }
    if (!(header.flags & SFXH_HIDE_OVERWRITE)) choose_overwrite();
    if (header.flags & SFXH_ASK_FILES) choose_files();
  }

  for (i = 0; i < member_count; ++i)
    if (members[i].selected) needed += members[i].usize;
  if (!(header.flags & SFXH_NO_CHECK_SIZE) && needed > free_space(extract_dir)) {
    fprintf(stderr, "tvrksx: not enough space in %s: %llu bytes needed, %llu free\n", extract_dir,
            (unsigned long long)needed, (unsigned long long)free_space(extract_dir));
    return EXIT_FAILED;
  }

  if (make_path(extract_dir) != 0) fail(EXIT_FAILED, "cannot make the folder %s: %s", extract_dir, strerror(errno));
  root = open(extract_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) fail(EXIT_FAILED, "cannot open the folder %s: %s", extract_dir, strerror(errno));
  for (i = 0; i < member_count; ++i) {
    int r;
    if (!members[i].selected) continue;
    r = extract_member(root, &members[i]);
    if (r < 0) ++errors;
    if (r > 0) ++written;
  }
  close(root);

  if (errors) {
    fprintf(stderr, "tvrksx: %d member%s could not be extracted.\n", errors, errors == 1 ? "" : "s");
    return EXIT_FAILED;
  }
  if (!(header.flags & SFXH_NO_SUCCESS_MSG))
    printf("%d file%s extracted to %s\n", written, written == 1 ? "" : "s", extract_dir);

  if (cmdline[0]) {
    char* shown = replace_arrows(cmdline);
    int run = 1;
    if (header.flags & SFXH_ASK_CMDLINE) {
      char q[PATH_MAX + 32];
      snprintf(q, sizeof q, "Run %s ?", shown);
      run = ask_yes(q, 1);
    }
    free(shown);
    if (run && run_command(cmdline) != 0) return EXIT_FAILED;
  }
  return EXIT_OK;
}
