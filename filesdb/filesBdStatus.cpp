// Status texts and image indexes of files and rom files, and the duplicate count.
#include <algorithm>
#include <string>

#include "archive/stringsTools.h"
#include "catalogue/RomsBd.h"
#include "filesdb/RomFileStatus.h"
#include "filesdb/filesBd.h"
#include "platform/Text.h"

namespace qm {

// Maps a rom status code to its translated text; a code not listed gives an empty string. The
// rsBadName text keeps its "%1", which the caller fills with Fmt.
std::string RomStatusText(uint8_t status) {
    switch (status) {
        case rsBadFileName: return _("Bad file name.");
        case rsMissing: return _("Missing.");
        case rsAvailableElsewhere: return _("Available in another game.");
        case rsOk: return _("Ok.");
        case rsBadCase: return _("Case is not correct.");
        case rsNotUsed: return _("Rom not used in this game.");
        case rsBadName: return _("Bad name, correct name is %1");
        case rsUnknown: return _("Unknown rom.");
        default: return {};
    }
}

namespace {

// The count follows the text with no space, for example 3 gives the translated "Duplicated." then
// "(3)".
std::string DuplicatedText(int count) { return _("Duplicated.") + "(" + std::to_string(count) + ")"; }

}  // namespace

// Gives the smallest MatchCount over the held rom files that are not placeholders, or 1 when no
// duplicate is claimed: no known roms, a bad dump, a rom file with no rom or one matched fewer
// than twice, or only placeholders. For example, roms matched 3, 2 and 4 times give 2.
int TFile::GetDuplicateCount() const {
    if (!HasKnownRoms() || HasBadDumps()) return 1;
    // -1 means no count is taken yet, so the first rom's MatchCount is taken as it is instead of
    // being compared.
    int count = -1;
    const TRom* first = nullptr;
    for (const auto& entry : RomFiles.Held()) {
        const TRomFile& r = *entry.romFile;
        if (r.IsPlaceholder()) continue;
        const TRom* rom = r.GetRom();
        // One rom matched only once is enough to make the whole file count as not duplicated.
        if (rom == nullptr || rom->MatchCount < 2) return 1;
        if (first == nullptr) first = rom;
        count = count < 0 ? rom->MatchCount : std::min(count, static_cast<int>(rom->MatchCount));
    }
    // Every held rom file was a placeholder.
    if (first == nullptr) return 1;
    // Copies inside one rom path are not a duplicated game.
    if (std::all_of(first->Files.begin(), first->Files.end(),
                    [this](const TRomFile* e) { return e->File->Path == Path; }))
        return 1;
    return count;
}

std::string TFile::GetStatusText() const {
    // An error outranks every other status. The stored ErrorText is shown when set, otherwise a
    // generic text.
    if (HasError() || HasRomErrorFlags() || HasRomErrors()) return ErrorText.empty() ? _("Errors on rom") : ErrorText;

    const bool known = HasKnownRoms();
    std::string text;
    // A plain file gets only the name, case and known checks. Other files go through the game
    // checks below in order, and the first that holds gives the text.
    if (IsPlain()) {
        if (HasBadName() && known)
            text = Fmt(_("Bad file name, correct name is %1"), {GetCorrectName()});
        else if (known && HasBadCase())
            text = _("Case is not correct.");
        else if (!known)
            text = _("Unknown rom.");
        else
            text = _("Ok.");
        // A file whose extension the calculator filters out has no rom file.
        if (!RomFiles.Empty() && !TrimView(RomFiles[0]->Comment()).empty()) text += " - " + RomFiles[0]->Comment();
    } else {
        if (HasBadName() && known)
            text = Fmt(_("Bad file name, correct name is %1"), {GetCorrectName()});
        else if (Game == nullptr)
            text = _("No roms found");
        else if (GetMissingRomCount() > 0)
            text = _("Incomplete (roms missing).");
        else if (GetAvailableElsewhereCount() > 0)
            text = _("Incomplete (roms available).");
        else if (known) {
            // For a complete file with known roms, bad rom names come before surplus files, then
            // the file's own case, then its roms' case.
            if (HasBadRomNames())
                text = _("Bad roms names.");
            else if (GetRomFileCount() > GetGameRomCount())
                text = _("Ok (Useless files).");
            else if (HasBadCase())
                text = _("Case is not correct.");
            else if (HasBadCaseRoms())
                text = _("Bad case on roms");
            else
                text = _("Ok.");
        }
        // A rom file's comment is added only when the file holds exactly one rom file.
        if (RomFiles.Count() == 1 && !TrimView(RomFiles[0]->Comment()).empty()) text += " - " + RomFiles[0]->Comment();
    }
    // The suffixes come in a fixed order: the duplicate count, then the note for a zero Date.
    const int duplicates = GetDuplicateCount();
    if (duplicates > 1) text += " - " + DuplicatedText(duplicates);
    if (Date == 0) text += " - " + _("Date is not correct.");
    return text;
}

// Builds a base state plus offsets. The bad-dump offset comes first, then a folder or zip offset
// for files that are not plain. Errors return kImageError with no offset.
int TFile::GetImageIndex() const {
    if (HasError() || HasRomErrorFlags() || HasRomErrors()) return kImageError;
    const bool known = HasKnownRoms();
    const bool badName = HasBadName() && known;
    if (IsPlain()) {
        int index = badName ? kImageNeedsFix : (!known ? kImageUnknown : kImageGood);
        // For a plain file the bad-dump offset needs known roms. For other files it is added
        // whether or not the roms are known.
        if (known && HasBadDumps()) index += kImageBadDumpOffset;
        return index;
    }
    int index;
    if (badName)
        index = kImageNeedsFix;
    else if (Game == nullptr)
        index = kImageUnknown;
    else if (GetMissingRomCount() > 0)
        index = kImageMissing;
    else if (GetAvailableElsewhereCount() > 0)
        index = kImageNeedsFix;
    else if (known)
        index = HasBadRomNames() ? kImageNeedsFix : kImageGood;
    else
        index = kImageUnknown;
    if (HasBadDumps()) index += kImageBadDumpOffset;
    // For example, a complete known folder with a bad dump gives kImageGood + kImageBadDumpOffset
    // + kImageFolderOffset.
    return index + (IsFolder() ? kImageFolderOffset : kImageZipOffset);
}

std::string TRomFile::GetStatusText() const {
    // A rom file of a plain file shows its file's text, so both rows read the same.
    if (File != nullptr && File->IsPlain()) return File->GetStatusText();
    if (HasError() || ErrorFlag) return ErrorText();
    // An unknown rom returns here, before the duplicate and shared-name suffixes below.
    if (Status == rsUnknown) return Comment().empty() ? _("Unknown rom.") : _("Unknown rom.") + " - " + Comment();
    std::string text = Status == rsBadName ? Fmt(RomStatusText(rsBadName), {GetCorrectName()}) : RomStatusText(Status);
    // The duplicate text replaces the status text instead of being added to it.
    if (Duplicated) {
        // A surplus copy of no known rom has no count to show.
        const TRom* rom = GetRom();
        text = rom != nullptr ? DuplicatedText(rom->MatchCount) : _("Duplicated.");
    }
    // A bad file name overrides even the duplicate text, but the shared-name and comment suffixes
    // are still added after it.
    if (Status == rsBadFileName) text = RomStatusText(rsBadFileName);
    if (SharesName) text += " - " + _("Shares its name with another entry.");
    if (!Comment().empty()) text += " - " + Comment();
    return text;
}

// Works like GetStatusText: a plain file's rom file takes its file's index, and Duplicated or
// rsBadFileName end on kImageNeedsFix whatever the status.
int TRomFile::GetImageIndex() const {
    if (File != nullptr && File->IsPlain()) return File->GetImageIndex();
    int index;
    if (HasError() || ErrorFlag) {
        index = kImageError;
    } else {
        switch (Status) {
            case rsUnknown: index = kImageUnknown; break;
            case rsBadName:
            case rsAvailableElsewhere:
            case rsNotUsed: index = kImageNeedsFix; break;
            case rsMissing: index = kImageMissing; break;
            default: index = kImageGood; break;
        }
    }
    if (Duplicated || Status == rsBadFileName) index = kImageNeedsFix;
    // No-dump and bad-dump rom files get the offset, except on the error image.
    if ((IsNoDump() || IsBadDump()) && index != kImageError) index += kImageBadDumpOffset;
    return index;
}

}  // namespace qm
