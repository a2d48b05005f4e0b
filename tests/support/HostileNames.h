#pragma once
// One table of hostile member names and symbolic links, run against every
// extractor of the program (the ZIP library, the RAR library and the
// self-extractor stub): each must refuse the same members by the same rule,
// and nothing may land outside the extraction folder. The tests lay out a
// sandbox of target/ (the extraction folder) beside outside/.
#include <ostream>
#include <string>
#include <vector>

namespace hostile {

// "{out}" in a name or link target stands for the absolute path of the
// sandbox's outside/ folder (see expand()).
struct Member {
  std::string name;
  bool link = false;    // a symbolic link whose target is data
  std::string data;     // a file's contents, or the link's target
  bool refused = true;  // false: a safe member, extracted as usual
};

// The rule that must refuse a case's refused members.
enum class Rule { Name, Link };

struct Case {
  const char* label;
  Rule rule;
  std::vector<Member> members;
};

// Test output names a case by its label.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

inline std::string expand(std::string s, const std::string& outside) {
  const std::string key = "{out}";
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + outside.size()))
    s.replace(at, key.size(), outside);
  return s;
}

inline Member file(std::string name, bool refused = true) { return {std::move(name), false, "pwned", refused}; }
inline Member link(std::string name, std::string target, bool refused = true) {
  return {std::move(name), true, std::move(target), refused};
}

inline const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"absolute", Rule::Name, {file("{out}/abs.txt")}},
      {"parent", Rule::Name, {file("../up.txt")}},
      {"climbAfterFolder", Rule::Name, {file("a/../../climb.txt")}},
      {"climbAfterDot", Rule::Name, {file("./../dot.txt")}},
      {"driveRelative", Rule::Name, {file("C:drive.txt")}},
      {"driveBackslash", Rule::Name, {file("C:\\drive.txt")}},
      {"driveSlash", Rule::Name, {file("c:/drive.txt")}},
      {"backslashRoot", Rule::Name, {file("\\root.txt")}},
      {"backslashParent", Rule::Name, {file("..\\bs.txt")}},
      {"backslashClimb", Rule::Name, {file("a\\..\\..\\bs.txt")}},
      {"embeddedZero", Rule::Name, {file(std::string("ok\0/../../zero.txt", 18))}},
      {"linkAbsolute", Rule::Link, {link("la", "{out}")}},
      {"linkParent", Rule::Link, {link("lp", "../outside")}},
      {"linkTooDeep", Rule::Link, {link("d/ld", "../../outside")}},
      {"linkClimbAfterDescent", Rule::Link, {link("d/lc", "e/../../../outside")}},
      {"linkBackslash", Rule::Link, {link("lb", "..\\outside")}},
      {"linkDrive", Rule::Link, {link("lk", "C:/outside")}},
      // An earlier link to the top of the folder is safe; a later one that
      // climbs through it leads outside.
      {"linkChain", Rule::Link, {link("d1/d2/up", "../..", false), link("esc", "d1/d2/up/..")}},
      {"linkChainDeeper",
       Rule::Link,
       {link("d1/d2/up", "../..", false), link("d1/esc", "d2/up/../../outside"), file("d1/esc/pwned.txt", false)}},
      {"linkToLink", Rule::Link, {link("here", ".", false), link("esc", "here/../outside")}},
  };
  return all;
}

}  // namespace hostile
