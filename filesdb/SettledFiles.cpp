// Whether a file's match would change: its digest, and the files known to be settled.
#include "filesdb/SettledFiles.h"

#include <functional>
#include <string_view>

#include "archive/FlatHash.h"
#include "catalogue/RomsBd.h"
#include "filesdb/filesBd.h"

namespace qm {

namespace {

// Folds value into seed, then multiplies; the order of calls matters, so MatchDigest gives another
// number when the same fields are mixed in another order.
uint64_t Mix(uint64_t seed, uint64_t value) {
    seed ^= value + kGoldenRatio64 + (seed << 12) + (seed >> 4);
    return seed * 0xff51afd7ed558ccdULL;
}

uint64_t Mix(uint64_t seed, std::string_view text) { return Mix(seed, std::hash<std::string_view>{}(text)); }

uint64_t Mix(uint64_t seed, const void* pointer) { return Mix(seed, reinterpret_cast<uintptr_t>(pointer)); }

// Whether each placeholder still tells rightly whether its rom is found anywhere: the
// one thing a match reads from other files.
bool PlaceholdersCurrent(const TFile& file) {
    for (const auto& entry : file.RomFiles) {
        const TRomFile& r = *entry.romFile;
        if (!r.IsPlaceholder()) continue;
        if (r.CloneRom == nullptr || r.CloneRom->Rom == nullptr) return false;
        // A placeholder marked rsMissing must see MatchCount below 1, and one in another status at
        // least 1: status rsMissing with MatchCount 2 means the rom turned up in some file, so the
        // file is matched again.
        if ((r.CloneRom->Rom->MatchCount < 1) != (r.Status == rsMissing)) return false;
    }
    return true;
}

}  // namespace

uint64_t MatchDigest(const TFile& file) {
    uint64_t d = Mix(Mix(Mix(Mix(0, file.ShortName), file.ErrorText), file.Clone), file.Game);
    d = Mix(Mix(d, file.Kind), static_cast<uint64_t>(file.RomFiles.Count()));
    for (const auto& entry : file.RomFiles) {
        const TRomFile& r = *entry.romFile;
        // Addresses count too: a rom file replaced by an equal one at another address changes the
        // digest.
        d = Mix(Mix(Mix(Mix(d, &r), r.Rom), r.CloneRom), entry.key);
        d = Mix(d, (uint64_t{r.Status} << 16) | (uint64_t{r.Duplicated} << 8) | uint64_t{r.SharesName});
        d = Mix(Mix(Mix(Mix(d, r.StoredName()), r.Name()), r.CrcDigest()), static_cast<uint64_t>(r.Size));
        d = Mix(Mix(Mix(d, r.Extension()), r.SuggestedExtension()), r.ErrorText());
    }
    return d;
}

void TSettledFiles::Match(TFile& file) {
    if (file.IsPlain()) {
        file.Match();
        return;
    }
    const uint64_t now = MatchDigest(file);
    const auto known = settled_.find(&file);
    if (known != settled_.end() && known->second == now && PlaceholdersCurrent(file)) return;
    file.Match();
    // Equal digests before and after mean the match left the file as it found it, so it is
    // recorded; otherwise any old record goes and the next call matches again.
    if (MatchDigest(file) == now)
        settled_[&file] = now;
    else if (known != settled_.end())
        settled_.erase(known);
}

}  // namespace qm
