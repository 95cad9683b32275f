#pragma once
// The one-button repair of the main window: the rom files and files chosen in the two
// views go through up to eight repair steps in a fixed order, each enabled by a switch
// of the emulator profile. The pipeline knows no window: it reaches message boxes and
// the cursor through UiHooks(), and the progress window, the log, the tree and the busy
// flag through the events below, so that it is tested without a window.
//
// While a fix runs, the files database's create and remove events keep the selection
// lists in step with what the repairs create and free. Every object the repairs drop
// stays valid until the fix ends (the fix is one TFilesBd::TCommandScope), and a step
// only works on a candidate that is still selected.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/Crc.h"
#include "archive/FlatHash.h"
#include "filesdb/SettledFiles.h"
#include "filesdb/filesBd.h"
#include "platform/Progress.h"
#include "platform/RewriteBatch.h"

namespace qm {

class TEmulator;
class TFilesBd;
class TFile;
class TPath;
class TRom;
class TRomFile;
class TRomsBd;
namespace fix {
struct TItemClauses;
}

// The steps, in the order a full fix runs them.
enum class TFixStep { RenameFiles, RemoveUselessRoms, RenameRoms, ImportRoms, RemoveUselessFiles, CreateDummyRoms, ReZip };

// The emulator profile's fix switches.
struct TFixSwitches {
    bool renameFiles = true;
    bool removeRoms = true;
    bool renameRoms = true;
    bool findRoms = true;
    bool removeFiles = true;
    bool createDummy = true;
    bool reZip = false;

    static TFixSwitches FromEmulator(const TEmulator& emulator);
};

// What the two views offer when the fix starts.
struct TFixSelection {
    std::vector<TRomFile*> listRoms;   // the list view's selected rom files
    std::vector<TFile*> listFiles;     // the list view's selected files
    std::vector<TRomFile*> treeRoms;   // rom files under the tree's focused path or file
    std::vector<TFile*> treeFiles;     // files under the tree's focused node
    bool focusedIsPath = false;        // the tree's focused object is a rom path
    bool listSelectionEmpty = true;    // nothing selected in the list view
};

// The progress window as the steps drive it; every member may be empty.
struct TFixProgress {
    std::function<void(const std::string& text)> SetWaitString;
    std::function<void(int position)> SetPosition;
    std::function<void(int maximum)> SetMax;
    std::function<void(bool show)> SetShowCancelButton;
    std::function<void()> Start;  // disables the main window
    std::function<void()> StepIt;
    std::function<void()> Stop;
};

class TFixPipeline {
public:
    // archivePath: the settings' archive folder, where removed roms and files go.
    TFixPipeline(TRomsBd& romsBd, TFilesBd& filesBd, TFixSwitches switches, std::string archivePath);
    TFixPipeline(const TFixPipeline&) = delete;
    TFixPipeline& operator=(const TFixPipeline&) = delete;

    // The whole fix over the selection. Never raises: every failure ends in a box.
    void Run(const TFixSelection& selection);

    // How a step ended: through its candidates, or on a cancel that it took as its end
    // (what it did before stands; a whole fix stops after it).
    enum class TStepEnd { Finished, Cancelled };
    struct TStepResult {
        int fixed = 0;
        int errors = 0;
        TStepEnd end = TStepEnd::Finished;
    };
    // A single step over lists the caller fills (SelectedRoms, SelectedFiles). Raises
    // what the step lets through. The remove events prune the lists while it runs.
    // mode: the removal of useless roms takes unknown and unreadable ones instead.
    TStepResult RunStep(TFixStep step, bool mode = false);

    std::vector<TRomFile*> SelectedRoms;
    std::vector<TFile*> SelectedFiles;
    std::vector<TFile*> CreatedFiles;
    bool FixFullPath = false;
    bool FixFullFiles = false;
    bool FixError = false;

