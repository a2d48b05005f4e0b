#include "MemberExtents.h"

#include <algorithm>
#include <numeric>

namespace englib {

// Sorts the entry indices by local offset, then takes each member's end as the next member's
// offset, or the central directory start for the last one. Each member must have a locatable local
// header and data that fits before that end.
bool memberEnds(int fd, const Archive& archive, std::vector<uint64_t>& ends, std::string& error) {
  const auto& e = archive.entries;
  std::vector<size_t> order(e.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return e[a].localOffset < e[b].localOffset; });
  ends.assign(e.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) {
    const CentralEntry& m = e[order[k]];
    uint64_t end = k + 1 < order.size() ? e[order[k + 1]].localOffset : archive.cdStart;
    uint64_t dataStart = 0;
    // An empty span means two entries share one offset.
    if (end == m.localOffset || !locateData(fd, archive, m, dataStart, error)) {
      if (error.empty()) error = "damaged archive: members overlap at " + m.name;
      return false;
    }
    if (dataStart + m.compSize > end) {
      error = "damaged archive: data of " + m.name + " overlaps the next member";
      return false;
    }
    ends[order[k]] = end;
  }
  return true;
}

}  // namespace englib
