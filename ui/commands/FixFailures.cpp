// The failures of a fix: how each is taken, told and counted, and what a rewrite that
// could not be put in place takes back.
#include <algorithm>
#include <utility>

#include "archive/FilesTools.h"
#include "archive/archive.h"
#include "archive/stringsTools.h"
#include "filesdb/filesBd.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"
#include "ui/commands/FixFailure.h"
#include "ui/commands/FixPipeline.h"

namespace qm {

namespace fix {

namespace {

template <class... Classes>
bool IsOneOf(const Exception& e) {
    return ((dynamic_cast<const Classes*>(&e) != nullptr) || ...);
}

}  // namespace

TFailure Classify(std::exception_ptr error, std::string& text) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        text = e.Message();
        if (IsOneOf<archive::EError, archive::ECorrupted>(e)) return TFailure::Archive;
        if (IsOneOf<archive::EMemoryError, archive::ESystemError, archive::EADiskFull, EDiskFull>(e))
            return TFailure::Fatal;
        if (IsOneOf<EAbortOperation>(e)) return TFailure::Abort;
        if (IsOneOf<filesbd::EIgnoreFile>(e)) return TFailure::Ignore;
        return TFailure::Other;
    } catch (const std::exception& e) {
        text = e.what();
        return TFailure::Other;
    } catch (...) {
        text = "Unknown error";
        return TFailure::Other;
    }
}

std::string ReasonOf(std::exception_ptr error, const std::string& where) {
    std::string text;
    Classify(error, text);
    try {
        std::rethrow_exception(error);
    } catch (const archive::EArchiveException& e) {
        if (!e.ArchiveName.empty() && where.find(e.ArchiveName) == std::string::npos &&
            text.find(e.ArchiveName) == std::string::npos)
            text += " (" + e.ArchiveName + ")";
    } catch (...) {
    }
    return text;
}

std::string WhereText(const TFile* file) { return file->FullPath; }

std::string WhereText(const TRomFile* romFile) {
    const TFile* file = romFile->File;
    if (file->IsPlain()) return file->FullPath;
    return file->FullPath + (file->IsZip() ? "/" : "") + romFile->StoredName();
}

std::string RecordedOr(const std::string& recorded, const std::string& otherwise) {
    return recorded.empty() ? otherwise : recorded;
}

TItemAction TItemClauses::For(TFailure failure) const {
    switch (failure) {
        case TFailure::Archive: return TItemAction::Count;
        case TFailure::Fatal: return TItemAction::Propagate;
        case TFailure::Abort: return abort;
        case TFailure::Ignore: return ignore;
        case TFailure::Other: break;
    }
    return other;
}

}  // namespace fix

using fix::TItemAction;

namespace {

// Why a change was not made that another file's failure kept out.
std::string NotWrittenText(const std::string& failedFile) {
    return Fmt(_("Not written, because writing %1 failed first."), {failedFile});
}

// How many failures the box that ends a fix lists; the log has them all.
constexpr size_t kFailuresShown = 20;

}  // namespace

// The per-candidate clauses, from inside a step's catch: the failure is counted, flagged
// or shown and the step goes on with the next candidate, or it goes on to the step.
void TFixPipeline::ItemFailed(TFixStep step, int& errors) {
    std::string text;
    const std::exception_ptr error = std::current_exception();
    const TItemAction action = ItemClauses(step).For(fix::Classify(error, text));
    // Refused because a rewrite before it failed: said so, and counted apart, with no
    // box of a reason that is not its own. One that ends the step still ends it.
    if (action != TItemAction::Propagate && action != TItemAction::FlagPropagate && RefusedSinceDoing()) {
        NotWritten(failedAt_, TRewriteBatch::Current()->FirstFailure());
        return;
    }
    // Every failure the step goes on past is kept with its file and reason; one that
    // ends the fix is told by the box that ends it.
    if (action == TItemAction::Count || action == TItemAction::FlagNext || action == TItemAction::Box ||
        action == TItemAction::BoxFlag)
        Failed(failedAt_, fix::ReasonOf(error, failedAt_));
    switch (action) {
        case TItemAction::Count:
            ++errors;
            FixError = true;
            return;
        case TItemAction::FlagNext:
            FixError = true;
            return;
        case TItemAction::FlagPropagate:
            FixError = true;
            throw;
        case TItemAction::Box:
        case TItemAction::BoxFlag:
            FixError = true;
            ClearAbortFlags();
            ShowError(failedAt_.empty() ? text : failedAt_ + ": " + fix::ReasonOf(error, failedAt_));
            ++errors;
            return;
        case TItemAction::Propagate:
            break;
    }
    throw;
}

void TFixPipeline::Refused(int& errors, const std::string& where, const std::string& reason) {
    ++errors;
    FixError = true;
    Failed(where, reason);
}

void TFixPipeline::Failed(const std::string& where, const std::string& reason) {
    std::string line = where.empty() ? reason : where + ": " + reason;
    Log(_("Not fixed: ") + line);
    failures_.push_back(std::move(line));
}

