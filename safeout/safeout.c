/* The rules of safeout.h. Plain C with the C library only: the stub is
 * linked statically and compiles this file in. */
#include "safeout.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

static int is_sep(char c, int backslash) { return c == '/' || (backslash && c == '\\'); }

/* Whether any component between separators (with "\" one of them) is "..". */
static int climbs(const char* s, size_t len) {
  /* Always treats "\" as a separator too: in "a\..\b" the middle component is "..". */
  size_t i = 0;
  while (i < len) {
    size_t start = i;
    while (i < len && !is_sep(s[i], 1)) ++i;
    if (i - start == 2 && s[start] == '.' && s[start + 1] == '.') return 1;
    ++i;
  }
  return 0;
}

/* Leaves n empty, so a second free, or a free after a refused split, does no harm. */
void safeout_name_free(safeout_name* n) {
  if (!n) return;
  free(n->buf);
  free(n->parts);
  n->buf = NULL;
  n->parts = NULL;
  n->count = 0;
  n->is_dir = 0;
}

int safeout_split_name(const char* name, size_t len, int backslash_separates, safeout_name* out) {
  size_t i, seps = 0, pos = 0;
  /* out is zeroed before any refusal, so safeout_name_free is valid after every return. */
  memset(out, 0, sizeof *out);
  if (len == 0 || memchr(name, 0, len)) return 0;
  /* Judged with "\" as a separator whatever the split below does, so a copy
   * of the files on a system that reads it so is just as safe. */
  if (name[0] == '/' || name[0] == '\\') return 0;
  /* A letter then ":" is a drive prefix, "C:x" or "c:\x", refused whatever follows. */
  if (len >= 2 && name[1] == ':' && is_letter(name[0])) return 0;
  if (climbs(name, len)) return 0;

  for (i = 0; i < len; ++i)
    if (is_sep(name[i], backslash_separates)) ++seps;
  /* Component bytes plus one zero each need at most len + 1 bytes, and there are at most seps + 1
     components. */
  out->buf = malloc(len + 1);
  out->parts = malloc(sizeof(char*) * (seps + 1));
  if (!out->buf || !out->parts) {
    safeout_name_free(out);
    return -1;
  }
  i = 0;
  while (i < len) {
    size_t start = i, n;
    while (i < len && !is_sep(name[i], backslash_separates)) ++i;
    n = i - start;
    /* Empty and "." components are dropped: "a//./b" gives "a" and "b". */
    if (n > 0 && !(n == 1 && name[start] == '.')) {
      memcpy(out->buf + pos, name + start, n);
      out->buf[pos + n] = 0;
      out->parts[out->count++] = out->buf + pos;
      pos += n + 1;
    }
    ++i;
  }
  /* Only the last byte decides: "a/b/" is a folder entry, "a/b/." is not. */
  out->is_dir = is_sep(name[len - 1], backslash_separates);
  return 1;
}

int safeout_link_stays_inside(const char* target, size_t len, size_t depth) {
  size_t i = 0, ups = 0;
  int descended = 0;
  if (len == 0 || target[0] == '/' || memchr(target, 0, len) || memchr(target, '\\', len)) return 0;
  /* Any second byte ":" is refused, not only after a letter. */
  if (len >= 2 && target[1] == ':') return 0;
  while (i < len) {
    size_t start = i, n;
    while (i < len && target[i] != '/') ++i;
    n = i - start;
    /* At depth 2: "../../x" is kept, "../../../x" refused, and "../a/../b" refused at its second
       "..", which follows a descent. */
    if (n == 2 && target[start] == '.' && target[start + 1] == '.') {
      /* Climbing after a descent could climb out of a folder that is
       * itself a link (made by an earlier member) and so out of the
       * extraction folder. */
      if (descended) return 0;
      ++ups;
    } else if (n > 0 && !(n == 1 && target[start] == '.')) {
      descended = 1;
    }
    ++i;
  }
  return ups <= depth;
}

