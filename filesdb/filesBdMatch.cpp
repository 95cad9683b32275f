// Matching a file against the rom database: which game it is, which of its rom files are
// the game's roms under the right name, which are misnamed, useless or surplus copies,
// and which roms of the game it lacks (placeholders).
#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/stringsTools.h"
#include "catalogue/RomsBd.h"
#include "filesdb/filesBd.h"
#include "filesdb/MatchMemo.h"

namespace qm {

namespace {

// The clone among candidates that lists a no-dump rom of that name.
bool ListsNoDump(const TClone* clone, std::string_view name) {
    const TCloneRom* cr = clone->FindCloneRom(name);
    return cr != nullptr && cr->GetCrcState() == csNoDump;
}

// The first rom file of that CRC still free for a listing, or nullptr.
TRomFile* FirstUnsettled(const TRomFilesList& list, const TCrc& crc) {
    int index = list.IndexOf(crc);
    if (index < 0) return nullptr;
    for (; index < list.Count() && crc.SameAs(list.Key(index)); ++index) {
        TRomFile* r = list[index];
        if (!r->IsNoDump() && r->Status == rsNotSettled) return r;
    }
    return nullptr;
}

// The listing by which a game of one set takes a rom from a bios, named as r is and of
// its content, or nullptr.
TCloneRom* BiosListing(const TGame& game, const TRomFile& r) {
    for (const TClone* clone : game.Clones) {
        TCloneRom* cr = clone->FindCloneRom(r.Name());
        if (cr == nullptr || !cr->IsResourceRom()) continue;
        const TCrc crc = TCrc::Parse(cr->Rom->Crc);
        if (crc.SameAs(r.Crc()) || crc.Complement().SameAs(r.Crc())) return cr;
    }
    return nullptr;
}

// TRomFile::IsNoDump of the placeholder that would stand for cloneRom.
bool IsNoDumpPlaceholder(const TCloneRom& cloneRom) {
    return cloneRom.Rom != nullptr && (SameText(cloneRom.Crc, kNoDumpCrc) || cloneRom.Rom->Kind == rkNoDump);
}

TClone* DisplayClone(const TRom* rom) {
    const TCloneRom* shown = rom->GetDisplayCloneRom();
    return shown != nullptr ? shown->Clone : nullptr;
}

}  // namespace

TClone* TFile::FindGame() const {
    const TRomsBd* romsBd = RomsBd();
    if (romsBd == nullptr) return nullptr;
    if (HasError()) return romsBd->FindClone(ShortName);

    if (IsPlain()) {
        const TRomFile* first = RomFiles.Empty() ? nullptr : RomFiles[0];
        const TRom* rom = first != nullptr ? first->GetRom() : nullptr;
        return rom != nullptr ? DisplayClone(rom) : nullptr;
    }

    TClone* named = romsBd->FindClone(ShortName);
    // A rom without a good dump is only known by its name. Placeholders take part, those
    // put off too, as they stand in the list.
    if (named != nullptr) {
        TCloneItems clones;
        bool listed = false;
        TClone* found = nullptr;
        RomFiles.ForEachInOrder([&](const TRomFile* r, const TCloneRom* waiting) {
            const bool noDump = r != nullptr ? r->IsNoDump() && !r->HasError() : IsNoDumpPlaceholder(*waiting);
            if (!noDump) return true;
            const std::string_view name = r != nullptr ? r->Name() : std::string_view(waiting->Name);
            if (ListsNoDump(named, name)) {
                found = named;
                return false;
            }
            if (!listed) {
                named->Game->ListClones(clones);
                listed = true;
            }
            for (const auto& item : clones)
                if (ListsNoDump(item.second, name)) {
                    found = item.second;
                    return false;
                }
            return true;
        });
        if (found != nullptr) return found;
    }

    TCloneRomsList users;
    if (named != nullptr) {
        for (const auto& entry : RomFiles.Held()) {
            const TRomFile& r = *entry.romFile;
            const TRom* rom = r.GetRom();
            if (rom == nullptr || r.HasError() || r.IsNoDump() || r.IsPlaceholder()) continue;
            rom->ListCloneRoms(users);
            for (const TCloneRom* user : users)
                if (user->Clone == named) return named;
        }
    }

    // The first rom file of a known rom, placeholders included, gives the fallback.
    TClone* fallback = nullptr;
    RomFiles.ForEachInOrder([&](const TRomFile* r, const TCloneRom* waiting) {
        const TRom* rom = r != nullptr ? r->GetRom() : waiting->Rom;
        if (rom == nullptr || (r != nullptr && r->HasError())) return true;
        fallback = DisplayClone(rom);
        return false;
    });
    for (const auto& entry : RomFiles.Held()) {
        const TRomFile& r = *entry.romFile;
        const TRom* rom = r.GetRom();
        if (rom == nullptr || r.HasError() || r.IsNoDump() || r.IsPlaceholder()) continue;
        rom->ListCloneRoms(users);
        if (users.Count() == 1)
            if (TClone* unique = DisplayClone(rom)) return unique;
    }
    if (named != nullptr) return named;
    return fallback;
}

void TFile::Match(TMatchMemo* memo) {
    Clone = FindGame();
    Game = Clone != nullptr ? Clone->Game : nullptr;
    TRomsBd* romsBd = RomsBd();
    TFilesBd* bd = FilesBd();

    TMatchMemo own;
    if (memo == nullptr) memo = &own;
    if (memo->clone != Clone || Clone == nullptr) {
        memo->wanted.Clear();
        if (Clone != nullptr && romsBd != nullptr) romsBd->ListGameRoms(Clone->GetDisplayName(), memo->wanted);
        memo->clone = Clone;
        memo->Fill();
    }
    const TCloneRomsList& wanted = memo->wanted;

    // Placeholders are set aside, not freed: the ones still needed come back as the same
    // objects, so that the views' nodes that point at them survive a re-match. Those put
    // off were never handed out: forgotten, unless a listener hears of each placeholder
    // made, which must not hear of them as new.
    const bool listened = bd != nullptr && bd->OnCreateRomFile;
    if (listened)
        (void)RomFiles.begin();
    else
        RomFiles.DropDeferred();
    std::vector<std::unique_ptr<TRomFile>> aside;
    for (int i = RomFiles.Count() - 1; i >= 0; --i)
        if (RomFiles[i]->IsPlaceholder()) aside.push_back(RomFiles.Extract(i));
    std::reverse(aside.begin(), aside.end());

    for (const auto& entry : RomFiles) {
        TRomFile& r = *entry.romFile;
        r.CloneRom = nullptr;
        // A surplus copy is judged again every time; a stale flag would make a good rom
        // look useless to the step that moves useless roms out.
        r.Duplicated = false;
        if (!r.HasError()) r.Status = rsNotSettled;
    }

    const bool suggested = bd != nullptr && bd->PlugInSuggeredExtension;
    const TCaseOptions romCase = bd != nullptr ? bd->RomFileCaseOptions : coDontCare;

    // Pass 1: the right name. What each listing found by name is kept for pass 2.
    const TRomFilesList::TNameIndex byName(RomFiles);
    std::vector<TRomFile*> byListing;
    byListing.reserve(wanted.Count());
    for (size_t listing = 0; listing < wanted.Count(); ++listing) {
        TCloneRom* cr = wanted[listing];
        TRomFile* found = byName.Find(cr->Name, memo->keys[listing].name);
        byListing.push_back(found);
        if (found == nullptr) continue;
        TRomFile& r = *found;
        if (r.HasError()) continue;
        if (!(r.SuggestedExtension().empty() && SameText(r.Name(), cr->Name)) && suggested &&
            !SameText(r.SuggestedExtension(), r.Extension()))
            continue;
        const TCrc romCrc = TCrc::Parse(cr->Rom->Crc);
        if (!romCrc.SameAs(r.Crc()) && !romCrc.Complement().SameAs(r.Crc()) &&
            cr->GetCrcState() != csNoDump)
            continue;
        r.Status = rsOk;
        r.CloneRom = cr;
        // The same rule names the rom for the rename, so a renamed rom matches as good.
        if (romCase != coDontCare && r.GetCorrectName() != r.Name()) r.Status = rsBadCase;
    }

    // Placeholders are put off unless this file's were handed out (to a view, a repair),
    // or a listener wants to hear of each one made. They take no part in the tests
    // below: a placeholder's CRC is one no unsettled rom file of this file holds (pass 2
    // would have taken it), and its status is never rsNotSettled.
    const bool defer = aside.empty() && !listened;
    std::vector<std::pair<TCloneRom*, uint8_t>> deferred;
    if (defer) deferred.reserve(wanted.Count());

    // The CRCs this file holds, as values: a listing whose CRC and complement are none of
    // them is missing here without a lookup (the many roms a clone's zip lacks in merged
    // mode). Keys that are no CRC value leave every listing to the lookups.
    std::vector<uint32_t> heldCrcs;
    bool oddKeys = false;
    for (const auto& entry : RomFiles) {
        if (entry.keyApart) oddKeys = true;
        else heldCrcs.push_back(entry.key);
    }
    const auto surelyAbsent = [&](size_t listing) {
        const TMatchMemo::TWanted& key = memo->keys[listing];
        if (oddKeys || !key.crcValue) return false;
        const uint32_t value = key.crc;
        return std::none_of(heldCrcs.begin(), heldCrcs.end(),
                            [value](uint32_t held) { return held == value || held == ~value; });
    };

    // Pass 2: the right rom under another name, else a placeholder.
    for (size_t listing = 0; listing < wanted.Count(); ++listing) {
        TCloneRom* cr = wanted[listing];
        // Only placeholders have come in since the index was made.
        const TRomFile* named = byListing[listing];
        if (named != nullptr && named->CloneRom == cr) continue;

        TRomFile* taken = nullptr;
        if (cr->GetCrcState() == csNoDump) {
            for (const auto& entry : RomFiles) {
                TRomFile& r = *entry.romFile;
                if (r.Status == rsNotSettled && SameText(r.Name(), cr->Name)) {
                    taken = &r;
                    break;
                }
            }
        } else {
            // A game may list one content under two names: the copy that pass 1 took for
            // one name does not hide a second copy that stands misnamed for the other.
            const TCrc crc = TCrc::Parse(cr->Rom->Crc);
            if (!surelyAbsent(listing)) {
                taken = FirstUnsettled(RomFiles, crc);
                if (taken == nullptr && RomFiles.IndexOf(crc) < 0) taken = FirstUnsettled(RomFiles, crc.Complement());
            }
        }
        if (taken != nullptr) {
            taken->Status = rsBadName;
            taken->CloneRom = cr;
            continue;
        }
        if (IsPlain()) continue;

        // Missing here. The placeholder set aside for this very listing first, then one
        // of its name; it is given this listing's rom whichever it was.
        const uint8_t status = cr->Rom->MatchCount < 1 ? rsMissing : rsAvailableElsewhere;
        if (defer) {
            deferred.emplace_back(cr, status);
            continue;
        }
        auto it = std::find_if(aside.begin(), aside.end(), [cr](const auto& p) { return p && p->CloneRom == cr; });
        if (it == aside.end())
            it = std::find_if(aside.begin(), aside.end(),
                              [cr](const auto& p) { return p && SameText(p->Name(), cr->Name); });
        std::unique_ptr<TRomFile> placeholder;
        bool created = false;
        if (it != aside.end()) {
            placeholder = std::move(*it);
            aside.erase(it);
            placeholder->StandFor(cr, status);
        } else {
            placeholder = TRomFile::NewPlaceholder(this, cr, status);
            created = true;
        }
        TRomFile* raw = placeholder.get();
        RomFiles.Add(std::move(placeholder), raw->Crc());
        if (created && bd != nullptr && bd->OnCreateRomFile) bd->OnCreateRomFile(raw);
    }

    // In one set per game the bios set holds the roms a game takes from it; the copy a
    // full merge leaves in the game's own set is still the game's rom: kept, not useless.
    if (Clone != nullptr && romsBd != nullptr && !romsBd->Split && !IsPlain()) {
        for (const auto& entry : RomFiles) {
            TRomFile& r = *entry.romFile;
            if (r.Status != rsNotSettled || r.IsPlaceholder() || r.IsNoDump()) continue;
            TCloneRom* cr = BiosListing(*Clone->Game, r);
            if (cr == nullptr) continue;
            r.Status = rsOk;
            r.CloneRom = cr;
            if (romCase != coDontCare && r.GetCorrectName() != r.Name()) r.Status = rsBadCase;
        }
    }

    for (auto& left : aside) {
        if (bd != nullptr && bd->OnRemoveRomFile) bd->OnRemoveRomFile(left.get());
        if (bd != nullptr)
            bd->Retire(std::move(left));
        else
            left.reset();
    }

    if (IsPlain()) {
        TRomFile* r = RomFiles.Empty() ? nullptr : RomFiles[0];
        const TRom* rom = r != nullptr ? r->GetRom() : nullptr;
        if (rom == nullptr) return;
        if (rom->MatchCount == 1 || rom->Files.empty()) {
            r->Duplicated = false;
            return;
        }
        // Only this file's own flag: the other copies are judged when they are matched.
        const auto& copies = rom->Files;
        const bool elsewhere = std::any_of(copies.begin(), copies.end(),
                                           [this](const TRomFile* e) { return e->File->Path != Path; });
        const TRomFile* keeper = copies.front();
        if (!elsewhere) {
            // A copy inside a set's zip or folder is the one kept: a loose copy beside it
            // is surplus, whichever the scan happened to meet first.
            const auto inSet = std::find_if(copies.begin(), copies.end(),
                                            [](const TRomFile* e) { return !e->File->IsPlain(); });
            if (inSet != copies.end()) {
                keeper = *inSet;
            } else {
                for (size_t i = 1; i < copies.size(); ++i)
                    if (keeper->Status == rsBadName && copies[i]->Status != rsBadName) keeper = copies[i];
            }
        }
        r->Duplicated = keeper != r;
        return;
    }

    // Surplus copies inside one folder or zip.
    const int count = RomFiles.Count();
    for (int i = 0; i < count; ++i) {
        TRomFile& a = *RomFiles[i];
        if (a.Status == rsMissing || a.HasError() || a.Duplicated || a.GetRom() == nullptr) continue;
        const bool aNoDump = a.IsNoDump();
        for (int j = i + 1; j < count; ++j) {
            TRomFile& b = *RomFiles[j];
            if (b.Status == rsMissing || b.HasError()) continue;
            const bool bNoDump = b.IsNoDump();
            const bool copies = (!aNoDump && !bNoDump && SameText(a.Crc(), b.Crc())) ||
                                (aNoDump && bNoDump && a.Name() == b.Name());
            if (!copies) continue;
            if (a.Status == rsNotSettled && b.Status == rsNotSettled) {
                b.Duplicated = true;
            } else {
                if (a.Status == rsNotSettled) a.Duplicated = true;
                if (b.Status == rsNotSettled) b.Duplicated = true;
            }
        }
    }

    // Entries of one name: each after the first says so (the repairs give it a name of
    // its own before they touch the zip).
    std::unordered_set<std::string_view> names;
    for (const auto& entry : RomFiles) {
        TRomFile& r = *entry.romFile;
        if (r.Status == rsNotSettled) r.Status = r.GetRom() != nullptr ? rsNotUsed : rsUnknown;
        r.SharesName = IsZip() && !r.IsPlaceholder() && !names.insert(r.StoredName()).second;
    }
    if (!deferred.empty()) RomFiles.Defer(deferred);
}

}  // namespace qm
