// What an add does with each member of the new archive: keep an old one
// unchanged, or store a file (new, or replacing the old member in place).
#pragma once

#include "FileScanner.h"
#include "Reporter.h"
#include "ZipFormat.h"
#include "ZipOptions.h"

#include <cstddef>
#include <vector>

namespace englib {

constexpr size_t kNoEntry = size_t(-1);

struct PlanItem {
  size_t entry = kNoEntry;  // the old member this item keeps or replaces
  bool fromFile = false;    // store src (else copy the old member)
  SourceFile src;
};

struct AddPlan {
  std::vector<PlanItem> items;
  size_t fileCount = 0;  // items stored from files
  uint64_t byteTotal = 0;
};

// Applies update/freshen rules; false when cancelled.
bool makeAddPlan(const ZipOptions& o, const Archive& old, std::vector<SourceFile> sources, Reporter& r, AddPlan& plan);

}  // namespace englib
