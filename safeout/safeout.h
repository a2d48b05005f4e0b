/* Keeping extracted members inside the extraction folder: the rules every
 * extractor of the program uses (the ZIP library, the RAR library and the
 * self-extractor stub), in plain C so that the statically linked stub
 * compiles the same code in.
 *
 * - Member names: absolute names, drive prefixes, ".." components and
 *   embedded zero bytes are refused; "\" counts as a separator for the
 *   check even where it is kept as a character of the name.
 * - Symbolic links: the target is relative, its ".." come first and climb
 *   at most as deep as the link lies; nothing after the first other
 *   component may climb again. A later link can therefore never reach out
 *   through an earlier one ("up -> ../.." then "esc -> up/.." is refused),
 *   because every link lands inside and only descends from there.
 * - The folder walk: folders below the extraction folder are opened one
 *   component at a time with O_NOFOLLOW | O_DIRECTORY, so nothing is ever
 *   written through a symbolic link, whoever made it. */
#ifndef TOVRIK_SAFEOUT_H
#define TOVRIK_SAFEOUT_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A member name split into its components. parts[0 .. count) are the
 * components, outermost first, each ending in a zero byte; "." and empty
 * components are left out. They point into buf, and parts[0] == buf when
 * count > 0. is_dir: the name ended in a separator (a folder entry), so all
 * parts are folders; otherwise the last part is the file's own name. */
typedef struct safeout_name {
  char* buf;
  char** parts;
  size_t count;
  int is_dir;
} safeout_name;

/* 1 when the name (len bytes, zero bytes included) is safe, with out
 * filled (release it with safeout_name_free); 0 when it is unsafe or empty;
 * -1 when memory ran out. With backslash_separates, "\" splits components
 * (names made on Windows); without it, "\" stays a character of the
 * component, but a name that would be unsafe with it read as a separator
 * is refused all the same. A name of only "." parts is safe and has no
 * parts. */
int safeout_split_name(const char* name, size_t len, int backslash_separates, safeout_name* out);
void safeout_name_free(safeout_name* n);

/* 1 when a symbolic link with this target (len bytes), placed `depth`
 * folders below the extraction folder, stays inside it by the rule above;
 * refused are also empty targets, zero bytes, backslashes and drive
 * prefixes ("c:x"). */
int safeout_link_stays_inside(const char* target, size_t len, size_t depth);

/* The process's file mode creation mask, read from /proc without changing
 * it (umask(2) can only read it by setting it, which would change it for
 * every thread meanwhile); 022 when it cannot be read. */
mode_t safeout_umask(void);

/* ---- the folder walk ----
 * A walker stays in the last folder it opened and moves from there to the
 * next one, up through ".." (checked to be the very folder it came down
 * from) and down again, so a run of members in nested folders costs a few
 * system calls each, however deep they are. One walker serves one thread. */
typedef struct safeout_walker safeout_walker;

enum {
  SAFEOUT_OK = 0,
  SAFEOUT_THROUGH_LINK = 1, /* a component is a symbolic link */
  SAFEOUT_CANNOT_CREATE = 2,
  SAFEOUT_CANNOT_OPEN = 3, /* also: a component is a file */
  SAFEOUT_NO_MEMORY = 4
};

/* A walker below the folder root_fd (duplicated: the caller keeps its
 * own); NULL with errno set when it cannot be made. */
safeout_walker* safeout_walker_new(int root_fd);
void safeout_walker_free(safeout_walker* w);

/* Opens the folder folders[0]/.../folders[n-1] below the root, making the
 * missing ones (mode 0777 through the umask) with create. On SAFEOUT_OK
 * *dir_fd is the folder, owned by the walker and valid until its next call.
 * Otherwise *failed_at is the index of the component that failed and *err
 * the errno. */
int safeout_walk(safeout_walker* w, const char* const* folders, size_t n, int create, int* dir_fd, size_t* failed_at,
                 int* err);

/* Whether the folder the last successful safeout_walk gave was made by
 * this walker (a folder that was there before keeps its mode and time). */
int safeout_walk_made_here(const safeout_walker* w);

#ifdef __cplusplus
}
#endif

#endif
