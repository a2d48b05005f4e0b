// Where each member of an existing archive ends: from its local header to
// the next member (or the central directory), data descriptor included.
// Copying that range keeps a member byte for byte.
#pragma once

#include "ZipFormat.h"

#include <string>
#include <vector>

namespace englib {

// ends[i] belongs to archive.entries[i]; false when members overlap or a
// local header is missing.
bool memberEnds(int fd, const Archive& archive, std::vector<uint64_t>& ends, std::string& error);

}  // namespace englib
