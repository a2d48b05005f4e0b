// Adding a file too large to hold in memory: read, compressed and written
// block by block by the writer itself, the local header completed last.
#pragma once

#include "ArchiveWriter.h"
#include "MemberEntry.h"
#include "Reporter.h"

namespace englib {

enum class StreamResult { Ok, Skipped, Fatal };

// On Ok, entry describes the member written at headerPos.  Skipped: the
// file was reported and nothing was written.  Fatal: the archive cannot be
// completed (write error, cancel); error says why unless cancelled.
StreamResult streamFile(const SourceFile& f, const CompressSettings& s, ArchiveWriter& w, Reporter& r, NewEntry& entry,
                        uint64_t& headerPos, std::string& error);

}  // namespace englib
