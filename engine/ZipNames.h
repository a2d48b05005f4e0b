#pragma once
// Member names and comments as text, by the one name rule of the directory
// parser (UTF-8 flag, Info-ZIP's Unicode extra fields, the OEM code page)
// with the component's CodePage setting.
#include <QString>
#include <cstdint>
#include <string_view>

class TZipEngine;

#include <string>

#include "ZipDirectory.h"

#include <vector>

struct ZipDirEntry;

// The name rule with the component's settings, taken once per directory read.
// With the name encoding "auto", the names that need a code page are kept and
// read again in the detected one once the whole directory is in (settle).
struct NameRule {
  zipformat::CodePageRule rule;
  std::string oemCodePage;
  std::string chosen;  // a code page for every name that needs one; empty: the rule
  bool detect = false;
  explicit NameRule(const TZipEngine& engine);
  // The text of a stored name or comment of one central header. Names are
  // asked for once per header, in order, each before its comment.
  QString text(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags, uint8_t hostSystem,
               uint8_t versionMadeBy) const;
  // After the directory: the code page detected (empty: none better than the
  // rule) and the pending names of entries read in it.
  std::string settle(std::vector<ZipDirEntry>& entries) const;

 private:
  struct Pending {
    size_t entry;
    bool comment;
    std::string bytes;
  };
  mutable std::vector<Pending> pending_;
  mutable size_t names_ = 0;
};