    TFixProgress Progress;
    TLogEvent OnLog;
    // False stops the fix before anything is done (rom paths changed on disk and the
    // user declined).
    std::function<bool()> OnCheckPathsModified;
    std::function<void(bool busy)> OnBusy;
    // The tree is rebuilt (after a fix, after dummies were created).
    std::function<void()> OnRebuildTree;
    std::function<void()> OnUpdateCounters;
    // The tree scrolls its first selected node into view.
    std::function<void()> OnScrollToSelection;
    // Called between steps (a test's window onto the order); the step that is next.
    std::function<void(TFixStep step)> OnStepStarted;

    // Every failure of the last Run or RunStep that it went on past, "file: reason", in
    // the order met (each also a log line).
    const std::vector<std::string>& Failures() const { return failures_; }
    // The warning that ends a fix some of whose files failed: the sentence, then the
    // failures (the first ones, then how many more).
    std::string NotFixedText() const;
    // The box text of a failure that ended the fix or the step: what was being done to
    // which file and why, then done (what was done before, when given), then the other
    // failures.
    std::string EndingText(std::exception_ptr error, const std::string& done = {}) const;

    // Totals of the last Run. Fixes whose rewrite did not go in place are none; a file
    // not written because another one of its group failed is neither a fix nor an
    // error of its own: it is counted apart.
    int FixedTotal() const { return fixedTotal_; }
    int ErrorTotal() const { return errorTotal_; }
    int NotWrittenTotal() const { return notWrittenTotal_; }

private:
    // ---- The whole fix, phase by phase (FixPipeline.cpp) ----
    // What a Run holds from its start to its clean-up.
    struct TRunState {
        TPath* path = nullptr;  // the rom path of the first selected rom, when writable
        bool nothingDone = true;
        bool wired = false;
        int busyCursors = 0;
        // The databases' progress events, silent while the fix runs.
        TProgressEvent romsProgress, filesProgress;
        TInfosEvent romsInfos, filesInfos;
    };
    void ResetRun();
    // The databases' progress events as they are, to be put back when the fix ends.
    void KeepDatabaseEvents(TRunState& run);
    // Everything from the chosen lists to the boxes that tell the outcome.
    void Fix(const TFixSelection& selection, TRunState& run);
    // The lists from the views; the rom path to fix, or nullptr after the box that says
    // why there is none.
    TPath* TakeSelection(const TFixSelection& selection);
    void RunSteps();
    // The files a full fix created go once more through the steps that fill them.
    void SecondRound(TPath& path);
    void ReportEnding(std::exception_ptr error, bool nothingDone);
    // On every way out; none of it may leave a failure unreported.
    void CleanUp(TRunState& run);
    // Runs the step and adds what it did to the totals, also when it ends the fix; its
    // error count returned.
    int RunTallied(TFixStep step);

    void Log(const std::string& text) const;
    void LogRomCount() const;
    void LogFileCount() const;
    void ClearAbortFlags();
    void MatchAll();
    // Matches the file again, unless that would change nothing (see settled_).
    void MatchFile(TFile* file);
    void ShowError(const std::string& text) const;