mode_t safeout_umask(void) {
  const mode_t fallback = 022;
  char buf[4096];
  size_t n = 0;
  const char* p;
  mode_t v = 0;
  int any = 0;
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallback;
  while (n < sizeof buf - 1) {
    ssize_t r = read(fd, buf + n, sizeof buf - 1 - n);
    if (r <= 0) break;
    n += (size_t)r;
  }
  close(fd);
  if (n == 0) return fallback;
  buf[n] = 0;
  /* The leading newline makes the key match only at a line's start; 7 is that key's length. */
  p = strstr(buf, "\nUmask:");
  if (!p) return fallback;
  p += 7;
  while (*p == ' ' || *p == '\t') ++p;
  /* "Umask:\t0022" gives 022; a non-octal first character leaves the fallback. */
  for (; *p >= '0' && *p <= '7'; ++p, any = 1) v = (mode_t)(v * 8 + (mode_t)(*p - '0'));
  return any ? (mode_t)(v & 0777) : fallback;
}

/* ---- the folder walk ---- */

typedef struct {
  /* level: one folder the walker is inside, outermost first, with the identity it had when opened,
     so a climb back can be checked. */
  char* name;
  dev_t dev;
  ino_t ino;
} level;

typedef struct {
  dev_t dev;
  ino_t ino;
  int used;
} folder_id;

struct safeout_walker {
  int root;
  int cur; /* the folder of path[depth - 1]; -1 at the root */
  level* path;
  size_t depth, cap;
  folder_id* made; /* the folders this walker made, hashed by identity */
  size_t made_count, made_cap;
};

#define WALK_FLAGS (O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC)

safeout_walker* safeout_walker_new(int root_fd) {
  safeout_walker* w = calloc(1, sizeof *w);
  if (!w) return NULL;
  w->cur = -1;
  /* Duplicated so the walker owns its root; the caller may close its own fd. */
  w->root = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (w->root < 0) {
    free(w);
    return NULL;
  }
  return w;
}

static void reset(safeout_walker* w) {
  if (w->cur >= 0) close(w->cur);
  w->cur = -1;
  while (w->depth) free(w->path[--w->depth].name);
}

void safeout_walker_free(safeout_walker* w) {
  if (!w) return;
  reset(w);
  close(w->root);
  free(w->path);
  free(w->made);
  free(w);
}

static size_t slot_of(const folder_id* t, size_t cap, dev_t dev, ino_t ino) {
  /* cap is a power of two (64, then doubled), so the mask replaces a modulo; linear probing
     returns the slot holding (dev, ino) or the first free one, and the 3/4 load limit keeps a free
     one. */
  size_t h = (size_t)((uint64_t)ino * 0x9E3779B97F4A7C15ull ^ (uint64_t)dev) & (cap - 1);
  while (t[h].used && !(t[h].dev == dev && t[h].ino == ino)) h = (h + 1) & (cap - 1);
  return h;
}

static int remember_made(safeout_walker* w, dev_t dev, ino_t ino) {
  size_t h;
  /* From cap 0 the first call makes 64 slots; at 64 the 49th entry doubles it, rehashing every
     used slot. A failed calloc keeps the old table and reports 0. */
  if ((w->made_count + 1) * 4 > w->made_cap * 3) {
    size_t cap = w->made_cap ? w->made_cap * 2 : 64, i;
    folder_id* t = calloc(cap, sizeof *t);
    if (!t) return 0;
    for (i = 0; i < w->made_cap; ++i)
      if (w->made[i].used) t[slot_of(t, cap, w->made[i].dev, w->made[i].ino)] = w->made[i];
    free(w->made);
    w->made = t;
    w->made_cap = cap;
  }
  h = slot_of(w->made, w->made_cap, dev, ino);
  if (!w->made[h].used) {
    w->made[h].dev = dev;
    w->made[h].ino = ino;
    w->made[h].used = 1;
    ++w->made_count;
  }
  return 1;
}

