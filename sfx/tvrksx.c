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
 * restored. A folder named with "><" lies in the temporary folder that all
 * users share: it is used only when it is the user's own and private, and
 * "><" alone gets a new private folder. Texts from the archive reach the
 * terminal only filtered, and the command run afterwards is shown as the
 * words that run. Plain C with zlib's inflate linked in: no other run-time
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
#include "SfxReader.h"
#include "SfxText.h"

/* The icon image a file manager may show; the engine replaces these bytes
 * with the icon chosen for the archive. */
__attribute__((used, section(".tvrkicon"))) static const unsigned char tvrk_icon[744] = {
#include "tovrik_icon.inc"
};

#define EXIT_OK 0
#define EXIT_FAILED 1  /* errors while extracting, or the user cancelled */
#define EXIT_DAMAGED 2 /* the archive itself is damaged */
#define EXIT_USAGE 3

static int self_fd = -1;
static SfxArchive archive;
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

/* A member name as it may go to the terminal: control characters (which a
 * hostile name could use to rewrite the screen), C1 ones included, shown as
 * '?'. Returns a static buffer. */
static const char* shown(const char* name) {
  static char buf[1024];
  return sfx_printable_into(buf, sizeof buf, name);
}

/* A folder for the terminal, filtered the same way (a static buffer of its
 * own, so a name and a folder can go into one message). */
static const char* shown_path(const char* path) {
  static char buf[PATH_MAX];
  return sfx_printable_into(buf, sizeof buf, path);
}

/* ---- the archive at the end of our own file ---- */

static uint64_t open_self(void) {
  struct stat st;
  const char* why;
  self_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (self_fd < 0 || fstat(self_fd, &st) != 0) fail(EXIT_DAMAGED, "cannot read my own file");
  why = sfx_open(self_fd, (uint64_t)st.st_size, &archive);
  if (why) fail(why == sfx_out_of_memory ? EXIT_FAILED : EXIT_DAMAGED, "%s", why);
  members = archive.members;
  member_count = archive.count;
  header = archive.header;
  have_header = archive.have_header;
  return archive.start;
}

static char* header_text(int i, const char* dflt) {
  char* s;
  if (!have_header || (i == SFXH_MESSAGE && header.form != 'V')) return strdup(dflt);
  s = xmalloc(header.len[i] + 1);
  memcpy(s, header.text[i], header.len[i]);
  s[header.len[i]] = 0;
  return s;
}

/* A header text as it may be printed (see sfx_printable). */
static char* shown_text(int i, const char* dflt, int keep_lines) {
  char* s;
  if (!have_header || (i == SFXH_MESSAGE && header.form != 'V')) s = sfx_printable(dflt, strlen(dflt), keep_lines);
  else s = sfx_printable((const char*)header.text[i], header.len[i], keep_lines);
  if (!s) fail(EXIT_FAILED, "out of memory");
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
    case SAFEOUT_THROUGH_LINK: *why = "path leads through a link or a file"; return -1;
    default: *why = err == ENOTDIR ? "path leads through a link or a file" : strerror(err); return -1;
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

/* Decompresses a member into sink, checking its size and CRC; output past
 * the stated size is never passed on. 0 on success, else a reason. */
static const char* unpack(const Member* m, sink_fn sink, void* ctx) { return sfx_unpack(self_fd, m, sink, ctx); }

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

/* Whether a DOS date-time names a real moment: mktime would roll 31 February
 * into March, and such a file is better left dated when it was made. */
static int dos_time_exists(uint32_t dos) {
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned year = ((dos >> 25) & 0x7F) + 1980, month = (dos >> 21) & 0x0F, day = (dos >> 16) & 0x1F;
  unsigned last;
  if (month < 1 || month > 12 || day < 1) return 0;
  last = days[month - 1] + (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0));
  return day <= last && ((dos >> 11) & 0x1F) < 24 && ((dos >> 5) & 0x3F) < 60 && (dos & 0x1F) < 30;
}

