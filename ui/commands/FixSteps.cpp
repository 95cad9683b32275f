// The steps of the fix as one table: each row says what the step works on, what it
// does to one candidate and how a failure that ends it is taken; one runner gives every
// step the same frame (its counts, its scopes, its candidates, its progress).
#include <iterator>
#include <optional>
#include <unordered_set>

#include "archive/FilesTools.h"
#include "archive/archive.h"
#include "archive/archivemanager.h"
#include "archive/stringsTools.h"
#include "filesdb/RomCopyIndex.h"
#include "filesdb/filesBd.h"
#include "platform/Exception.h"
#include "platform/Text.h"
#include "ui/commands/FixFailure.h"
#include "ui/commands/FixPipeline.h"

namespace qm {

using fix::RecordedOr;
using fix::TItemAction;
using fix::WhereText;

// Every Start of the progress window is undone by its Stop however the step ends, so
// that the window hides and the main window is enabled again.
class TFixPipeline::TProgressScope {
public:
    explicit TProgressScope(TFixPipeline& owner) : owner_(owner) {}
    ~TProgressScope() {
        if (started_ && owner_.Progress.Stop) owner_.Progress.Stop();
    }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

    void Start(int maximum) {
        TFixProgress& progress = owner_.Progress;
        if (progress.SetMax) progress.SetMax(maximum);
        if (progress.SetPosition) progress.SetPosition(0);
        if (progress.Start) progress.Start();
        started_ = true;
    }

private:
    TFixPipeline& owner_;
    bool started_ = false;
};

struct TFixPipeline::TStepRow {
    // How the step takes the failure that ends its walk. The abort flags are cleared
    // first (but see keepsAbortOnFatal), then every file is matched again when
    // matchesAll says so, then the row's ended runs; the failure goes on unless it is a
    // cancel the step takes as its own end.
    struct TEnding {
        bool flagsError = false;         // FixError, unless it is a cancel
        bool countsError = false;        // one error more, unless it is a cancel
        bool keepsAbortOnFatal = false;  // a full disk or a failed system call passes untouched
        bool matchesAll = false;
        bool cancelEndsStep = false;  // a cancel ends the step with what it did; the fix stops after it
    };

