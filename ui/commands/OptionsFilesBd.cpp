// The preferences' reach into the files database.
#include "ui/commands/OptionsFilesBd.h"

#include "archive/archivemanager.h"
#include "filesdb/CaseRules.h"
#include "filesdb/filesBd.h"

namespace qm {

namespace {

// Codes outside the range from coDatabase to coDontCare fall back to coDontCare, so the cast only
// ever receives a value inside that range.
TCaseOptions CaseOf(int code) {
    return code >= coDatabase && code <= coDontCare ? static_cast<TCaseOptions>(code) : coDontCare;
}

}  // namespace

std::vector<std::string> FilesBdRomPaths(const TFilesBd& filesBd) {
    std::vector<std::string> paths;
    for (int i = 0; i < filesBd.GetPathCount(); ++i) paths.push_back(filesBd.GetPath(i)->GetPath());
    return paths;
}

// With a database, it gets the folder and level, and a separate manager is set too only when one
// is given and it differs from the database's own. With no database, only the manager is set.
void ApplyWorkSettings(TFilesBd* filesBd, TArchiveManager* manager, const std::string& tempDir, int compLevel) {
    if (filesBd != nullptr) {
        if (!tempDir.empty()) filesBd->SetTempDir(tempDir);
        filesBd->SetCompressionLevel(compLevel);
        // A manager that is the database's own, or none at all, needs no second pass.
        if (manager == nullptr || manager == filesBd->ArchiveManager()) return;
    }
    if (manager != nullptr) {
        if (!tempDir.empty()) manager->SetTempDir(tempDir);
        manager->SetCompressionLevel(compLevel);
    }
}

void ApplyNamingRules(TFilesBd& filesBd, int setsCase, int romsCase, bool fixExtension) {
    filesBd.FileCaseOptions = CaseOf(setsCase);
    filesBd.RomFileCaseOptions = CaseOf(romsCase);
    filesBd.SetPlugInSuggeredExtension(fixExtension);
}

void MatchAllFiles(TFilesBd& filesBd) { filesBd.MatchAll(); }

int64_t MatchAllFilesUntilCancel(TFilesBd& filesBd) {
    // INT64_MAX sets no limit on the file count, and true lets the abort flag stop the run between
    // two files.
    const TFilesBd::TMatchRun run = filesBd.MatchAllStepped(INT64_MAX, true);
    // A Cancel that came after the last file stops nothing later.
    filesBd.Paths().Abort = false;
    // A run that finished on its own gives -1, so zero or more always means the number of files to
    // redo after a Cancel.
    return run.Stopped ? run.Matched : -1;
}

void MatchFirstFiles(TFilesBd& filesBd, int64_t count) { filesBd.MatchAllStepped(count, false); }

std::string CaseSample(std::string_view text, int caseCode) { return ApplyCaseOption(text, CaseOf(caseCode)); }

}  // namespace qm
