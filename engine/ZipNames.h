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

// The name rule with the component's settings, taken once per directory read.
struct NameRule {
  zipformat::CodePageRule rule;
  std::string oemCodePage;
  explicit NameRule(const TZipEngine& engine);
  // The text of a stored name or comment of one central header.
  QString text(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags, uint8_t hostSystem,
               uint8_t versionMadeBy) const;
};
