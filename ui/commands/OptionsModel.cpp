// The preferences as plain values: loaded, checked and written back to the settings.
#include "ui/commands/OptionsModel.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>

#include "archive/DiskInfo.h"
#include "archive/FilesTools.h"
#include "archive/stringsTools.h"
#include "catalogue/RomPaths.h"
#include "catalogue/RomsBd.h"
#include "catalogue/config.h"
#include "platform/FileSystem.h"
#include "platform/Finally.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"
#include "ui/commands/OptionsFilesBd.h"

namespace qm {

namespace {


// Empty text is refused before Stat is called. A Stat failure, a missing path or a non-directory
// all count as no folder.
bool IsFolder(const std::string& path) {
    TFileStat st;
    return !path.empty() && Fs().Stat(path, st) == 0 && st.exists && st.isDir;
}

// An absolute path naming an existing folder; a relative text would be resolved against
// whatever the current folder happens to be.
bool IsAbsoluteFolder(const std::string& path) { return !path.empty() && path[0] == '/' && IsFolder(path); }

// True when inner is outer or lies inside it; both real folders ending with "/".
bool Within(const std::string& inner, const std::string& outer) {
    // This is a plain prefix test, so it needs the trailing "/": "/roms/" does not prefix
    // "/roms2/", but "/roms" would. Equal strings give true.
    return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

// Returns true at the first rom path that overlaps by RomFoldersOverlap's rule; an empty list
// gives false.
bool OverlapsAny(const std::string& folder, const std::vector<std::string>& romPaths) {
    for (const std::string& rom : romPaths)
        if (RomFoldersOverlap(folder, rom)) return true;
    return false;
}

void ErrorBox(const std::string& text) { UiHooks().MessageDlg(text, TMsgDlgType::mtError, mbOK); }

}  // namespace

// Split off is Merged, whatever merge says; split on is Split with merge and UnMerged without it.
// ApplyOptions reverses this: split is anything but Merged, and merge is only Split.
TRomsStructure StructureOf(bool split, bool merge) {
    if (!split) return TRomsStructure::Merged;
    return merge ? TRomsStructure::Split : TRomsStructure::UnMerged;
}

// The browser starts in the executable's folder, up to and including its last "/". Failing that it
// starts in the parent of the first rom path, and failing that in the root. Example:
// "/usr/bin/mame" gives "/usr/bin/", and rom path "/data/roms" gives the absolute form of
// "/data/roms/.." with a "/" appended. An executable text with no "/" falls through to the rom
// path.
std::string ExeBrowseStart(const std::string& exe, const std::string& firstRomPath) {
    if (!exe.empty()) {
        const size_t slash = exe.rfind('/');
        if (slash != std::string::npos) return exe.substr(0, slash + 1);
    }
    if (!firstRomPath.empty()) return WithSlash(AbsolutePath(WithSlash(firstRomPath) + ".."));
    return "/";
}

// The options are filled in stages, and each early return leaves the rest at TOptions' defaults.
// Without an emulator, only the archive path, temporary path and level are read. Without an open
// datafile, the structure, case and action fields are not read either.
TOptions LoadOptions(TConfig& config) {
    TOptions o;
    o.ArchivePath = config.GetArchivePath();
    o.TempPath = config.GetTempPath();
    o.CompLevel = config.CompLevel();
    TEmulator* emu = config.Emulator.get();
    if (emu == nullptr) return o;
    o.Exe = emu->Exe();
    o.RunParam = emu->RunParam();
    o.ExeBrowseStart = ExeBrowseStart(o.Exe, emu->RomPaths().Count() > 0 ? emu->RomPaths().Items(0).Path : "");
    o.DataFileOpen = config.DataFileOpen;
    if (!o.DataFileOpen) return o;
    o.Structure = StructureOf(emu->Split(), emu->Merge());
    o.FixExtension = emu->FixExtension();
    o.SetsCase = emu->SetsCase();
    o.RomsCase = emu->RomsCase();
    o.DoRenameFiles = emu->DoRenameFiles();
    o.DoRemoveRoms = emu->DoRemoveRoms();
    o.DoRenameRoms = emu->DoRenameRoms();
    o.DoFindRoms = emu->DoFindRoms();
    o.DoRemoveFiles = emu->DoRemoveFiles();
    o.DoCreateDummy = emu->DoCreateDummy();
    o.DoReZip = emu->DoReZip();
    return o;
}


// The checks run in order and the first failure is returned with the field it concerns; an empty
// result means all passed. The archive path is checked only with a datafile open, since
// ApplyOptions stores it only then.
TOptionsCheck CheckOptions(const TOptions& options, const std::vector<std::string>& romPaths) {
    if (!IsAbsoluteFolder(options.TempPath))
        return {TOptionsField::TempPath, _("The temporary directory is not valid.")};
    if (options.DataFileOpen) {
        if (!IsAbsoluteFolder(options.ArchivePath))
            return {TOptionsField::ArchivePath, _("The archive is not valid.")};
        if (OverlapsAny(options.ArchivePath, romPaths))
            return {TOptionsField::ArchivePath, _("The archive path can't be located under a rom path.")};
    }
    // Working copies made inside a rom path would be scanned as roms. A temporary folder
    // that holds a rom path is no harm when it is the system's (every temporary file goes
    // into the program's private folder there); any other would make the start-up drop
    // the rom path it holds.
    const std::string temp = RealFolder(options.TempPath);
    // Compared on the text as typed plus a trailing "/", not on the resolved folder.
    const bool systemTemp = WithSlash(options.TempPath) == SystemTempFolder();
    for (const std::string& rom : romPaths) {
        // Empty rom entries are skipped rather than resolved.
        if (rom.empty()) continue;
        const std::string real = RealFolder(rom);
        // Both sides go through RealFolder before the prefix test, and Within needs them ending
        // with "/".
        if (Within(temp, real))
            return {TOptionsField::TempPath, _("The temporary path can't be located under a rom path.")};
        // This is the reverse test, where the temporary folder contains the rom path; it is let
        // through only for the system's temporary folder.
        if (!systemTemp && Within(real, temp))
            return {TOptionsField::TempPath, _("The temporary path can't hold a rom path.")};
    }
    return {};
}

// Rom paths from the files database come first, then the emulator's list when a datafile is open.
// A path found in both is listed twice, which only repeats the same checks.
std::vector<std::string> CurrentRomPaths(TConfig& config, const TFilesBd* filesBd) {
    std::vector<std::string> paths;
    if (filesBd != nullptr) paths = FilesBdRomPaths(*filesBd);
    if (config.DataFileOpen && config.Emulator) {
        const TRomPaths& list = config.Emulator->RomPaths();
        for (size_t i = 0; i < list.Count(); ++i) paths.push_back(list.Items(i).Path);
    }
    return paths;
}

// "%1" is appended only when the text holds no "%" at all; any "%" counts, even one without a
// digit after it. Example: "-rompath x" becomes "-rompath x%1", and "" becomes "%1".
std::string RunParamToStore(const std::string& text) {
    return text.find('%') == std::string::npos ? text + "%1" : text;
}

// Stores the options in the settings and then in the live databases, returning after the work
// settings when there is no datafile or emulator. When a rule that matching uses has changed,
// every file is matched again. A Cancel during that run restores the former rules and rematches
// the files already done.
TOptionsApplied ApplyOptions(TConfig& config, const TOptions& o, const TOptionsTargets& targets) {
    TOptionsApplied result;
    TBusyCursor busy;

    // The process keeps the private folder it made at start-up inside the old temporary
    // folder; a new one is used from the next start, and the user is told so.
    const bool tempChanged = WithSlash(o.TempPath) != WithSlash(config.GetTempPath());
    config.SetTempPath(o.TempPath);
    if (tempChanged)
        UiHooks().MessageDlg(_("The new temporary directory takes effect at the next start."),
                             TMsgDlgType::mtInformation, mbOK);
    // Without a datafile the archive edit cannot be changed: it still holds what was stored.
    if (o.DataFileOpen) config.SetArchivePath(o.ArchivePath);
    config.SetCompLevel(o.CompLevel);
    std::string work;
    // If the private folder cannot be obtained, work stays empty. ApplyWorkSettings then leaves
    // the working folders as they are but still sets the compression level.
    try {
        work = config.GetPrivateTempPath();
    } catch (const std::exception&) {
        work.clear();
    }
    // The level is read back from config rather than taken from o.CompLevel, so the databases get
    // whatever SetCompLevel stored.
    ApplyWorkSettings(targets.FilesBd, targets.ArchiveManager, work, config.CompLevel());

    if (!o.DataFileOpen || !config.Emulator) return result;
    TEmulator& emu = *config.Emulator;
    TRomsBd* romsBd = targets.RomsBd;
    bool changed = false;
    // What matching depends on, as it was: Cancel brings it back.
    const bool formerSplit = emu.Split(), formerMerge = emu.Merge(), formerFix = emu.FixExtension();
    const int formerSetsCase = emu.SetsCase(), formerRomsCase = emu.RomsCase();

    const bool split = o.Structure != TRomsStructure::Merged;
    if (split != emu.Split()) {
        emu.SetSplit(split);
        if (romsBd != nullptr) romsBd->Split = split;
        changed = true;
        // The warning shows only on a switch to split off (full merge) while the rom database
        // reports a name clash. The datafile name is left empty when none is loaded.
        if (!split && romsBd != nullptr && romsBd->NameClash) {
            const std::string name = config.DataFile ? ExtractFileNameAnySep(config.DataFile->FileName) : std::string();
            UiHooks().MessageDlg(Fmt(_("Datafile [%1] contains some inconsistencies. "), {name}) + "\n" +
                                     _("This can cause unwanted rom deletion in full merge mode.") + "\n" +
                                     _("Try to find an updated datafile, or go back to split mode.") + "\n\n" +
                                     _(" Restart Quarmelle in this mode to have more"),
                                 TMsgDlgType::mtWarning, mbOK);
            result.ClashWarning = true;
        }
    }
    // Merge is on only for the Split structure. Example: Merged stores split off and merge off,
    // and UnMerged stores split on and merge off.
    const bool merge = o.Structure == TRomsStructure::Split;
    if (merge != emu.Merge()) {
        emu.SetMerge(merge);
        if (romsBd != nullptr) romsBd->MergeRoms = merge;
        if (targets.OnMergedChanged) targets.OnMergedChanged(merge);
        changed = true;
    }

    emu.SetExe(o.Exe);
    emu.SetRunParam(RunParamToStore(o.RunParam));

    // kNoCase is stored as coDontCare, so the comparisons below treat it as that option.
    const int setsCase = o.SetsCase == kNoCase ? coDontCare : o.SetsCase;
    const int romsCase = o.RomsCase == kNoCase ? coDontCare : o.RomsCase;
    // Each comparison runs before its setter, so it sees the stored value; every setter runs even
    // when the value is unchanged.
    if (setsCase != emu.SetsCase()) changed = true;
    emu.SetSetsCase(setsCase);
    if (romsCase != emu.RomsCase()) changed = true;
    emu.SetRomsCase(romsCase);
    if (o.FixExtension != emu.FixExtension()) changed = true;
    emu.SetFixExtension(o.FixExtension);
    if (targets.FilesBd != nullptr) ApplyNamingRules(*targets.FilesBd, setsCase, romsCase, o.FixExtension);

    // The seven action flags are written between BeginIniUpdate and EndIniUpdate. They never set
    // changed, so altering only them never starts a rematch.
    config.BeginIniUpdate();
    emu.SetDoRenameFiles(o.DoRenameFiles);
    emu.SetDoRemoveRoms(o.DoRemoveRoms);
    emu.SetDoRenameRoms(o.DoRenameRoms);
    emu.SetDoFindRoms(o.DoFindRoms);
    emu.SetDoRemoveFiles(o.DoRemoveFiles);
    emu.SetDoCreateDummy(o.DoCreateDummy);
    emu.SetDoReZip(o.DoReZip);
    config.EndIniUpdate();

    if (targets.OnStatusBar) targets.OnStatusBar();
    // Nothing that matching depends on has moved, so no progress window is shown and no file is
    // rematched.
    if (!changed) return result;

    const auto progress = [&targets](const std::string& text, bool showCancel) {
        if (targets.OnProgressStart) targets.OnProgressStart(text, showCancel);
    };
    const auto stopProgress = [&targets] {
        if (targets.OnProgressStop) targets.OnProgressStop();
    };
    // This stays -1 without a files database, so the Cancel branch, which dereferences
    // targets.FilesBd, is reached only when one exists.
    int64_t stoppedAt = -1;
    if (targets.FilesBd != nullptr) {
        progress(_("Matching files..."), true);
        // TFinally stops the progress display when the scope ends, including when matching throws.
        const TFinally stop(stopProgress);
        stoppedAt = MatchAllFilesUntilCancel(*targets.FilesBd);
    }
    // The window's Cancel stops the rom database's work too: none is running here.
    if (romsBd != nullptr) romsBd->SetAbort(false);
    // Example: a Cancel after 120 files gives stoppedAt 120. The former rules come back, and those
    // 120 files are matched again in the same order; the rest were never rematched under the new
    // rules.
    if (stoppedAt >= 0) {
        // Cancelled: the former rules again, and the files matched under the new ones
        // matched under them once more; the game states never left the former match.
        emu.SetSplit(formerSplit);
        emu.SetMerge(formerMerge);
        emu.SetSetsCase(formerSetsCase);
        emu.SetRomsCase(formerRomsCase);
        emu.SetFixExtension(formerFix);
        if (romsBd != nullptr) {
            romsBd->Split = formerSplit;
            romsBd->MergeRoms = formerMerge;
        }
        // This fires only when the merge flag was flipped above, undoing that earlier
        // notification.
        if (formerMerge != merge && targets.OnMergedChanged) targets.OnMergedChanged(formerMerge);
        ApplyNamingRules(*targets.FilesBd, formerSetsCase, formerRomsCase, formerFix);
        {
            progress(_("Going back to the former set mode..."), false);
            const TFinally stop(stopProgress);
            // The progress shows no Cancel here and MatchFirstFiles leaves Cancel aside, so this
            // restore runs to its count.
            MatchFirstFiles(*targets.FilesBd, stoppedAt);
        }
        if (targets.OnStatusBar) targets.OnStatusBar();
        if (targets.OnRefresh) targets.OnRefresh();
        result.Cancelled = true;
        return result;
    }
    // Statuses are recalculated only after a full run; the Cancel branch returned before this
    // point.
    if (romsBd != nullptr) romsBd->RecalculateStatus();
    if (targets.OnRefresh) targets.OnRefresh();
    result.Changed = true;
    return result;
}

// Any text that is not an absolute existing folder gives empty fields. Otherwise GetDirStatistics
// walks the folder, and the file count, bytes used and the disk's free space are formatted as
// text.
TArchiveInfo ArchiveInfo(const std::string& editText) {
    TArchiveInfo info;
    // An empty text would name the root folder, and walking it would count the disk.
    if (!IsAbsoluteFolder(editText)) return info;
    const std::string folder = WithSlash(editText);
    TDirStatistics stats;
    GetDirStatistics(folder, true, stats);
    info.Files = std::to_string(stats.files);
    info.Used = FormatSize(stats.bytes);
    info.Free = FormatSize(Fs().FreeSpace(folder));
    return info;
}

// Reads the raw key rather than GetArchivePath, and appends "/" only to a non-empty value. An
// unset key therefore stays empty, and PurgeRefusal then reports the directory as not found.
std::string StoredArchivePath(TConfig& config) {
    const std::string value = config.ReadString(config.Section, "ArchivePath", "");
    return value.empty() ? value : WithSlash(value);
}

// The opener receives the folder with a trailing "/"; with a null opener the call only performs
// the check.
void OpenArchiveFolder(const std::string& editText, const std::function<void(const std::string&)>& opener) {
    if (!IsAbsoluteFolder(editText)) {
        ErrorBox(_("Directory not found."));
        return;
    }
    if (opener) opener(WithSlash(editText));
}

// Returns an empty string when the purge may go ahead, otherwise the message to show.
std::string PurgeRefusal(TConfig& config, const std::string& folder, const std::vector<std::string>& romPaths) {
    if (!IsAbsoluteFolder(folder)) return _("Directory not found.");
    const std::string real = RealFolder(folder);
    std::vector<std::string> kept = romPaths;
    // HOME is kept only when it holds an absolute path.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') kept.push_back(home);
    // This is the settings file's folder up to its last "/". With no "/", rfind gives npos, npos +
    // 1 wraps to 0, and the empty result adds nothing.
    const std::string iniFolder = config.IniFileName.substr(0, config.IniFileName.rfind('/') + 1);
    if (!iniFolder.empty()) kept.push_back(iniFolder);
    const std::string temp = config.ReadString(config.Section, "TempPath", "");
    if (!temp.empty()) kept.push_back(temp);
    // The root folder is always refused.
    bool refused = real == "/";
    for (const std::string& k : kept)
        if (!k.empty() && Within(RealFolder(k), real)) refused = true;
    for (const std::string& rom : romPaths)
        if (!rom.empty() && Within(real, RealFolder(rom))) refused = true;
    if (!refused) return {};
    return Fmt(_("The directory %1 can't be purged: it holds your home, the program's settings, the temporary "
                 "directory or a rom path, or lies in a rom path."),
               {folder});
}

// Returns the number of entries removed. It returns 0 when the user declines, the purge is refused
// or the listing fails, and the confirmation comes before any check.
int PurgeArchiveFolder(TConfig& config, const std::vector<std::string>& romPaths) {
    // The folder the settings hold, never the text being typed: an edit emptied by
    // mistake would otherwise name the root folder.
    const std::string folder = StoredArchivePath(config);
    if (UiHooks().MessageDlg(_("Are you sure you want to delete all files in archive directory ?"),
                             TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
        return 0;
    const std::string refusal = PurgeRefusal(config, folder, romPaths);
    if (!refusal.empty()) {
        ErrorBox(refusal);
        return 0;
    }
    std::vector<TDirEntry> entries;
    // A listing error returns before anything is removed.
    if (const int err = Fs().ListDir(folder, entries); err != 0) {
        ErrorBox(SysErrorMessage(err));
        return 0;
    }
    TBusyCursor busy;
    int moved = 0;
    for (const TDirEntry& entry : entries) {
        const std::string path = folder + entry.name;
        struct stat st;
        // A link is trashed as a link: making its target writable would reach outside.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ClearReadOnly(path);
        try {
            ShellDeleteFile(path);
        } catch (const std::exception& e) {
            ErrorBox(e.what());
            // The first failing deletion shows its message and ends the loop; entries removed
            // before it stay counted.
            break;
        }
        ++moved;
        // Lets the interface handle pending events between deletions of a long purge.
        ProcessPendingMessages();
    }
    return moved;
}

}  // namespace qm
