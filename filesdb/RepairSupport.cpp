/*
 * Carries out the checks every repair shares: the abort flag, the free-space request and safe
 * names, and turns a nonzero errno from a file-system call into filesbd::EFileError.
 * RenameNoReplaceAnyCase builds a rename that changes only letter case out of two non-replacing
 * renames through a free temporary name.
 */
#include "filesdb/RepairSupport.h"

#include <cerrno>
#include <limits>

#include "archive/FilesTools.h"
#include "archive/stringsTools.h"
#include "filesdb/filesBd.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace qm {

void CheckRepairAbort(TPathsList* paths) {
    if (paths == nullptr || !paths->Abort) return;
    // The flag is cleared before raising, so the next repair after an abort starts with it unset.
    paths->Abort = false;
    throw filesbd::EAbortOperation(_("Operation aborted."));
}

void CheckRepairAbort(const TFile& file) {
    // A file with no path belongs to no paths list, and the check is then skipped.
    CheckRepairAbort(file.Path != nullptr ? file.Path->Owner() : nullptr);
}

void CheckRepairSpace(const std::string& path, int64_t bytes) {
    CheckDiskSpace(path, bytes < 0 ? 0 : bytes);
}

int64_t RepairSpaceOf(const TFile& file) {
    const int64_t size = file.GetRomsSize();
    // Doubling past the int64 range is capped at the maximum instead, so the request stays huge
    // rather than wrapping round to a small or negative number.
    if (size > std::numeric_limits<int64_t>::max() / 2) return std::numeric_limits<int64_t>::max();
    return size * 2;
}

void CheckFsResult(int err) {
    if (err != 0) throw filesbd::EFileError(SysErrorMessage(err));
}

void CheckFsResult(int err, const std::string& name) {
    if (err != 0) throw filesbd::EFileError(name + ": " + SysErrorMessage(err));
}

void CheckSafeName(const std::string& name, bool innerPath) {
    if (!IsSafeName(name, innerPath)) throw filesbd::EFileError(UnsafeNameMessage(name, innerPath));
}

int RenameNoReplaceAnyCase(const std::string& from, const std::string& to) {
    int err = Fs().RenameNoReplace(from, to);
    // Only EEXIST between two different names equal apart from case takes the two-step route; any
    // other result is returned as it is.
    if (err != EEXIST || from == to || !SameText(from, to)) return err;
    std::string temporary;
    for (int n = 0; temporary.empty() || PathExists(temporary); ++n)
        temporary = NoSlash(from) + ".rename" + std::to_string(n);
    if ((err = Fs().RenameNoReplace(from, temporary)) != 0) return err;
    err = Fs().RenameNoReplace(temporary, to);
    // The file is put back under its old name; the caller gets the second step's error.
    if (err != 0) Fs().RenameNoReplace(temporary, from);
    return err;
}

}  // namespace qm
