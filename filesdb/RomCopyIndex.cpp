/*
 * Builds, in the constructor, one sorted vector of records from every sound rom file of every
 * path, plus per-text lists for keys that are no CRC value. Files are numbered in search order, so
 * a CRC's records sorted by number already come in search order. Update numbers files met later
 * and puts their new records into per-CRC side lists ordered by Before. Visit merges the base
 * range with those lists. Available caches each path's volume presence for the life of the index.
 */
#include "filesdb/RomCopyIndex.h"

#include <algorithm>

#include "filesdb/filesBd.h"

namespace qm {

namespace {

bool Sound(const TRomFile& romFile) { return !romFile.IsPlaceholder() && !romFile.HasError(); }

}  // namespace

TRomCopyIndex::TRomCopyIndex(TPathsList& paths) : paths_(paths) {
    size_t count = 0;
    // A first pass counts files so places_ and numbers_ grow once; the second counts rom files for
    // records_.
    for (int p = 0; p < paths_.Count(); ++p) count += static_cast<size_t>(paths_.GetPath(p)->Files().Count());
    places_.reserve(count);
    numbers_.reserve(count);
    size_t romFiles = 0;
    for (int p = 0; p < paths_.Count(); ++p)
        for (const auto& file : paths_.GetPath(p)->Files()) romFiles += static_cast<size_t>(file->RomFiles.Count());
    records_.reserve(romFiles);
    // Numbers follow the search order here, so sorting the records by CRC, then number,
    // puts each CRC's files in search order.
    for (int p = 0; p < paths_.Count(); ++p)
        for (const auto& file : paths_.GetPath(p)->Files()) {
            const auto number = static_cast<uint32_t>(places_.size());
            places_.push_back({p, file.get()});
            numbers_.emplace_back(file.get(), number);
            const TRomFilesList& roms = file->RomFiles;
            for (int i = 0; i < roms.Count(); ++i) {
                // A placeholder carries the CRC it waits for but is no copy of it: a CRC
                // missing from thousands of sets would put thousands of files before its
                // one holder.
                if (!Sound(*roms[i])) continue;
                const TCrc key = roms.KeyCrc(i);
                if (key.HasValue())
                    records_.push_back((TRecord{key.Value()} << 32) | number);
                else
                    AddTo(odd_[key.KeptText()], number);
            }
        }
    std::sort(records_.begin(), records_.end());
    // A file holding two rom files of one CRC yields the same record twice; only one is kept.
    records_.erase(std::unique(records_.begin(), records_.end()), records_.end());
    records_.shrink_to_fit();
    // Sorted by file address so Update can find a file with lower_bound.
    std::sort(numbers_.begin(), numbers_.end());
}

void TRomCopyIndex::AddTo(std::vector<TRecord>& list, TRecord record) {
    const uint32_t number = Number(record);
    // Lists are ordered by Before, not by number: a late number may belong to an earlier path.
    // Example: files 0 to 9 in path 0, file 10 in path 1; a new file 11 of path 0 goes before 10.
    const auto at = std::lower_bound(list.begin(), list.end(), number,
                                     [this](TRecord r, uint32_t n) { return Before(Number(r), n); });
    // A number already in the list is not added again.
    if (at == list.end() || Number(*at) != number) list.insert(at, record);
}

void TRomCopyIndex::Index(uint32_t number) {
    const TRomFilesList& roms = places_[number].File->RomFiles;
    for (int i = 0; i < roms.Count(); ++i) {
        if (!Sound(*roms[i])) continue;
        const TCrc key = roms.KeyCrc(i);
        if (!key.HasValue()) {
            AddTo(odd_[key.KeptText()], number);
            continue;
        }
        const TRecord record = (TRecord{key.Value()} << 32) | number;
        // A record present since construction is skipped, so added_ holds only what is new.
        if (std::binary_search(records_.begin(), records_.end(), record)) continue;
        AddTo(added_[key.Value()], record);
    }
}

void TRomCopyIndex::Visit(std::initializer_list<TCrc> keys, const std::function<bool(TFile*)>& visit) const {
    // Each list is in search order: merged as they are read.
    struct TRun {
        const TRecord* at;
        const TRecord* end;
    };
    std::vector<TRun> runs;
    const auto add = [&runs](const TRecord* from, const TRecord* to) {
        if (from != to) runs.push_back({from, to});
    };
    for (const TCrc& key : keys) {
        if (key.Empty()) continue;
        if (!key.HasValue()) {
            const auto found = odd_.find(key.KeptText());
            if (found != odd_.end()) add(found->second.data(), found->second.data() + found->second.size());
            continue;
        }
        const uint32_t crc = key.Value();
        const TRecord first = TRecord{crc} << 32;
        const auto from = std::lower_bound(records_.begin(), records_.end(), first);
        // Example: crc 5 covers the records from 5<<32 up to, not including, 6<<32.
        const auto to = std::lower_bound(from, records_.end(), first + (TRecord{1} << 32));
        add(records_.data() + (from - records_.begin()), records_.data() + (to - records_.begin()));
        if (const auto more = added_.find(crc); more != added_.end())
            add(more->second.data(), more->second.data() + more->second.size());
    }
    // No number visited yet.
    uint32_t last = UINT32_MAX;
    for (;;) {
        TRun* next = nullptr;
        for (TRun& run : runs)
            if (run.at != run.end && (next == nullptr || Before(Number(*run.at), Number(*next->at)))) next = &run;
        if (next == nullptr) return;
        const uint32_t number = Number(*next->at);
        ++next->at;
        // A file under two of the keys stands at the same place in both.
        if (number == last) continue;
        last = number;
        // A false answer from visit ends the walk.
        if (!visit(places_[number].File)) return;
    }
}

void TRomCopyIndex::Update(TFile* file) {
    // A file with no path is in no search and is ignored.
    if (file == nullptr || file->Path == nullptr) return;
    const auto known = std::lower_bound(numbers_.begin(), numbers_.end(), std::pair<const TFile*, uint32_t>{file, 0});
    // A file known from construction is re-read under its old number.
    if (known != numbers_.end() && known->first == file) return Index(known->second);
    if (const auto met = newNumbers_.find(file); met != newNumbers_.end()) return Index(met->second);
    int p = 0;
    while (p < paths_.Count() && paths_.GetPath(p) != file->Path) ++p;
    if (p == paths_.Count()) return;
    // The new number is larger than any before, so Before puts it after every earlier file of its
    // path.
    const auto number = static_cast<uint32_t>(places_.size());
    places_.push_back({p, file});
    newNumbers_.emplace(file, number);
    Index(number);
}

bool TRomCopyIndex::Available(TPath* path) {
    const auto known = available_.find(path);
    if (known != available_.end()) return known->second;
    // Only the first ask reads the disk; later asks within this index return the cached answer.
    path->ReadDiskInfo();
    const bool available = path->IsVolumeAvailable();
    available_[path] = available;
    return available;
}

}  // namespace qm