int safeout_walk_made_here(const safeout_walker* w) {
  const level* l;
  /* At the root, or before any folder was made, the answer is 0. */
  if (!w->depth || !w->made_cap) return 0;
  l = &w->path[w->depth - 1];
  return w->made[slot_of(w->made, w->made_cap, l->dev, l->ino)].used;
}

/* One level up. The parent must be the folder the walk came down through;
 * when it is not (a folder was moved meanwhile) the caller starts again
 * from the root. */
static int up(safeout_walker* w) {
  struct stat st;
  int parent;
  const level* expected;
  /* From the first level the parent is the root itself, so no ".." is opened. */
  if (w->depth == 1) {
    reset(w);
    return 1;
  }
  /* If a folder was moved, the ".." reached differs from the recorded parent and the climb fails. */
  parent = openat(w->cur, "..", WALK_FLAGS);
  if (parent < 0) return 0;
  expected = &w->path[w->depth - 2];
  if (fstat(parent, &st) != 0 || st.st_dev != expected->dev || st.st_ino != expected->ino) {
    close(parent);
    return 0;
  }
  close(w->cur);
  w->cur = parent;
  free(w->path[--w->depth].name);
  return 1;
}

int safeout_walk(safeout_walker* w, const char* const* folders, size_t n, int create, int* dir_fd, size_t* failed_at,
                 int* err) {
  size_t common = 0, i;
  while (common < w->depth && common < n && strcmp(w->path[common].name, folders[common]) == 0) ++common;
  while (w->depth > common) {
    if (!up(w)) {
      /* After a failed climb everything is opened again from folders[0]. */
      reset(w);
      break;
    }
  }
  for (i = w->depth; i < n; ++i) {
    const char* c = folders[i];
    int at = w->cur >= 0 ? w->cur : w->root, made = 0, fd;
    struct stat st;
    fd = openat(at, c, WALK_FLAGS);
    /* An EEXIST means the folder appeared between the calls; it is then opened like any other,
       still with O_NOFOLLOW, and made stays 0. */
    if (fd < 0 && errno == ENOENT && create) {
      if (mkdirat(at, c, 0777) == 0) made = 1;
      else if (errno != EEXIST) {
        *failed_at = i;
        *err = errno;
        return SAFEOUT_CANNOT_CREATE;
      }
      fd = openat(at, c, WALK_FLAGS);
    }
    /* Levels opened so far stay on the path, so the next call starts from folders[i - 1]. */
    if (fd < 0) {
      *failed_at = i;
      *err = errno;
      /* Looks at the entry without following it, to tell a link from other failures. */
      if (fstatat(at, c, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return SAFEOUT_THROUGH_LINK;
      return SAFEOUT_CANNOT_OPEN;
    }
    if (fstat(fd, &st) != 0) {
      *failed_at = i;
      *err = errno;
      close(fd);
      return SAFEOUT_CANNOT_OPEN;
    }
    if (w->depth == w->cap) {
      size_t cap = w->cap ? w->cap * 2 : 16;
      level* p = realloc(w->path, cap * sizeof *p);
      if (!p) {
        close(fd);
        *failed_at = i;
        *err = ENOMEM;
        return SAFEOUT_NO_MEMORY;
      }
      w->path = p;
      w->cap = cap;
    }
    w->path[w->depth].name = strdup(c);
    /* Only folders this call created enter the set. */
    if (!w->path[w->depth].name || (made && !remember_made(w, st.st_dev, st.st_ino))) {
      free(w->path[w->depth].name);
      close(fd);
      *failed_at = i;
      *err = ENOMEM;
      return SAFEOUT_NO_MEMORY;
    }
    w->path[w->depth].dev = st.st_dev;
    w->path[w->depth].ino = st.st_ino;
    ++w->depth;
    /* Only the deepest folder's fd stays open; those above are reached again through "..". */
    if (w->cur >= 0) close(w->cur);
    w->cur = fd;
  }
  *dir_fd = w->cur >= 0 ? w->cur : w->root;
  return SAFEOUT_OK;
}
