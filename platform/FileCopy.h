#pragma once
// Moving and copying one file without ever leaving a partial or replaced
// target behind: moves refuse an existing target (also across file systems),
// copies go through a temporary name in the target folder and are renamed
// into place only when complete.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace tovrik {

// Whether two paths name the same file (same device and inode). False when
// either does not exist.
bool sameFile(const QString& a, const QString& b);

// Moves from to to; never replaces an existing to. Within a file system the
// rename is atomic (renameat2 with RENAME_NOREPLACE); across file systems the
// file is copied into an unnamed file in the target folder, flushed, linked
// under its name (which never replaces), and only then is the original
// removed.
// False with error set on failure; both files are then where they were.
bool moveFileNoReplace(const QString& from, const QString& to, QString* error = nullptr);

enum class CopyResult { Ok, Cancelled, Failed };

// Called after every block with the bytes copied so far and the total;
// returning false cancels the copy.
using CopyProgress = std::function<bool(int64_t done, int64_t total)>;

// Copies from to to through an unnamed file in to's folder; with replace an
// existing to is replaced when the copy is complete, without it the copy
// fails. A cancelled, failed or killed copy leaves no file behind (where the
// file system has no unnamed files, a hidden ".NAME.part-XXXX" stands in).
CopyResult copyFileAtomic(const QString& from, const QString& to, bool replace, const CopyProgress& progress,
                          QString* error = nullptr);

// Copies n bytes from the descriptor in, at *offset, to the end of out: in
// the kernel (copy_file_range) where the two file systems allow it, else
// through buf (sized on first use). *offset moves past what was copied; in's
// own position is left alone. Returns the bytes copied (fewer only at the end
// of the input), or -1 on a write error. Once the kernel refuses a copy
// between two file systems, later calls go through the buffer directly.
int64_t copyRange(int in, int64_t* offset, int out, size_t n, std::vector<char>& buf);

// Starts writing back to the disk what was written to fd so far, without
// waiting: a later fsync of a large file then has little left to do.
void startWriteBack(int fd);

// The rename that moveFileNoReplace tries first, as renameat2(2) would be
// called (returns 0 or -1 with errno). Tests replace it, for instance to fail
// with EXDEV; nullptr restores the real one.
using RenameNoReplaceFn = std::function<int(const QByteArray& from, const QByteArray& to)>;
void installRenameNoReplace(RenameNoReplaceFn fn);

// Tests: called with the name of each step of a copy as it is reached
// ("block-written" after every block, "linked" when the copy has its name);
// nullptr removes it.
using FileCopyStepFn = std::function<void(const char* step)>;
void installFileCopyStepHook(FileCopyStepFn fn);

}  // namespace tovrik