std::string TFixPipeline::FailureList(size_t skip) const {
    std::vector<const std::string*> lines;
    for (size_t i = 0; i < failures_.size(); ++i)
        if (i != skip) lines.push_back(&failures_[i]);
    if (lines.empty()) return {};
    std::string text = "\n";
    for (size_t i = 0; i < lines.size() && i < kFailuresShown; ++i) text.append("\n").append(*lines[i]);
    if (lines.size() > kFailuresShown)
        text.append("\n").append(Fmt(_("and %1 more"), {std::to_string(lines.size() - kFailuresShown)}));
    return text;
}

std::string TFixPipeline::NotFixedText() const {
    return _("Some files has not been fixed.") + FailureList(std::string::npos);
}

std::string TFixPipeline::EndingText(std::exception_ptr error, const std::string& done) const {
    std::string text;
    size_t skip = std::string::npos;
    if (!rewriteFailure_.empty()) {
        text = rewriteFailure_;  // what failed first, whatever the step met after it
        skip = endingFailure_;  // listed already as a failure: named once
    } else if (fix::Classify(error, text) != fix::TFailure::Abort && !failedAt_.empty()) {
        // A cancel is no failure of a file.
        text = failedAt_ + ": " + fix::ReasonOf(error, failedAt_);
    }
    if (!done.empty()) text += "\n\n" + done;
    return text + FailureList(skip);
}

void TFixPipeline::Doing(TFixStep step, const std::string& where) {
    rewritingStep_ = step;
    doing_ = Fmt(OperationText(step), {where});
    if (TRewriteBatch* batch = TRewriteBatch::Current()) {
        batch->SetOperation(doing_);
        refusalsBefore_ = batch->Refusals();
    }
}

bool TFixPipeline::RefusedSinceDoing() {
    TRewriteBatch* batch = TRewriteBatch::Current();
    return batch != nullptr && batch->Refusals() > refusalsBefore_ && !batch->FirstFailure().empty();
}

void TFixPipeline::NotWritten(const std::string& where, const std::string& failedFile) {
    ++notWrittenTotal_;
    FixError = true;
    Failed(where, NotWrittenText(failedFile));
}

void TFixPipeline::Tally(int fixed, int errors) {
    // "none moved" is not a negative number of fixes.
    fixedTotal_ += std::max(fixed - std::exchange(rewritesLost_, 0), 0);
    errorTotal_ += errors;
}

void TFixPipeline::ReadAgain(const std::string& name) {
    const std::string folder = FolderOf(name);
    const int index = folder.empty() ? -1 : filesBd_.Paths().IndexOf(folder);
    if (index < 0) return;
    TPath* path = filesBd_.Paths().GetPath(index);
    TFile* file = path->Files().Find(NameOf(name));
    if (file == nullptr) return;
    const uint8_t kind = file->Kind;
    // Read again, not created by the fix: no second round for it.
    const bool fullPath = FixFullPath;
    FixFullPath = false;
    path->DropFile(file);
    try {
        if (TFile* again = path->AddFile(name, kind)) again->Match();
    } catch (...) {
        // Unreadable now: it stays out of the list, as a scan would leave it.
    }
    FixFullPath = fullPath;
    NoteWritten(path);
}

void TFixPipeline::RewritesFailed(const std::vector<TRewriteBatch::TFailure>& failures) {
    for (const TRewriteBatch::TFailure& failure : failures) {
        const std::string& archive = failure.name;
        const std::string where = failure.operation.empty() ? archive : failure.operation;
        // The fixes its operation counted did not take place.
        if (const auto counted = fixesOf_.find(failure.operation); counted != fixesOf_.end()) {
            rewritesLost_ += counted->second;
            fixesOf_.erase(counted);
        }
        // Kept out by the failure of another file of its group (it may have counted on
        // that one): no failure of its own.
        if (!failure.blockedBy.empty()) {
            NotWritten(where, failure.blockedBy);
            ReadAgain(archive);
            continue;
        }
        // A file someone else put in place meanwhile is theirs: it stays, and is said so.
        const std::string why = failure.changed ? Fmt(_("%1 was changed during the fix: it was left as it is now."),
                                                      {archive})
                                                : SysErrorMessage(failure.err);
        Log(failure.changed ? why : "Can't write file " + archive);
        ++errorTotal_;
        FixError = true;
        // Taken as the step takes a failed write: renaming roms goes on past it, the other
        // steps end the fix with the first one, told as the operation that asked for it.
        if (rewriteFailure_.empty() && rewritingStep_ != TFixStep::RenameRoms) {
            rewriteFailure_ = where + ": " + why;
            endingFailure_ = failures_.size();
        }
        Failed(where, why);
        // The database took the rewrite for done: the archive is read again as it is.
        ReadAgain(archive);
    }
}

void TFixPipeline::EndIfRewriteFailed() const {
    if (!rewriteFailure_.empty()) throw archive::ESystemError(rewriteFailure_);
}

}  // namespace qm