static void set_times(int fd, uint32_t dos) {
  struct tm tm;
  struct timespec ts[2];
  if (!dos_time_exists(dos)) return;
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

/* Runs the argument vector and waits for it; its exit status, -1 when it
 * could not be started or did not end normally. */
static int run_words(char* const* argv) {
  int status;
  pid_t pid;
  fflush(stdout);
  pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    fprintf(stderr, "tvrksx: cannot run %s: %s\n", shown(argv[0]), strerror(errno));
    _exit(127);
  }
  if (pid < 0 || waitpid(pid, &status, 0) < 0) {
    fprintf(stderr, "tvrksx: cannot run %s\n", shown(argv[0]));
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The stored command line, after the extraction: what runs is shown as its
 * quoted argument vector, in the question when the header lets the user
 * decline, else as a notice before it starts. -1 when it did not run
 * well. */
static int run_command(const char* cmdline) {
  int count, run = 1, result = 0;
  char** words = sfx_command_words(cmdline, strlen(cmdline), extract_dir, &count);
  char* quoted;
  if (!words) {
    if (count < 0) fail(EXIT_FAILED, "out of memory");
    return 0;
  }
  quoted = sfx_quoted_words(words);
  if (!quoted) fail(EXIT_FAILED, "out of memory");
  if ((header.flags & SFXH_ASK_CMDLINE) && interactive && !answer_yes) {
    char* q = xmalloc(strlen(quoted) + 8);
    sprintf(q, "Run %s ?", quoted);
    run = ask_yes(q, 1);
    free(q);
  } else {
    printf("Running: %s\n", quoted);
  }
  if (run) result = run_words(words) == 0 ? 0 : -1;
  free(quoted);
  sfx_free_words(words);
  return result;
}

/* ---- a folder in the temporary folder ---- */

/* "><" names the temporary folder, which other users share: a folder below
 * it is only used when it is this user's own real folder that nobody else
 * may write into, and "><" alone gets a new private folder each time. */
enum { TEMP_NONE, TEMP_FRESH, TEMP_NAMED };
static int temp_form;
static char temp_base[PATH_MAX]; /* the temporary folder itself */
static char temp_sub[PATH_MAX];  /* the folder below it ("><NAME") */

static const char* temporary_folder(void) {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

/* The folder the header or the user named, into extract_dir. */
static void choose_dir(const char* in) {
  size_t l;
  temp_form = TEMP_NONE;
  if (in[0] != '>' || in[1] != '<') {
    expand_dir(in, extract_dir, sizeof extract_dir);
    return;
  }
  snprintf(temp_base, sizeof temp_base, "%s", temporary_folder());
  for (in += 2; *in == '/'; ++in) {
  }
  snprintf(temp_sub, sizeof temp_sub, "%s", in);
  for (l = strlen(temp_sub); l > 0 && temp_sub[l - 1] == '/'; --l) temp_sub[l - 1] = 0;
  temp_form = temp_sub[0] ? TEMP_NAMED : TEMP_FRESH;
  l = strlen(temp_base);
  if ((size_t)snprintf(extract_dir, sizeof extract_dir, "%s%s%s", temp_base, l && temp_base[l - 1] == '/' ? "" : "/",
                       temp_form == TEMP_FRESH ? "tvrksx-XXXXXX" : temp_sub) >= sizeof extract_dir)
    fail(EXIT_FAILED, "cannot make the folder %s: %s", shown_path(temp_sub), strerror(ENAMETOOLONG));
}

/* The folder below dirfd named part, made private when it is new; -1 (with
 * a message naming path) unless it is a real folder of this user that
 * others cannot write into. */
static int open_own_folder(int dirfd, const char* part, const char* path) {
  struct stat st;
  const char* why = NULL;
  int fd;
  if (strcmp(part, "..") == 0) {
    fprintf(stderr, "tvrksx: refused the folder %s (it leaves the temporary folder)\n", shown_path(path));
    return -1;
  }
  if (mkdirat(dirfd, part, 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "tvrksx: cannot make the folder %s: %s\n", shown_path(path), strerror(errno));
    return -1;
  }
  fd = openat(dirfd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) why = errno == ELOOP || errno == ENOTDIR ? "it is a link or not a folder" : strerror(errno);
  else if (fstat(fd, &st) != 0) why = strerror(errno);
  else if (st.st_uid != geteuid()) why = "it belongs to another user";
  else if (st.st_mode & S_IWOTH) why = "other users may write into it";
  if (why) {
    fprintf(stderr, "tvrksx: refused the folder %s (%s)\n", shown_path(path), why);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

/* Makes or checks the folder that "><" named and opens it; -1 after a
 * message when it cannot be used. */
static int open_temp_dir(void) {
  int base = open(temp_base, O_RDONLY | O_DIRECTORY | O_CLOEXEC), fd;
  if (base < 0) {
    fprintf(stderr, "tvrksx: cannot open the folder %s: %s\n", shown_path(temp_base), strerror(errno));
    return -1;
  }
  if (temp_form == TEMP_FRESH) {
    /* mkdtemp makes it with mode 0700 under a name nobody could guess;
     * it is opened again without following links and checked all the
     * same, for a temporary folder that lacks the sticky bit. */
    if (!mkdtemp(extract_dir)) {
      fprintf(stderr, "tvrksx: cannot make the folder %s: %s\n", shown_path(extract_dir), strerror(errno));
      close(base);
      return -1;
    }
    fd = open_own_folder(base, strrchr(extract_dir, '/') + 1, extract_dir);
    if (fd >= 0) printf("Extracting into the new folder %s\n", shown_path(extract_dir));
  } else {
    char path[PATH_MAX];
    char* save = NULL;
    char* part;
    fd = base;
    base = -1;
    snprintf(path, sizeof path, "%s", temp_base);
    for (part = strtok_r(temp_sub, "/", &save); part && fd >= 0; part = strtok_r(NULL, "/", &save)) {
      int next;
      size_t l = strlen(path);
      if (strcmp(part, ".") == 0) continue;
      if ((size_t)snprintf(path + l, sizeof path - l, "%s%s", l && path[l - 1] == '/' ? "" : "/", part) >=
          sizeof path - l) {
        fprintf(stderr, "tvrksx: cannot make the folder %s: %s\n", shown_path(extract_dir), strerror(ENAMETOOLONG));
        close(fd);
        return -1;
      }
      next = open_own_folder(fd, part, path);
      close(fd);
      fd = next;
    }
  }
  if (base >= 0) close(base);
  return fd;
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
  printf(
      "Usage: %s [-d FOLDER] [-y] [-l | -t] [-h]\n"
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
      total = members[i].usize > UINT64_MAX - total ? UINT64_MAX : total + members[i].usize;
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

  /* The header's texts are the archive maker's: they reach the terminal
   * only through the filter, so that none can rewrite what is shown. */
  caption = shown_text(SFXH_CAPTION, "Self-extracting Archive", 0);
  dflt_dir = header_text(SFXH_DIR, "~/");
  cmdline = header_text(SFXH_CMDLINE, "");
  message = shown_text(SFXH_MESSAGE, "", 1);
  overwrite_mode = header.flags & SFXH_OVR_NEVER ? OVR_NEVER : header.flags & SFXH_OVR_ALWAYS ? OVR_ALWAYS : OVR_ASK;

  if (interactive) printf("\033]0;%s\007", caption); /* the terminal's title */
  printf("%s\n", caption);
  for (i = 0; caption[i]; ++i) /* one '=' for each character */
    if (((unsigned char)caption[i] & 0xC0) != 0x80) putchar('=');
  putchar('\n');

  if (message[0]) {
    printf("%s\n", message);
    if (interactive && !ask_yes("Continue?", 1)) {
      printf("Nothing extracted.\n");
      return EXIT_FAILED;
    }
  }

  choose_dir(dir_opt ? dir_opt : dflt_dir);
  if (interactive && !answer_yes && !(header.flags & SFXH_AUTORUN)) {
    if (!dir_opt) {
      printf("Extract to [%s]: ", shown_path(extract_dir));
      if (read_line(line, sizeof line) && line[0]) choose_dir(line);
    }
    if (!(header.flags & SFXH_HIDE_OVERWRITE)) choose_overwrite();
    if (header.flags & SFXH_ASK_FILES) choose_files();
  }

  /* Stated sizes are the archive's word: their sum stops at the largest
   * value rather than wrapping past it to something small. */
  for (i = 0; i < member_count; ++i)
    if (members[i].selected) needed = members[i].usize > UINT64_MAX - needed ? UINT64_MAX : needed + members[i].usize;
  if (!(header.flags & SFXH_NO_CHECK_SIZE) && needed > free_space(extract_dir)) {
    fprintf(stderr, "tvrksx: not enough space in %s: %llu bytes needed, %llu free\n", shown_path(extract_dir),
            (unsigned long long)needed, (unsigned long long)free_space(extract_dir));
    return EXIT_FAILED;
  }

  if (temp_form != TEMP_NONE) {
    root = open_temp_dir();
    if (root < 0) {
      fprintf(stderr, "tvrksx: nothing extracted.\n");
      return EXIT_FAILED;
    }
  } else {
    if (make_path(extract_dir) != 0)
      fail(EXIT_FAILED, "cannot make the folder %s: %s", shown_path(extract_dir), strerror(errno));
    root = open(extract_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) fail(EXIT_FAILED, "cannot open the folder %s: %s", shown_path(extract_dir), strerror(errno));
  }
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
    printf("%d file%s extracted to %s\n", written, written == 1 ? "" : "s", shown_path(extract_dir));

  if (cmdline[0] && run_command(cmdline) != 0) return EXIT_FAILED;
  return EXIT_OK;
}
