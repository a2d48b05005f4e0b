// The rules that keep extracted members inside the extraction folder, for
// the C++ extractors: a thin layer over the C library in safeout/, which
// the self-extractor stub compiles in too, so every extractor judges names
// and links by the very same code.
//
// A member name is split into folder components; absolute names, drive
// prefixes, ".." components and embedded zero bytes are refused, and a
// backslash counts as a separator (so "..\x" is refused too).
#pragma once

#include <new>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pathrules {

// The non-empty components of a "/"-separated path, "." left out.
std::vector<std::string> components(const std::string& path);

struct MemberPath {
  std::vector<std::string> folders;  // folder components, outermost first
  std::string leaf;                  // file name; empty for a folder entry
};

// false when the name is unsafe. A name of only "." components gives no
// folders and no leaf. With backslashSeparates false, "\" is a character of
// the components (names made on Unix), but a name that would be unsafe with
// it read as a separator is still refused.
bool splitMemberName(const std::string& name, MemberPath& out, bool backslashSeparates = true);

// true when a symbolic link with this target, placed in a folder `depth`
// levels below the extraction folder, points inside that folder: the
// target is relative (no drive prefix, no backslash), and any ".." come
// first and climb at most `depth`, so no link climbs out through another.
bool linkTargetStaysInside(const std::string& target, size_t depth);

// The process's file mode creation mask, read from /proc without
// changing it (umask(2) can only read it by setting it, which would change
// it for every thread meanwhile); 022 when it cannot be read.
mode_t processUmask();

}  // namespace pathrules
