// The one-button repair: the chosen files through the enabled repair steps in order,
// phase by phase, from the chosen lists to the boxes that tell the outcome.
#include "ui/commands/FixPipeline.h"

#include <exception>
#include <utility>

#include "catalogue/Emulator.h"
#include "catalogue/RomsBd.h"
#include "filesdb/filesBd.h"
#include "platform/Exception.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"
#include "ui/commands/FixFailure.h"

namespace qm {

TFixSwitches TFixSwitches::FromEmulator(const TEmulator& e) {
    TFixSwitches s;
    s.renameFiles = e.DoRenameFiles();
    s.removeRoms = e.DoRemoveRoms();
    s.renameRoms = e.DoRenameRoms();
    s.findRoms = e.DoFindRoms();
    s.removeFiles = e.DoRemoveFiles();
    s.createDummy = e.DoCreateDummy();
    s.reZip = e.DoReZip();
    return s;
}

TFixPipeline::TFixPipeline(TRomsBd& romsBd, TFilesBd& filesBd, TFixSwitches switches, std::string archivePath)
    : romsBd_(romsBd), filesBd_(filesBd), switches_(switches), archivePath_(std::move(archivePath)) {}

void TFixPipeline::Log(const std::string& text) const {
    if (OnLog) OnLog(text);
}

void TFixPipeline::LogRomCount() const { Log(std::to_string(SelectedRomCount()) + " roms selected"); }
void TFixPipeline::LogFileCount() const {
    Log(std::to_string(SelectedFiles.size() - deadFiles_) + " files selected");
}

void TFixPipeline::ClearAbortFlags() {
    romsBd_.SetAbort(false);
    filesBd_.Paths().Abort = false;
}

void TFixPipeline::MatchFile(TFile* file) { settled_.Match(*file); }

void TFixPipeline::MatchAll() {
    TPathsList& paths = filesBd_.Paths();
    for (int p = 0; p < paths.Count(); ++p) {
        const TFilesList& files = paths.GetPath(p)->Files();
        for (int i = 0; i < files.Count(); ++i) MatchFile(files[i]);
    }
}

void TFixPipeline::ShowError(const std::string& text) const { UiHooks().MessageDlg(text, TMsgDlgType::mtError, mbOK); }

// ---- A single step -------------------------------------------------------------------

TFixPipeline::TStepResult TFixPipeline::RunStep(TFixStep step, bool mode) {
    TFilesBd::TCommandScope scope(filesBd_);
    settled_.Clear();
    removedFiles_.clear();
    failures_.clear();
    notWrittenTotal_ = 0;
    endingFailure_ = std::string::npos;
    failedAt_.clear();
    rewriteFailure_.clear();
    // A step alone still hears what the repairs free, so that a candidate in a zip or
    // file an earlier candidate took away is skipped rather than worked on.
    FixFullPath = false;
    struct TWired {
        TFixPipeline& owner;
        explicit TWired(TFixPipeline& p) : owner(p) { owner.WireEvents(); }
        ~TWired() { owner.UnwireEvents(); }
    } wired(*this);
    TStepResult result;
    RunRow(Row(step), result, mode);
    return result;
}

// ---- The whole fix ------------------------------------------------------------------

int TFixPipeline::RunTallied(TFixStep step) {
    TStepResult result;
    try {
        RunRow(Row(step), result, false);
    } catch (...) {
        // What the step did before it ended the fix counts all the same.
        Tally(result.fixed, result.errors);
        throw;
    }
    Tally(result.fixed, result.errors);
    EndIfRewriteFailed();
    return result.errors;
}

void TFixPipeline::RunSteps() {
    struct TOrder {
        TFixStep step;
        const char* label;  // nullptr: no log lines
        bool logCounts;     // the two count lines follow
    };
    // Roms are renamed again after the imports, which may have brought misnamed ones.
    static const TOrder kOrder[] = {
        {TFixStep::RenameFiles, "Rename files", true},
        {TFixStep::RemoveUselessRoms, "Remove files", true},
        {TFixStep::RenameRoms, "Rename roms", true},
        {TFixStep::ImportRoms, "Find roms", false},
        {TFixStep::RenameRoms, nullptr, true},
        {TFixStep::RemoveUselessFiles, "Remove files", true},
        {TFixStep::CreateDummyRoms, "Create dummy", true},
        {TFixStep::ReZip, "Rezip", true},
    };
    // Between the steps of this table only the events change the lists, and they keep
    // the sets beside them in step: the sets are made once, not again for every step.
    struct TKeep {
        bool& keep;
        ~TKeep() { keep = false; }
    } keep{keepIndex_};
    for (const TOrder& row : kOrder) {
        if (Enabled(row.step)) {
            if (OnStepStarted) OnStepStarted(row.step);
            if (row.label != nullptr) Log(row.label);
            const int errors = RunTallied(row.step);
            keepIndex_ = true;
            if (row.label != nullptr)
                Log(std::to_string(fixedTotal_) + " files fixed, " + std::to_string(errors) + " errors");
        }
        if (row.logCounts) {
            LogRomCount();
            LogFileCount();
        }
        // A cancel that one step took as its own end still ends the whole fix.
        if (cancelled_) throw filesbd::EAbortOperation(_("Operation aborted."));
    }
}

void TFixPipeline::SecondRound(TPath& path) {
    CompactSelection();
    SelectedRoms.clear();
    for (TFile* file : CreatedFiles)
        if (!FileSelected(file)) SelectedFiles.push_back(file);
    for (TFile* file : SelectedFiles)
        for (const auto& entry : file->RomFiles) SelectedRoms.push_back(entry.romFile.get());
    for (const TFixStep step :
         {TFixStep::ImportRoms, TFixStep::RemoveUselessRoms, TFixStep::RenameFiles, TFixStep::CreateDummyRoms})
        if (Enabled(step)) RunTallied(step);
    path.SaveCache();
    UiHooks().MessageDlg(Fmt(_("%1 files fixed."), {std::to_string(fixedTotal_)}), TMsgDlgType::mtInformation, mbOK);
}

void TFixPipeline::ResetRun() {
    settled_.Clear();
    fixedTotal_ = 0;
    errorTotal_ = 0;
    cancelled_ = false;
    failedAt_.clear();
    rewriteFailure_.clear();
    rewritesLost_ = 0;
    notWrittenTotal_ = 0;
    failures_.clear();
    endingFailure_ = std::string::npos;
    removedFiles_.clear();
}

void TFixPipeline::KeepDatabaseEvents(TRunState& run) {
    run.romsProgress = romsBd_.OnProgress;
    run.romsInfos = romsBd_.OnInfos;
    run.filesProgress = filesBd_.OnProgress;
    run.filesInfos = filesBd_.OnInfos;
}

TPath* TFixPipeline::TakeSelection(const TFixSelection& selection) {
    SelectedRoms = selection.listRoms.empty() ? selection.treeRoms : selection.listRoms;
    LogRomCount();
    SelectedFiles = selection.listFiles.empty() ? selection.treeFiles : selection.listFiles;
    LogFileCount();
    if (SelectedRoms.empty()) {
        UiHooks().MessageDlg(_("No items selected!"), TMsgDlgType::mtInformation, mbOK);
        return nullptr;
    }
    FixFullPath = selection.focusedIsPath && selection.listSelectionEmpty;
    FixFullFiles = selection.focusedIsPath || selection.listSelectionEmpty;
    Log(FixFullPath ? "Fix full Path" : FixFullFiles ? "Fix full files" : "Fix roms");
    TPath* path = SelectedRoms.front()->File->Path;
    if (path == nullptr || path->IsReadOnly()) {
        UiHooks().MessageDlg(_("This disk is read only."), TMsgDlgType::mtWarning, mbOK);
        return nullptr;
    }
    return path;
}

void TFixPipeline::Fix(const TFixSelection& selection, TRunState& run) {
    romsBd_.OnInfos = nullptr;
    romsBd_.OnProgress = nullptr;
    filesBd_.OnInfos = nullptr;
    filesBd_.OnProgress = nullptr;
    if (Progress.SetShowCancelButton) Progress.SetShowCancelButton(true);
    FixError = false;
    SelectedRoms.clear();
    SelectedFiles.clear();
    CreatedFiles.clear();
    createdSet_.clear();
    Log("start fix");
    UiHooks().SetBusyCursor(true);
    ++run.busyCursors;
    ProcessPendingMessages(true);

    run.path = TakeSelection(selection);
    if (run.path == nullptr) return;
    WireEvents();
    run.wired = true;
    run.nothingDone = false;
    LogRomCount();
    LogFileCount();
    RunSteps();
    if (fixedTotal_ + errorTotal_ == 0) {
        UiHooks().MessageDlg(_("No fix done !"), TMsgDlgType::mtInformation, mbOK);
        UiHooks().SetBusyCursor(false);
        --run.busyCursors;
        run.nothingDone = true;
        return;
    }
    MatchAll();
    if (FixFullPath && !CreatedFiles.empty()) SecondRound(*run.path);
    // The count says what was done; what was not is told as well.
    if (FixError) UiHooks().MessageDlg(NotFixedText(), TMsgDlgType::mtWarning, mbOK);
}

// A failure that ends the fix says what was being done to which file, what the fix had
// done (a cancel is no failure), and lists those the fix went on past.
void TFixPipeline::ReportEnding(std::exception_ptr error, bool nothingDone) {
    const std::string done = nothingDone || IsAbortError(error)
                                 ? std::string()
                                 : Fmt(_("%1 files fixed before the fix stopped."), {std::to_string(fixedTotal_)});
    const std::string text = EndingText(error, done);
    failedAt_.clear();
    rewriteFailure_.clear();
    ShowError(text);
}

void TFixPipeline::CleanUp(TRunState& run) {
    const auto guarded = [](const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            std::string text;
            fix::Classify(std::current_exception(), text);
            UiHooks().MessageDlg(text, TMsgDlgType::mtError, mbOK);
        }
    };
    // Each step has closed the progress window it opened, so the boxes before were not
    // shown over it.
    if (!run.nothingDone) {
        guarded([&] { MatchAll(); });
        guarded([&] { romsBd_.RecalculateStatus(); });
        if (run.path != nullptr) {
            guarded([&] { run.path->Refresh(false, true, false); });
            guarded([&] { run.path->SaveCache(); });
        }
    }
    ClearAbortFlags();
    if (!run.nothingDone && OnRebuildTree) guarded([&] { OnRebuildTree(); });
    romsBd_.OnInfos = run.romsInfos;
    romsBd_.OnProgress = run.romsProgress;
    filesBd_.OnInfos = run.filesInfos;
    filesBd_.OnProgress = run.filesProgress;
    FixFullPath = false;
    if (run.wired) UnwireEvents();
    // The lists point at objects freed when the command scope ends.
    settled_.Clear();
    SelectedRoms.clear();
    SelectedFiles.clear();
    CreatedFiles.clear();
    createdSet_.clear();
}

void TFixPipeline::Run(const TFixSelection& selection) {
    if (OnBusy) OnBusy(true);
    ResetRun();
    TRunState run;
    KeepDatabaseEvents(run);
    {
        // Objects the repairs drop stay valid until every list here has let go of them.
        TFilesBd::TCommandScope scope(filesBd_);
        try {
            if (!OnCheckPathsModified || OnCheckPathsModified()) Fix(selection, run);
        } catch (...) {
            ReportEnding(std::current_exception(), run.nothingDone);
        }
        CleanUp(run);
    }
    while (run.busyCursors-- > 0) UiHooks().SetBusyCursor(false);
    ProcessPendingMessages(true);
    if (!run.nothingDone && OnScrollToSelection) OnScrollToSelection();
    if (OnBusy) OnBusy(false);
}

}  // namespace qm