    // ---- The steps as a table (FixSteps.cpp) ----
    // One candidate of a step: a file, or a rom file.
    struct TCandidate {
        TFile* file = nullptr;
        TRomFile* romFile = nullptr;
    };
    struct TStepRow;
    struct TStepRun;
    class TProgressScope;
    static const TStepRow& Row(TFixStep step);
    // What the step does to one candidate ("%1" its place), for the text of a failure.
    static std::string OperationText(TFixStep step);
    static fix::TItemClauses ItemClauses(TFixStep step);
    // Whether the profile's switch of the step is on.
    bool Enabled(TFixStep step) const;
    // The frame every step runs in: its counts, its scopes, its candidates, the walk and
    // the way its ending failure is taken.
    void RunRow(const TStepRow& row, TStepResult& result, bool mode);
    // The failure that ended the walk, as the row takes it; true when it was a cancel
    // the step takes as its own end.
    bool StepEnded(TStepRun& run, std::exception_ptr error);
    // The loop of most steps: shows each candidate by the wait text, passes over one the
    // row no longer wants, and hands what its work raises to the per-candidate clauses.
    void EachCandidate(TStepRun& run);
    // The candidates, the work on one, and what more a step does, by step.
    std::vector<TCandidate> RenameFilesCandidates(bool mode);
    std::vector<TCandidate> UselessRomsCandidates(bool mode);
    std::vector<TCandidate> RenameRomsCandidates(bool mode);
    std::vector<TCandidate> ImportCandidates(bool mode);
    std::vector<TCandidate> UselessFilesCandidates(bool mode);
    std::vector<TCandidate> DummyCandidates(bool mode);
    std::vector<TCandidate> ReZipCandidates(bool mode);
    bool FileStillSelected(const TCandidate& c);
    bool RomStillSelected(const TCandidate& c);
    bool StillImportable(const TCandidate& c);
    bool StillMissingDump(const TCandidate& c);
    void RenameFile(const TCandidate& c, TStepRun& run);
    void RemoveUselessRom(const TCandidate& c, TStepRun& run);
    void ImportRom(const TCandidate& c, TStepRun& run);
    void RemoveUselessFile(const TCandidate& c, TStepRun& run);
    void CreateDummyRom(const TCandidate& c, TStepRun& run);
    void ReZipFile(const TCandidate& c, TStepRun& run);
    void ImportWalk(TStepRun& run);
    // The rename of roms walks its files itself: the bar moves after each file it
    // works on, and a failed rename is recorded on its rom file.
    void RenameRomsWalk(TStepRun& run);
    void RenameRomsOf(TFile* file, TStepRun& run);
    void RenameRomsEnded(TStepRun& run, std::exception_ptr error);
    void DummiesEnded(TStepRun& run, std::exception_ptr error);
    void ReZipEnded(TStepRun& run, std::exception_ptr error);
    // After imports: removes the selected plain files they left as surplus copies.
    int RemoveLooseCopies(int& errors);
    void SetWait(const std::string& text);
    void StepIt();
    // Reloads the path itself without matching again (matching follows elsewhere).
    void RefreshPathOf(TPath* path);

    // One step's frame: the selection's hash sets made from the lists, the archives the
    // step rewrites made durable in groups, and the caches of the paths the step wrote
    // into saved once, when it ends (after the archives).
    class TStepScope {
    public:
        explicit TStepScope(TFixPipeline& owner);
        TStepScope(const TStepScope&) = delete;
        TStepScope& operator=(const TStepScope&) = delete;
        ~TStepScope();

    private:
        TFixPipeline& owner_;
        TRewriteBatch rewrites_;
        TFilesBd::TCacheBatch caches_;
    };
    void BeginStep();

    // ---- Failures and their accounting (FixFailures.cpp) ----
    // The per-candidate clauses, from inside a step's catch.
    void ItemFailed(TFixStep step, int& errors);
    // A candidate whose operation did not take place: an error of the step, kept with
    // its place and reason.
    void Refused(int& errors, const std::string& where, const std::string& reason);
    void Failed(const std::string& where, const std::string& reason);
    // The failures as lines after a blank line, skip left out (npos: none).
    std::string FailureList(size_t skip) const;
    // Archives whose new content could not be put in place: errors of the fix, and the
    // first of them its end.
    void RewritesFailed(const std::vector<TRewriteBatch::TFailure>& failures);
    // Adds a step's fixes, less those whose rewrite did not go in place, and its errors
    // to the totals.
    void Tally(int fixed, int errors);
    // Whether the step's batch refused a change since the operation under way began:
    // its failure is that of the rewrite that failed before it.
    bool RefusedSinceDoing();
    // The failure of the operation at where is that of another file of its group.
    void NotWritten(const std::string& where, const std::string& failedFile);
    // Reads the file at name again as it is on disk, in place of what the database
    // took for done; not created by the fix.
    void ReadAgain(const std::string& name);
    void EndIfRewriteFailed() const;
    // Names the operation under way for the rewrites it hands to the step's batch.
    void Doing(TFixStep step, const std::string& where);

