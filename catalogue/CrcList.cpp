/*
 * Indexes roms by CRC so that a file's CRC and size can be matched to a rom. A CRC that parses to
 * a 32-bit value goes into a slot table. Each slot holds either a 1-based position in roms_ or
 * kMany plus a position in many_, which lists every rom sharing that value. A CRC text that does
 * not parse is kept in index_ under its exact text. FindRom picks the candidates from either
 * store, and FindIn narrows them by CRC and size. Clear empties all the stores together.
 */
#include "catalogue/RomsBd.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Text.h"
#include "platform/UiHooks.h"

namespace qm {

// ---- TCrcList -----------------------------------------------------------------------

bool TCrcList::ValueOf(const TCrc& crc, uint32_t& value) {
    // A CRC holding no value falls back to parsing its kept text; false only when that fails too.
    if (!crc.HasValue()) return TCrc::ParseValue(crc.KeptText(), value);
    value = crc.Value();
    return true;
}

void TCrcList::AddRom(std::string_view crc, TRom* rom) {
    // A crcIndex_ of 0 means the rom is not yet in roms_; it gets its position plus one, so the
    // first rom gets 1 and 0 keeps that meaning.
    if (rom->crcIndex_ == 0) {
        if (roms_.size() >= TRom::kMaxRoms) throw std::length_error("TCrcList::AddRom");
        roms_.push_back(rom);
        rom->crcIndex_ = static_cast<uint32_t>(roms_.size());
    }
    uint32_t value;
    if (!TCrc::ParseValue(crc, value)) {
        std::vector<TRom*>& roms = index_[std::string(crc)];
        if (std::find(roms.begin(), roms.end(), rom) == roms.end()) roms.push_back(rom);
        return;
    }
    bool added = false;
    // Insert finds the slot of this value or makes one, and added tells which.
    TSlot& slot = slots_.Insert(value, [value](const TSlot& s) { return s.crc == value; }, added);
    if (added) {
        slot = TSlot{value, rom->crcIndex_};
    } else if ((slot.rom & kMany) != 0) {
        std::vector<TRom*>& roms = many_[slot.rom & ~kMany];
        if (std::find(roms.begin(), roms.end(), rom) == roms.end()) roms.push_back(rom);
    } else if (slot.rom != rom->crcIndex_) {
        many_.push_back({roms_[slot.rom - 1], rom});
        slot.rom = kMany | static_cast<uint32_t>(many_.size() - 1);
    }
}

bool TCrcList::MayHoldComplementOf(const TCrc& crc) const {
    uint32_t value;
    // The complement of eight digits is eight digits, which the table holds.
    return !ValueOf(crc, value) || FindSlot(~value) != nullptr;
}

TRom* TCrcList::FindRom(const TCrc& crc, int64_t size, bool checkSize) const {
    TRom* const* roms = nullptr;
    size_t count = 0;
    uint32_t value;
    if (ValueOf(crc, value)) {
        const TSlot* slot = FindSlot(value);
        if (slot == nullptr) return nullptr;
        if ((slot->rom & kMany) != 0) {
            const std::vector<TRom*>& many = many_[slot->rom & ~kMany];
            roms = many.data();
            count = many.size();
        } else {
            roms = &roms_[slot->rom - 1];
            count = 1;
        }
    } else {
        auto it = index_.find(crc.KeptText());
        if (it == index_.end() || it->second.empty()) return nullptr;
        roms = it->second.data();
        count = it->second.size();
    }
    // Without a size check, or when the first candidate's size is unknown, the first candidate is
    // returned as it stands.
    if (!checkSize || roms[0]->Size == -1) return roms[0];
    return FindIn(roms, count, crc, size);
}

TRom* TCrcList::FindIn(TRom* const* roms, size_t count, const TCrc& crc, int64_t size) const {
    // Several roms may share a CRC with different sizes: the first of equal size (or of
    // unknown size) wins.
    const TCrc complement = crc.Complement();
    TRom* result = nullptr;
    auto visit = [&](TRom* rom) {
        if (!crc.SameAs(rom->Crc) && !complement.SameAs(rom->Crc)) return false;
        if (rom->Size != size && rom->Size != -1) return false;
        // The first rom matching CRC or complement and size is kept. The next match stops the
        // scan, and the warning is shown only when both sizes are exact, once per CRC text through
        // warned_.
        if (result == nullptr) {
            result = rom;
            return false;
        }
        if (rom->Size == size && result->Size == size && warned_.insert(crc.Text()).second) {
            // Named as the datafile lists them (game, then rom), so the lines can be found.
            auto label = [](const TRom* r) {
                // The owner whose CRC text equals the rom's is preferred for the label, else the
                // first owner.
                const TCloneRom* shown = r->Owners.Empty() ? nullptr : r->Owners[0];
                for (const TCloneRom* owner : r->Owners)
                    if (SameText(owner->Crc, r->Crc)) {
                        shown = owner;
                        break;
                    }
                return shown == nullptr ? std::string(r->Crc)
                                        : std::string(shown->Clone->Name) + "/" + std::string(shown->Name);
            };
            UiHooks().MessageDlg(_("Warning !!!") + "\n" + _("Two roms have same crc and same size !") + "\n" +
                                     Fmt(_("%1 and %2: CRC %3, %4 bytes."),
                                         {label(result), label(rom), crc.Text(), std::to_string(size)}) +
                                     "\n" + _("Please contact author"),
                                 TMsgDlgType::mtWarning, mbOK);
        }
        return true;
    };
    for (size_t i = 0; i < count; ++i)
        if (visit(roms[i])) break;
    return result;
}

void TCrcList::Clear() {
    slots_.Clear();
    many_.clear();
    // Dropping capacity as well frees the memory of a large datafile. Clearing warned_ lets the
    // warnings show again after a reload.
    many_.shrink_to_fit();
    index_.clear();
    roms_.clear();
    roms_.shrink_to_fit();
    warned_.clear();
}

// Only the slot table is sized ahead.
void TCrcList::Reserve(size_t n) { slots_.Reserve(n); }

}  // namespace qm
