// The fix's selection: the lists of rom files and files it works on, the sets and
// indexes beside them, and the files database's events that keep them in step with
// what the repairs create and free.
#include <algorithm>

#include "archive/stringsTools.h"
#include "catalogue/RomsBd.h"
#include "filesdb/filesBd.h"
#include "ui/commands/FixPipeline.h"

namespace qm {

namespace {

// Removes only the first match and returns false when the item is absent. The one caller in this
// file erases from CreatedFiles only after createdSet_ confirms the file is there.
template <class T>
bool Erase(std::vector<T*>& list, const T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

// Rebuilds the sets and the per-file groups from the lists, so lists and sets agree and both dead
// counts start at zero. The CRC index is dropped here and rebuilt lazily by SelectionHolds.
void TFixPipeline::IndexSelection() {
    romSet_.Clear();
    fileSet_.Clear();
    romsOfFile_.clear();
    for (TRomFile* romFile : SelectedRoms) {
        romSet_.Insert(romFile);
        romsOfFile_[romFile->File].push_back(romFile);
    }
    for (const TFile* file : SelectedFiles) fileSet_.Insert(file);
    selectedByCrc_.clear();
    crcIndexed_ = false;
    deadRoms_ = 0;
    deadFiles_ = 0;
}

// A removal only takes an entry out of its set and bumps a dead count. This pass drops every list
// entry missing from its set and keeps list order. A zero count skips the scan.
void TFixPipeline::CompactSelection() {
    if (deadRoms_ > 0) std::erase_if(SelectedRoms, [this](const TRomFile* r) { return !romSet_.Contains(r); });
    if (deadFiles_ > 0) std::erase_if(SelectedFiles, [this](const TFile* f) { return !fileSet_.Contains(f); });
    deadRoms_ = 0;
    deadFiles_ = 0;
}

// The save is deferred to the step's cache batch. A null path is ignored.
void TFixPipeline::NoteWritten(TPath* path) {
    if (path != nullptr) filesBd_.DeferCacheSave(path);
}

bool TFixPipeline::RomSelected(const TRomFile* romFile) const { return romSet_.Contains(romFile); }

// Does nothing until SelectionHolds has built the index. A CRC equal to its own complement is
// stored once, so no entry appears twice under one key.
void TFixPipeline::IndexCrcOf(const TRomFile* romFile) {
    if (!crcIndexed_) return;
    const TCrc crc = romFile->GetCrc().Lower();
    selectedByCrc_[crc].push_back(romFile);
    const TCrc complement = crc.Complement();
    if (complement != crc) selectedByCrc_[complement].push_back(romFile);
}

// Any match must come from a rom file that is still selected, is not a placeholder and stands for
// exactly this rom.
bool TFixPipeline::SelectionHolds(const TRom* rom) {
    const auto holds = [this, rom](const TRomFile* e) {
        return RomSelected(e) && !e->IsPlaceholder() && e->GetRom() == rom;
    };
    // A rom without a good dump is given to a rom file by its name, whatever its CRC:
    // only a walk over the selection finds every one.
    const TCrc romCrc = TCrc::Parse(rom->Crc).Lower();
    // A zero CRC, a zero complement or a no-dump owner or alias also counts as matched by name,
    // since the CRC keys cannot find such a rom.
    bool byName = rom->Kind == rkNoDump || romCrc == TCrc(0) || romCrc.Complement() == TCrc(0);
    for (size_t i = 0; !byName && i < rom->Owners.Count(); ++i) {
        const TCloneRom* owner = rom->Owners[i];
        byName = owner->GetCrcState() == csNoDump ||
                 (owner->MergedSetAlias() != nullptr && owner->MergedSetAlias()->GetCrcState() == csNoDump);
    }
    if (byName) return std::any_of(SelectedRoms.begin(), SelectedRoms.end(), holds);
    // The index is built on first demand and skips list entries already dead. Later entries that
    // turn stale stay in their buckets; the holds check filters them out.
    if (!crcIndexed_) {
        crcIndexed_ = true;
        for (const TRomFile* romFile : SelectedRoms)
            if (RomSelected(romFile)) IndexCrcOf(romFile);
    }
    // A rom file is filed under its own lowered CRC and that CRC's complement. Looking up both
    // keys finds it whichever one the rom's CRC equals.
    for (const TCrc& key : {romCrc, romCrc.Complement()}) {
        const auto found = selectedByCrc_.find(key);
        if (found != selectedByCrc_.end() && std::any_of(found->second.begin(), found->second.end(), holds))
            return true;
    }
    return false;
}
bool TFixPipeline::FileSelected(const TFile* file) const { return fileSet_.Contains(file); }

bool TFixPipeline::Removed(const TFile* file) const { return removedFiles_.count(file) != 0; }

// ---- The files database's events during a fix ----------------------------------------

void TFixPipeline::FilesBdRemoveFile(TFile* file) {
    Log("remove file " + file->Name + " from list");
    NoteWritten(file->Path);
    // Group entries whose rom file has since moved to another file are skipped by the File check.
    // Entries already out of the set do not count twice.
    if (const auto group = romsOfFile_.find(file); group != romsOfFile_.end()) {
        for (TRomFile* romFile : group->second) {
            if (romFile->File != file || !romSet_.Erase(romFile)) continue;
            Log("Romfile " + std::string(romFile->Name()) + " removed from list");
            ++deadRoms_;
        }
    }
    // Recorded even for unselected files, so Removed() answers for any file the command dropped.
    removedFiles_.insert(file);
    if (fileSet_.Erase(file)) {
        ++deadFiles_;
        Log("File " + file->Name + " removed from list");
    }
    if (createdSet_.erase(file) != 0) Erase(CreatedFiles, file);
    LogRomCount();
    LogFileCount();
}

void TFixPipeline::FilesBdRemoveRomFile(TRomFile* romFile) {
    Log("remove romfile " + std::string(romFile->Name()) + " from list");
    if (romFile->File != nullptr) NoteWritten(romFile->File->Path);
    if (romSet_.Erase(romFile)) {
        ++deadRoms_;
        Log("Romfile " + std::string(romFile->Name()) + " removed from list");
    }
    LogRomCount();
}

void TFixPipeline::FilesBdCreateFile(TFile* file) {
    NoteWritten(file->Path);
    // Created files are collected only during a full-path fix; the set keeps duplicates out of
    // CreatedFiles.
    if (FixFullPath && createdSet_.insert(file).second) CreatedFiles.push_back(file);
}

// A new rom file joins the selection when a selected one (no placeholder) stands for
// the same rom.
void TFixPipeline::FilesBdCreateRomFile(TRomFile* romFile) {
    if (romFile->File != nullptr) NoteWritten(romFile->File->Path);
    // Missing rom files never join the selection.
    if (!FixFullPath || romFile->Status == rsMissing) return;
    // Already selected: a placeholder just filled, now under the CRC it was filled with.
    if (RomSelected(romFile)) {
        IndexCrcOf(romFile);
        return;
    }
    const TRom* rom = romFile->GetRom();
    if (rom == nullptr || !SelectionHolds(rom)) return;
    // List, set, group and CRC index are all updated together so they stay in step.
    SelectedRoms.push_back(romFile);
    romSet_.Insert(romFile);
    romsOfFile_[romFile->File].push_back(romFile);
    IndexCrcOf(romFile);
}

// Whoever listened before (the views) still hears of every change, first.
void TFixPipeline::WireEvents() {
    // The handlers already set are saved and called first by each wrapper. UnwireEvents puts them
    // back.
    saved_ = {filesBd_.OnRemoveFile, filesBd_.OnRemoveRomFile, filesBd_.OnCreateFile, filesBd_.OnCreateRomFile,
              filesBd_.OnRenameFile};
    filesBd_.OnRemoveFile = [this, before = saved_.removeFile](TFile* f) {
        if (before) before(f);
        FilesBdRemoveFile(f);
    };
    filesBd_.OnRemoveRomFile = [this, before = saved_.removeRomFile](TRomFile* r) {
        if (before) before(r);
        FilesBdRemoveRomFile(r);
    };
    filesBd_.OnCreateFile = [this, before = saved_.createFile](TFile* f) {
        if (before) before(f);
        FilesBdCreateFile(f);
    };
    filesBd_.OnCreateRomFile = [this, before = saved_.createRomFile](TRomFile* r) {
        if (before) before(r);
        FilesBdCreateRomFile(r);
    };
    filesBd_.OnRenameFile = [this, before = saved_.renameFile](TFile* f) {
        if (before) before(f);
        NoteWritten(f->Path);
    };
}

void TFixPipeline::UnwireEvents() {
    filesBd_.OnRemoveFile = saved_.removeFile;
    filesBd_.OnRemoveRomFile = saved_.removeRomFile;
    filesBd_.OnCreateFile = saved_.createFile;
    filesBd_.OnCreateRomFile = saved_.createRomFile;
    filesBd_.OnRenameFile = saved_.renameFile;
    // Cleared so that a second restore without a new WireEvents puts back empty handlers instead
    // of stale ones.
    saved_ = {};
}

}  // namespace qm