    // ---- The selection and the files database's events (FixSelection.cpp) ----
    void IndexSelection();
    // Drops from the lists what left the sets (removals only mark, so that a step that
    // drops thousands of rom files does not shift the list thousands of times).
    void CompactSelection();
    size_t SelectedRomCount() const { return SelectedRoms.size() - deadRoms_; }
    void NoteWritten(TPath* path);
    bool RomSelected(const TRomFile* romFile) const;
    // Whether a selected rom file that is no placeholder stands for rom.
    bool SelectionHolds(const TRom* rom);
    void IndexCrcOf(const TRomFile* romFile);
    bool FileSelected(const TFile* file) const;
    // The files database dropped the file during this command.
    bool Removed(const TFile* file) const;

    void WireEvents();
    void UnwireEvents();
    void FilesBdRemoveFile(TFile* file);
    void FilesBdRemoveRomFile(TRomFile* romFile);
    void FilesBdCreateFile(TFile* file);
    void FilesBdCreateRomFile(TRomFile* romFile);

    struct TSavedEvents {
        std::function<void(TFile*)> removeFile;
        std::function<void(TRomFile*)> removeRomFile;
        std::function<void(TFile*)> createFile;
        std::function<void(TRomFile*)> createRomFile;
        std::function<void(TFile*)> renameFile;
    } saved_;
    // Beside SelectedRoms and SelectedFiles, kept in step with them: membership, and
    // the selected rom files of each file in list order (entries that left the list
    // stay here; membership tells).
    TAddressSet romSet_;
    TAddressSet fileSet_;
    std::unordered_map<const TFile*, std::vector<TRomFile*>> romsOfFile_;
    // The selected rom files under their CRC and under its complement: a rom file stands
    // for a rom of either (a no-dump rom, found by name, is the exception). Made when a
    // step first asks, then told of each rom file selected or given another CRC; an
    // entry that left the selection or changed since is weeded out when asked.
    std::unordered_map<TCrc, std::vector<const TRomFile*>, TCrcHash> selectedByCrc_;
    bool crcIndexed_ = false;
    bool keepIndex_ = false;  // the sets are in step with the lists from the last step
    std::unordered_set<const TFile*> createdSet_;  // CreatedFiles, for membership
    size_t deadRoms_ = 0;   // entries of SelectedRoms no longer selected
    size_t deadFiles_ = 0;  // and of SelectedFiles
    TRomsBd& romsBd_;
    TFilesBd& filesBd_;
    TFixSwitches switches_;
    std::string archivePath_;
    int fixedTotal_ = 0;
    int errorTotal_ = 0;
    bool cancelled_ = false;
    // The operation and the file of the candidate whose failure is on its way out of a
    // step, put before the text of the error that ends the fix.
    std::string failedAt_;
    std::string rewriteFailure_;  // the first rewrite that could not be put in place
    size_t endingFailure_ = std::string::npos;  // its line among failures_
    std::vector<std::string> failures_;
    TFixStep rewritingStep_ = TFixStep::RenameFiles;  // whose rewrites the batch holds
    int rewritesLost_ = 0;                           // fixes of the step that just ended undone
    int notWrittenTotal_ = 0;
    std::string doing_;         // the operation under way, as the batch keeps it
    size_t refusalsBefore_ = 0;  // the batch's refusals when it began
    // The fixes each operation of the running step counted, by its text: a rewrite of
    // it that does not go in place takes them back.
    std::unordered_map<std::string, int> fixesOf_;
    std::unordered_set<const TFile*> removedFiles_;
    // Files whose last match left them as they were. The catalogue does not move during
    // a fix, so the memo's condition holds while the fix runs.
    TSettledFiles settled_;
};

}  // namespace qm
