/*
 * Builds the plan in two passes. First, every old member becomes an item, in the old order, set to
 * keep it. Then each scanned source does one of three things: it replaces the item of the member
 * that has its name in place, it is appended as a new item, or the update and freshen rules drop
 * it. The file count and byte total cover only stored sources.
 */
#include "AddPlan.h"

#include "DosFileTime.h"

#include <unordered_map>

namespace englib {

bool makeAddPlan(const ZipOptions& o, const Archive& old, std::vector<SourceFile> sources, Reporter& r, AddPlan& plan) {
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < old.entries.size(); ++i) {
    PlanItem keep;
    keep.entry = i;
    plan.items.push_back(keep);
    byName.emplace(old.entries[i].name, i);
  }
  for (auto& src : sources) {
    auto it = byName.find(src.name);
    bool exists = it != byName.end();
    if (exists && src.isDir) continue;  // the folder entry is there already
    if (exists && (o.update || o.freshen)) {
      // Compares in DOS time, so an mtime that rounds to the stored stamp counts as not newer.
      if (toDosDateTime(src.mtime) <= old.entries[it->second].dosTime) {
        if (!r.info("not newer, left unchanged: " + src.name)) return false;
        continue;
      }
    } else if (!exists && o.freshen) {
      continue;
    }
    plan.fileCount++;
    plan.byteTotal += src.size;
    if (exists) {
      PlanItem& item = plan.items[it->second];
      item.fromFile = true;
      item.src = std::move(src);
    } else {
      PlanItem add;
      add.fromFile = true;
      add.src = std::move(src);
      plan.items.push_back(std::move(add));
    }
  }
  return !r.cancelled();
}

}  // namespace englib
