// Deleting members: every other member is copied unchanged.
#include "MemberExtents.h"
#include "NewArchive.h"
#include "Operations.h"
#include "Text.h"
#include "Wildcard.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace englib {

namespace {

// Reports the failure, or the cancel instead when the reporter was cancelled, then closes the
// batch and returns 0 members deleted.
int32_t failDelete(Reporter& r, int code, const std::string& text) {
  if (r.cancelled()) r.message(ENGINE_ERR_CANCEL, "operation cancelled; the archive was not changed");
  else r.message(code, text);
  r.batchEnd();
  return 0;
}

// A member matches a spec by wildcard or, when the spec ends in '/', by starting with it, so
// "docs/" takes every member below docs.
bool named(const std::vector<std::string>& specs, const std::string& member) {
  // Specs come with "/" for "\"; a Unix-made name may hold "\" itself.
  const std::string name = slashes(member);
  for (const auto& s : specs)
    if (wildcardMatch(s, name) || (s.back() == '/' && name.compare(0, s.size(), s) == 0)) return true;
  return false;
}

}  // namespace

int32_t runDelete(const ZipOptions& o, Reporter& r) {
  if (o.specs.empty()) return failDelete(r, ENGINE_ERR_NOTHING, "nothing to do: no members named");
  std::vector<std::string> specs;
  // Specs are brought to the same slash form as the member names before matching.
  for (const auto& s : o.specs) specs.push_back(slashes(s));
  Fd fd(::open(o.archive.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
    return failDelete(r, ENGINE_ERR_OPEN, "cannot open " + o.archive + ": " + errnoText(errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Archive old;
  old.nameCodePage = o.nameCodePage;  // members are named as the caller listed them
  std::vector<uint64_t> ends;
  std::string error;
  if (!readArchive(fd.get(), old, error) || !memberEnds(fd.get(), old, ends, error))
    return failDelete(r, ENGINE_ERR_FORMAT, o.archive + ": " + error);

  // All matches are marked first, so that nothing is written when none match.
  std::vector<bool> drop(old.entries.size());
  int32_t deleted = 0;
  for (size_t i = 0; i < old.entries.size(); ++i)
    if (named(specs, old.entries[i].name)) drop[i] = true, ++deleted;
  if (deleted == 0) return failDelete(r, ENGINE_ERR_NOTHING, "nothing to delete: no member matched");
  // Progress is announced in deleted members and in bytes of the whole old file.
  if (!r.fileCount(uint64_t(deleted)) || !r.byteTotal(old.fileSize)) return failDelete(r, ENGINE_ERR_CANCEL, "");

  NewArchive out;
  if (!out.open(o.archive, o.tempDir, error)) return failDelete(r, ENGINE_ERR_WRITE, error);
  ArchiveWriter& w = out.writer();
  w.setTick([&r] { return r.keepAlive(); });
  // The bytes before the first member are carried over unchanged.
  if (old.prefixSize && !w.copyFrom(fd.get(), 0, old.prefixSize))
    return failDelete(r, ENGINE_ERR_WRITE, "write error on the new archive: " + errnoText(errno));
  // Each kept member is copied whole, from its local header to its end, in the old order.
  // Consecutive kept members merge into one copy in the writer, and each central header is
  // rewritten for its new offset.
  for (size_t i = 0; i < old.entries.size(); ++i) {
    const CentralEntry& e = old.entries[i];
    if (drop[i]) {
      if (!r.fileBegin(e.name, e.size) || !r.info("deleting: " + e.name)) return failDelete(r, ENGINE_ERR_CANCEL, "");
      continue;
    }
    uint64_t offset = 0;
    if (!out.nextOffset(offset, error)) return failDelete(r, ENGINE_ERR_TOO_BIG, error);
    if (!w.copyFrom(fd.get(), e.localOffset, ends[i] - e.localOffset))
      return failDelete(r, ENGINE_ERR_WRITE, "write error on the new archive: " + errnoText(errno));
    if (!out.addMember(relocatedCentralHeader(e.raw, offset), e.dosTime, error))
      return failDelete(r, ENGINE_ERR_TOO_BIG, error);
  }
  std::string comment = o.comment ? *o.comment : old.comment;
  // The old archive's permission bits carry over to the replacement.
  if (!out.commit(o.archive, comment, st.st_mode & 07777, o.archiveTime, error))
    return failDelete(r, ENGINE_ERR_WRITE, error);
  r.batchEnd();
  // Returns the number of members removed.
  return deleted;
}

}  // namespace englib