    TFixStep step;
    bool TFixSwitches::*switchedBy;  // the profile's switch that turns it on
    std::string (*operation)();  // what it does to one candidate, "%1" the place
    std::string (*waitText)();   // the progress text of a candidate, "%1" its name
    std::vector<TCandidate> (TFixPipeline::*candidates)(bool mode);
    // The walk over the candidates; most steps take EachCandidate with the two below.
    void (TFixPipeline::*walk)(TStepRun& run);
    bool (TFixPipeline::*wanted)(const TCandidate& c);  // still to do when its turn comes
    void (TFixPipeline::*work)(const TCandidate& c, TStepRun& run);
    fix::TItemClauses clauses;
    TEnding ending;
    // When the step has walked its candidates, error set when a failure ended the walk.
    void (TFixPipeline::*ended)(TStepRun& run, std::exception_ptr error);
};

struct TFixPipeline::TStepRun {
    const TStepRow& row;
    TStepResult& result;
    TProgressScope& progress;
    std::vector<TCandidate> candidates;
    TPath* firstPath = nullptr;  // that of the first candidate when the step began
    // The imports': whether the user said No to all, and where the copies lie, read once
    // for the step and kept in step by each import.
    bool noMorePrompts = false;
    std::optional<TRomCopyIndex> copies;
};

namespace {

using A = TItemAction;

}  // namespace

const TFixPipeline::TStepRow& TFixPipeline::Row(TFixStep step) {
    using P = TFixPipeline;
    // In the order of TFixStep. The clauses: on a cancel, on a file to be ignored, on any
    // other failure of one candidate.
    static constexpr TStepRow kRows[] = {
        {TFixStep::RenameFiles, &TFixSwitches::renameFiles,
         [] { return _("Renaming file %1"); }, [] { return _("Renaming %1"); },
         &P::RenameFilesCandidates, &P::EachCandidate, &P::FileStillSelected, &P::RenameFile,
         {A::FlagPropagate, A::BoxFlag, A::BoxFlag}, {.flagsError = true, .matchesAll = true}, nullptr},
        {TFixStep::RemoveUselessRoms, &TFixSwitches::removeRoms,
         [] { return _("Removing rom %1"); }, [] { return _("Moving %1"); },
         &P::UselessRomsCandidates, &P::EachCandidate, &P::RomStillSelected, &P::RemoveUselessRom,
         {A::Propagate, A::Propagate, A::Propagate}, {.keepsAbortOnFatal = true}, nullptr},
        {TFixStep::RenameRoms, &TFixSwitches::renameRoms,
         [] { return _("Renaming roms of %1"); }, [] { return _("Renaming %1"); },
         &P::RenameRomsCandidates, &P::RenameRomsWalk, nullptr, nullptr,
         {A::Propagate, A::Propagate, A::Propagate}, {.flagsError = true, .countsError = true, .matchesAll = true},
         &P::RenameRomsEnded},
        {TFixStep::ImportRoms, &TFixSwitches::findRoms,
         [] { return _("Importing rom %1"); }, [] { return _("Importing %1"); },
         &P::ImportCandidates, &P::ImportWalk, &P::StillImportable, &P::ImportRom,
         {A::FlagPropagate, A::FlagNext, A::BoxFlag}, {.flagsError = true, .matchesAll = true}, nullptr},
        {TFixStep::RemoveUselessFiles, &TFixSwitches::removeFiles,
         [] { return _("Removing file %1"); }, [] { return _("Moving %1"); },
         &P::UselessFilesCandidates, &P::EachCandidate, &P::FileStillSelected, &P::RemoveUselessFile,
         {A::Propagate, A::Box, A::Box}, {.matchesAll = true, .cancelEndsStep = true}, nullptr},
        {TFixStep::CreateDummyRoms, &TFixSwitches::createDummy,
         [] { return _("Creating rom %1"); }, [] { return _("Creating rom %1"); },
         &P::DummyCandidates, &P::EachCandidate, &P::StillMissingDump, &P::CreateDummyRom,
         {A::FlagPropagate, A::FlagNext, A::BoxFlag}, {.flagsError = true}, &P::DummiesEnded},
        {TFixStep::ReZip, &TFixSwitches::reZip,
         [] { return _("Rezipping file %1"); }, [] { return _("Rezipping %1"); },
         &P::ReZipCandidates, &P::EachCandidate, &P::FileStillSelected, &P::ReZipFile,
         {A::FlagPropagate, A::BoxFlag, A::BoxFlag}, {.flagsError = true, .matchesAll = true}, &P::ReZipEnded},
    };
    static_assert([] {
        for (size_t i = 0; i < std::size(kRows); ++i)
            if (static_cast<size_t>(kRows[i].step) != i) return false;
        return std::size(kRows) == static_cast<size_t>(TFixStep::ReZip) + 1;
    }());
    return kRows[static_cast<size_t>(step)];
}

std::string TFixPipeline::OperationText(TFixStep step) { return Row(step).operation(); }

fix::TItemClauses TFixPipeline::ItemClauses(TFixStep step) { return Row(step).clauses; }

bool TFixPipeline::Enabled(TFixStep step) const { return switches_.*Row(step).switchedBy; }

// ---- The frame of a step ---------------------------------------------------------------

void TFixPipeline::BeginStep() {
    failedAt_.clear();
    rewritingStep_ = TFixStep::RenameFiles;  // until the step names what it does
    if (Progress.SetWaitString) Progress.SetWaitString(_("Scanning..."));
    if (Progress.SetPosition) Progress.SetPosition(0);
    if (Progress.SetShowCancelButton) Progress.SetShowCancelButton(true);
}

TFixPipeline::TStepScope::TStepScope(TFixPipeline& owner) : owner_(owner), caches_(owner.filesBd_) {
    owner_.fixesOf_.clear();
    // Work files come and go without waiting for the archives.
    rewrites_.AddScratchFolder(owner.filesBd_.TempDir());
    if (const TArchiveManager* manager = owner.filesBd_.ArchiveManager()) rewrites_.AddScratchFolder(manager->TempDir);
    owner_.BeginStep();
    owner_.CompactSelection();
    if (owner_.keepIndex_) {
        owner_.selectedByCrc_.clear();
        owner_.crcIndexed_ = false;
    } else {
        owner_.IndexSelection();
    }
}

TFixPipeline::TStepScope::~TStepScope() {
    owner_.CompactSelection();
    owner_.RewritesFailed(rewrites_.Commit());
    owner_.doing_.clear();
}

void TFixPipeline::RunRow(const TStepRow& row, TStepResult& result, bool mode) {
    // The counts live in result, so that a step that ends the fix still tells what it did.
    result = {};
    TStepScope scope(*this);
    TProgressScope progress(*this);
    // A snapshot: the files database's events change the selection lists while the
    // step runs, and a candidate that has left them is skipped.
    TStepRun run{row, result, progress, (this->*row.candidates)(mode), nullptr, false, std::nullopt};
    if (run.candidates.empty()) return;
    const TCandidate& first = run.candidates.front();
    run.firstPath = first.file != nullptr ? first.file->Path : first.romFile->File->Path;
    try {
        (this->*row.walk)(run);
    } catch (...) {
        if (!StepEnded(run, std::current_exception())) throw;
        return;
    }
    if (row.ended != nullptr) (this->*row.ended)(run, nullptr);
}

namespace {

bool IsFullDiskOrSystem(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EDiskFull&) {
        return true;
    } catch (const archive::ESystemError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

bool TFixPipeline::StepEnded(TStepRun& run, std::exception_ptr error) {
    const TStepRow::TEnding& ending = run.row.ending;
    const bool cancel = IsAbortError(error);
    if (ending.keepsAbortOnFatal && IsFullDiskOrSystem(error)) return false;
    if (!cancel && ending.countsError) ++run.result.errors;
    if (!cancel && ending.flagsError) FixError = true;
    ClearAbortFlags();
    if (ending.matchesAll) MatchAll();
    if (run.row.ended != nullptr) (this->*run.row.ended)(run, error);
    if (!cancel || !ending.cancelEndsStep) return false;
    cancelled_ = true;
    run.result.end = TStepEnd::Cancelled;
    return true;
}

namespace {

std::string_view NameOf(const TFile* file) { return file->Name; }
std::string_view NameOf(const TRomFile* romFile) { return romFile->Name(); }

}  // namespace

void TFixPipeline::EachCandidate(TStepRun& run) {
    const TStepRow& row = run.row;
    const std::string waitText = row.waitText();
    run.progress.Start(static_cast<int>(run.candidates.size()));
    for (const TCandidate& c : run.candidates) {
        SetWait(Fmt(waitText, {c.file != nullptr ? NameOf(c.file) : NameOf(c.romFile)}));
        StepIt();
        if (!(this->*row.wanted)(c)) continue;
        // Read now: the failure may have freed or renamed the candidate.
        const std::string where = c.file != nullptr ? WhereText(c.file) : WhereText(c.romFile);
        Doing(row.step, where);
        const int before = run.result.fixed;
        try {
            (this->*row.work)(c, run);
        } catch (...) {
            failedAt_ = Fmt(row.operation(), {where});
            ItemFailed(row.step, run.result.errors);
            failedAt_.clear();
        }
        if (run.result.fixed != before) fixesOf_[doing_] += run.result.fixed - before;
    }
}

void TFixPipeline::SetWait(const std::string& text) {
    if (Progress.SetWaitString) Progress.SetWaitString(text);
}

void TFixPipeline::StepIt() {
    if (Progress.StepIt) Progress.StepIt();
}

void TFixPipeline::RefreshPathOf(TPath* path) {
    if (path != nullptr) path->Refresh(false, false, false);
}

// ---- What each step takes ----------------------------------------------------------------

namespace {

template <class Candidate, class Take>
std::vector<Candidate> FilesWhere(const std::vector<TFile*>& files, Take take) {
    std::vector<Candidate> candidates;
    for (TFile* file : files)
        if (take(file)) candidates.push_back({file, nullptr});
    return candidates;
}

template <class Candidate, class Take>
std::vector<Candidate> RomsWhere(const std::vector<TRomFile*>& roms, Take take) {
    std::vector<Candidate> candidates;
    for (TRomFile* romFile : roms)
        if (take(romFile)) candidates.push_back({nullptr, romFile});
    return candidates;
}

}  // namespace

std::vector<TFixPipeline::TCandidate> TFixPipeline::RenameFilesCandidates(bool) {
    return FilesWhere<TCandidate>(SelectedFiles,
                                  [](const TFile* file) { return !file->HasError() && file->NeedsRename(); });
}

std::vector<TFixPipeline::TCandidate> TFixPipeline::UselessRomsCandidates(bool mode) {
    return RomsWhere<TCandidate>(SelectedRoms, [mode](const TRomFile* romFile) {
        if (romFile->File->IsUnknown()) return false;
        return mode ? (romFile->IsUnknown() || romFile->HasError()) : romFile->IsUseless();
    });
}

std::vector<TFixPipeline::TCandidate> TFixPipeline::ImportCandidates(bool) {
    return RomsWhere<TCandidate>(SelectedRoms,
                     [](const TRomFile* romFile) { return !romFile->File->HasError() && romFile->CanBeImported(); });
}

std::vector<TFixPipeline::TCandidate> TFixPipeline::UselessFilesCandidates(bool) {
    return FilesWhere<TCandidate>(SelectedFiles, [](const TFile* file) { return file->IsUnknown(); });
}

std::vector<TFixPipeline::TCandidate> TFixPipeline::DummyCandidates(bool) {
    return RomsWhere<TCandidate>(SelectedRoms,
                     [](const TRomFile* romFile) { return !romFile->File->HasError() && romFile->IsMissingDump(); });
}

std::vector<TFixPipeline::TCandidate> TFixPipeline::ReZipCandidates(bool) {
    return FilesWhere<TCandidate>(SelectedFiles, [](const TFile*) { return true; });
}

// An earlier candidate may have freed this one (its file went away) or done its work.
bool TFixPipeline::FileStillSelected(const TCandidate& c) { return FileSelected(c.file); }
bool TFixPipeline::RomStillSelected(const TCandidate& c) { return RomSelected(c.romFile); }
bool TFixPipeline::StillImportable(const TCandidate& c) {
    return RomSelected(c.romFile) && c.romFile->CanBeImported();
}
bool TFixPipeline::StillMissingDump(const TCandidate& c) {
    return RomSelected(c.romFile) && c.romFile->IsMissingDump();
}

// ---- What each step does to one candidate ------------------------------------------------

void TFixPipeline::RenameFile(const TCandidate& c, TStepRun& run) {
    TFile* file = c.file;
    const std::string count = std::to_string(SelectedRomCount());
    Log("Rename " + file->Name + " (" + count + " roms selected)");
    const std::string correct = file->GetCorrectName();
    TPath* path = file->Path;
    const TFile::TRenaming result = file->RenameOrMerge();
    if (result != TFile::TRenaming::Merged && result != TFile::TRenaming::Renamed) {
        // Nothing renamed: a refusal while the name is still wrong is a failure; a name
        // an earlier merge already put right is not.
        if (result == TFile::TRenaming::Failed || (!Removed(file) && file->NeedsRename()))
            Refused(run.result.errors, WhereText(file),
                    RecordedOr(file->ErrorText, Fmt(_("Not renamed to %1."), {correct})));
        return;
    }
    // A merged file has left its path: what it became is the file it was merged into,
    // so that one is logged and matched.
    TFile* now = file;
    if (result == TFile::TRenaming::Merged) now = path != nullptr ? path->Files().Find(correct) : nullptr;
    if (now != nullptr) {
        Log("File " + now->Name + " renamed (" + std::to_string(SelectedRomCount()) + " roms selected)");
        now->Match();
    }
    ++run.result.fixed;
}

namespace {

std::string KeptText() { return _("Its only copy could not be put in its place: it was kept."); }

}  // namespace

void TFixPipeline::RemoveUselessRom(const TCandidate& c, TStepRun& run) {
    TRomFile* romFile = c.romFile;
    const std::string where = WhereText(romFile);
    if (romFile->File->RemoveRomFile(romFile, archivePath_) == TFile::TRemoval::Kept)
        Refused(run.result.errors, where, RecordedOr(romFile->ErrorText(), KeptText()));
    else
        ++run.result.fixed;
}

void TFixPipeline::ImportRom(const TCandidate& c, TStepRun& run) {
    TRomFile* romFile = c.romFile;
    TFile* file = romFile->File;
    const std::string where = WhereText(romFile);
    // An import that found no source, or a medium it may not write, adds nothing to
    // the file.
    const int held = file->GetRomFileCount();
    const TRomFile::TImport result = romFile->ImportFrom(run.noMorePrompts, &*run.copies);
    // A rom no file holds stays missing, which the views show: no failure.
    if (file->GetRomFileCount() > held)
        ++run.result.fixed;
    else if (result != TRomFile::TImport::NoSource)
        Refused(run.result.errors, where,
                result == TRomFile::TImport::ReadOnly
                    ? _("This disk is read only.")
                    : RecordedOr(file->ErrorText, RecordedOr(romFile->ErrorText(), _("The rom could not be added."))));
    file->Match();
}

void TFixPipeline::ImportWalk(TStepRun& run) {
    run.copies.emplace(filesBd_.Paths());
    EachCandidate(run);
    if (run.result.fixed > 0 && switches_.removeRoms) run.result.fixed += RemoveLooseCopies(run.result.errors);
}

// A selected plain file whose rom an import has just copied into a set is a surplus
// copy now: it goes as the removal of useless roms would take it out, or the next fix
// would find it to do.
int TFixPipeline::RemoveLooseCopies(int& errors) {
    std::vector<TRomFile*> loose;
    for (TRomFile* romFile : SelectedRoms) {
        if (!romFile->File->IsPlain() || romFile->File->IsUnknown()) continue;
        romFile->File->Match();
        if (romFile->IsUseless()) loose.push_back(romFile);
    }
    int removed = 0;
    for (TRomFile* romFile : loose) {
        // An earlier removal may have taken the candidate's file away.
        if (!RomSelected(romFile)) continue;
        const std::string where = WhereText(romFile);
        Doing(TFixStep::RemoveUselessRoms, where);
        try {
            if (romFile->File->RemoveRomFile(romFile, archivePath_) == TFile::TRemoval::Kept) {
                Refused(errors, where, RecordedOr(romFile->ErrorText(), KeptText()));
            } else {
                ++removed;
                ++fixesOf_[doing_];
            }
        } catch (...) {
            failedAt_ = Fmt(OperationText(TFixStep::RemoveUselessRoms), {where});
            ItemFailed(TFixStep::RemoveUselessRoms, errors);
            failedAt_.clear();
        }
    }
    return removed;
}

void TFixPipeline::RemoveUselessFile(const TCandidate& c, TStepRun& run) {
    TFile* file = c.file;
    // Removed only when it left its rom path (a read-only medium keeps it).
    const std::string where = WhereText(file);
    file->Remove(archivePath_);
    if (Removed(file))
        ++run.result.fixed;
    else
        Refused(run.result.errors, where, RecordedOr(file->ErrorText, _("The file could not be moved away.")));
}

void TFixPipeline::CreateDummyRom(const TCandidate& c, TStepRun& run) {
    TRomFile* romFile = c.romFile;
    TFile* file = romFile->File;
    const std::string where = WhereText(romFile);
    const int held = file->GetRomFileCount();
    romFile->CreateRom();
    if (file->GetRomFileCount() > held)
        ++run.result.fixed;
    else
        Refused(run.result.errors, where, RecordedOr(romFile->ErrorText(), _("The dummy rom could not be added.")));
}

void TFixPipeline::DummiesEnded(TStepRun&, std::exception_ptr) {
    MatchAll();
    if (OnRebuildTree) OnRebuildTree();
    if (OnUpdateCounters) OnUpdateCounters();
}

void TFixPipeline::ReZipFile(const TCandidate& c, TStepRun& run) {
    TFile* file = c.file;
    // Only a zip is compressed again: a folder or plain file is not a fix.
    if (!file->IsZip()) return;
    file->Rezip();
    file->Match();
    ++run.result.fixed;
}

void TFixPipeline::ReZipEnded(TStepRun& run, std::exception_ptr error) {
    if (run.firstPath == nullptr) return;
    if (error == nullptr) {
        run.firstPath->SaveCache();
        return;
    }
    // The failure that ended the step is the one told.
    try {
        run.firstPath->SaveCache();
    } catch (...) {
    }
}

// ---- The rename of roms inside their files -----------------------------------------------

std::vector<TFixPipeline::TCandidate> TFixPipeline::RenameRomsCandidates(bool) {
    std::vector<TCandidate> taken;
    std::unordered_set<const TFile*> takenSet;
    // A file holds many selected roms: matching it again for each finds the same.
    std::unordered_set<const TFile*> matched;
    for (TRomFile* romFile : std::vector<TRomFile*>(SelectedRoms)) {
        TFile* file = romFile->File;
        if (takenSet.count(file) != 0 || file->HasError() || !RomSelected(romFile)) continue;
        if (matched.insert(file).second) MatchFile(file);
        if (RomSelected(romFile) && romFile->NeedsRename() && takenSet.insert(file).second)
            taken.push_back({file, nullptr});
    }
    return taken;
}

void TFixPipeline::RenameRomsWalk(TStepRun& run) {
    run.progress.Start(static_cast<int>(run.candidates.size()) - 1);
    for (const TCandidate& c : run.candidates) RenameRomsOf(c.file, run);
}

void TFixPipeline::RenameRomsOf(TFile* file, TStepRun& run) {
    // The file's selected rom files, in list order.
    std::vector<TRomFile*> selected;
    if (const auto group = romsOfFile_.find(file); group != romsOfFile_.end())
        for (TRomFile* romFile : group->second)
            if (RomSelected(romFile) && romFile->File == file) selected.push_back(romFile);
    if (!FileSelected(file) && selected.empty()) return;
    if (file->HasError() || file->HasRomErrors()) return;
    std::vector<TRomFile*> toRename;
    for (TRomFile* romFile : selected)
        if (romFile->NeedsRename()) toRename.push_back(romFile);
    NoteWritten(file->Path);
    SetWait(Fmt(run.row.waitText(), {LowerCase(file->Name)}));
    const std::string where = WhereText(file);
    Doing(TFixStep::RenameRoms, where);
    // A rom file takes its new name only when its rename took place: the names before
    // tell which ones did.
    std::vector<std::string> before;
    before.reserve(toRename.size());
    for (const TRomFile* romFile : toRename) before.push_back(romFile->StoredName());
    std::string reason = _("Not renamed.");
    const auto tally = [&](bool listRefused) {
        int renamed = 0;
        for (size_t i = 0; i < toRename.size(); ++i)
            if (toRename[i]->StoredName() != before[i]) ++renamed;
        run.result.fixed += renamed;
        fixesOf_[doing_] += renamed;
        for (size_t i = 0; i < toRename.size() && listRefused; ++i)
            if (toRename[i]->StoredName() == before[i])
                Refused(run.result.errors, where + (file->IsZip() ? "/" : "") + before[i],
                        RecordedOr(toRename[i]->ErrorText(), reason));
    };
    try {
        file->FixRomNames(toRename);
    } catch (...) {
        failedAt_ = Fmt(run.row.operation(), {where});
        reason = fix::ReasonOf(std::current_exception(), where);
        // Kept out by a rewrite that failed before it: told once for the file, which is
        // read again as it still is.
        if (!IsAbortError(std::current_exception()) && RefusedSinceDoing()) {
            tally(false);
            NotWritten(where, TRewriteBatch::Current()->FirstFailure());
            ReadAgain(where);
            failedAt_.clear();
            StepIt();
            return;
        }
        // A failed rename is recorded on its rom file; only a cancel ends the step.
        tally(true);
        if (IsAbortError(std::current_exception())) throw;
        failedAt_.clear();
        FixError = true;
        StepIt();
        return;
    }
    tally(true);
    StepIt();
}

void TFixPipeline::RenameRomsEnded(TStepRun& run, std::exception_ptr error) {
    if (error == nullptr) return;
    CompactSelection();
    // A cancel leaves the path of what is still selected to be read again.
    TFile* first = run.candidates.front().file;
    TPath* path = first->Path;
    if (IsAbortError(error) && !SelectedRoms.empty()) path = SelectedRoms.front()->File->Path;
    RefreshPathOf(path);
}

}  // namespace qm
