/*
 * Keeps a file's rom files in a vector of entries sorted by lower-cased key: a key of eight
 * lower-case hexadecimal digits is held in the entry as its 32-bit value, any other text is kept
 * on the rom file and flagged apart. KeyLess compares both kinds as their texts would compare, so
 * they share one order. Most lookups call Materialise first. Placeholders can instead be held as
 * tagged pointers and become entries only through MaterialiseDeferred, while ForEachInOrder walks
 * them as if already inserted. TNameIndex speeds name lookups with case-blind hashes sorted once.
 */
#include "filesdb/filesBd.h"

#include <algorithm>
#include <utility>

#include "archive/stringsTools.h"
#include "catalogue/RomsBd.h"
#include "filesdb/StoredNames.h"
#include "platform/Text.h"

namespace qm {

// ---- TRomFilesList ------------------------------------------------------------------

TRomFilesList::TKeyView TRomFilesList::KeyOf(const TCrc& loweredKey) {
    TKeyView view;
    // A lowered key without a value is a text key; a key with a value needs no text.
    view.apart = !loweredKey.HasValue();
    if (view.apart)
        view.text = loweredKey.KeptText();
    else
        view.value = loweredKey.Value();
    return view;
}

TRomFilesList::TKeyView TRomFilesList::KeyOf(const TEntry& entry) {
    TKeyView view;
    view.value = entry.key;
    view.apart = entry.keyApart;
    // The text of a key kept apart lives on the rom file, not in the entry.
    if (view.apart) view.text = entry.romFile->apart_->listKey;
    return view;
}

bool TRomFilesList::KeyLess(const TKeyView& a, const TKeyView& b) {
    // Eight lower-case hexadecimal digits sort as their values do.
    if (!a.apart && !b.apart) return a.value < b.value;
    // A value meeting a text is formatted into its eight digits in a stack buffer so both compare
    // as texts; example: value 0xabcd against text "xyz" compares "0000abcd" with "xyz".
    char textA[8], textB[8];
    const auto text = [](const TKeyView& k, char (&buffer)[8]) {
        if (k.apart) return k.text;
        TCrc::Format(k.value, buffer);
        return std::string_view(buffer, 8);
    };
    return text(a, textA) < text(b, textB);
}

std::string TRomFilesList::Key(int index) const {
    Materialise();
    const TEntry& entry = items_.at(static_cast<size_t>(index));
    // The text kept apart is returned as stored; a value is formatted back to its eight digits.
    if (entry.keyApart) return entry.romFile->apart_->listKey;
    return TCrc::Format(entry.key);
}

TCrc TRomFilesList::KeyCrc(int index) const {
    Materialise();
    const TEntry& entry = items_.at(static_cast<size_t>(index));
    // A key kept apart is lower case and not eight digits: it stays a text.
    if (entry.keyApart) return TCrc::Parse(entry.romFile->apart_->listKey);
    return TCrc(entry.key);
}

int TRomFilesList::Add(std::unique_ptr<TRomFile> romFile, std::string_view key) {
    Materialise();
    // Checks whether key is already lower case, so the common lower-case CRC is parsed without a
    // copy.
    const bool lowered = std::none_of(key.begin(), key.end(), [](char c) { return LowerChar(c) != c; });
    TEntry entry;
    // Example: "ABCD1234" lowers to "abcd1234" and is held as a value; a text such as "abc" parses
    // as no value and is kept apart, lowered.
    entry.keyApart = !TCrc::ParseLowerValue(lowered ? key : std::string_view(LowerCase(key)), entry.key);
    if (entry.keyApart) romFile->Apart().listKey = LowerCase(key);
    entry.romFile = std::move(romFile);
    return Insert(std::move(entry));
}

int TRomFilesList::AddUnderCrc(std::unique_ptr<TRomFile> romFile) {
    Materialise();
    // Its CRC is lower case: eight digits are kept as their value, any other text apart.
    if (romFile->crcApart_) {
        const std::string key = romFile->Crc();
        return Add(std::move(romFile), key);
    }
    TEntry entry;
    entry.key = romFile->crc_;
    entry.romFile = std::move(romFile);
    return Insert(std::move(entry));
}

int TRomFilesList::Insert(TEntry entry) {
    // Most files hold a few roms: room for them at once rather than growing by doubling.
    if (items_.capacity() == 0) items_.reserve(4);
    const TKeyView view = KeyOf(entry);
    // upper_bound puts a new entry after every entry of an equal key, so rom files sharing a CRC
    // stay in the order they were added; the returned index is where it landed.
    auto it = std::upper_bound(items_.begin(), items_.end(), view,
                               [](const TKeyView& k, const TEntry& e) { return KeyLess(k, KeyOf(e)); });
    it = items_.insert(it, std::move(entry));
    return static_cast<int>(it - items_.begin());
}

std::unique_ptr<TRomFile> TRomFilesList::Extract(int index) {
    Materialise();
    auto it = items_.begin() + index;
    // Ownership moves to the caller; later entries shift down by one, so indices taken before no
    // longer hold.
    std::unique_ptr<TRomFile> romFile = std::move(it->romFile);
    items_.erase(it);
    return romFile;
}

int TRomFilesList::IndexOf(const TCrc& crc) const {
    Materialise();
    // The keys are stored lower-cased. A search walks every file of every rom path: a
    // value is lower case as it is, only a kept text is copied.
    const TCrc lowered = crc.HasValue() ? crc : crc.Lower();
    const TKeyView view = KeyOf(lowered);
    auto it = std::lower_bound(items_.begin(), items_.end(), view,
                               [](const TEntry& e, const TKeyView& k) { return KeyLess(KeyOf(e), k); });
    // lower_bound gives the first entry not below the key; when the key is still below it, no
    // entry is equal. A hit is the first of the equal entries.
    if (it == items_.end() || KeyLess(view, KeyOf(*it))) return -1;
    return static_cast<int>(it - items_.begin());
}

int TRomFilesList::IndexOfObject(const TRomFile* romFile) const {
    Materialise();
    // Compares addresses, one by one.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].romFile.get() == romFile) return static_cast<int>(i);
    return -1;
}

bool TRomFilesList::SameName(std::string_view a, std::string_view b) const {
    // CaseSensitive chooses exact comparison, else SameText.
    return CaseSensitive ? a == b : SameText(a, b);
}

bool TRomFilesList::PlugInSuggestedExtension() const {
    const TFilesBd* bd = owner_ != nullptr ? owner_->FilesBd() : nullptr;
    return bd != nullptr && bd->PlugInSuggestedExtension;
}

bool TRomFilesList::SameNameWithoutExt(std::string_view inner, std::string_view base, std::string_view name) const {
    // The lengths are checked first: an inner part of 4 characters and a base of 4 match only an
    // 8-character name whose first 4 equal inner and whose rest equals base.
    return name.size() == inner.size() + base.size() && SameName(name.substr(0, inner.size()), inner) &&
           SameName(name.substr(inner.size()), base);
}

bool TRomFilesList::FitsName(const TRomFile& r, std::string_view inner, std::string_view base, std::string_view romName,
                            std::string_view nameWithoutExt, bool suggested) const {
    // A rom file fits when its inner part and name without extension equal the wanted name, either
    // with or without the wanted name's extension.
    if (!SameNameWithoutExt(inner, base, nameWithoutExt) && !SameNameWithoutExt(inner, base, romName)) return false;
    // With a suggested extension the base alone decides, unless the files database honours the
    // plug-in's suggested extensions; then the suggested and actual extensions must also agree.
    if (!r.SuggestedExtension().empty()) return !suggested || SameName(r.SuggestedExtension(), r.Extension());
    // Without one, the rom file's name must equal the wanted name in full.
    return SameName(r.Name(), romName);
}

int TRomFilesList::FindByName(std::string_view romName, bool withPlaceholders) const {
    Materialise();
    const std::string_view nameWithoutExt = WithoutFileExt(romName);
    const bool suggested = PlugInSuggestedExtension();
    // A linear scan: the first fit in list order wins.
    for (size_t i = 0; i < items_.size(); ++i) {
        const TRomFile& r = *items_[i].romFile;
        if (!withPlaceholders && r.IsPlaceholder()) continue;
        if (FitsName(r, InnerPath(r.StoredName()), WithoutFileExt(r.Name()), romName, nameWithoutExt, suggested))
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// A hash of a name that letter case does not change, so that names SameName may find
// equal always share it; fed in pieces.
uint64_t NameHash(std::string_view text, uint64_t h = 14695981039346656037ull) {
    // Each byte is lower-cased, then mixed in; passing the hash of an earlier piece as h carries
    // on, so NameHash(base, NameHash(inner)) equals the hash of inner followed by base.
    for (char c : text) {
        h ^= static_cast<unsigned char>(LowerChar(c));
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

TRomFilesList::TNameIndex::TNameIndex(const TRomFilesList& list) : list_(list) {
    keys_.reserve(list.items_.size());
    for (size_t i = 0; i < list.items_.size(); ++i) {
        TRomFile* r = list.items_[i].romFile.get();
        // Placeholders are never indexed, so Find cannot return them.
        if (r->IsPlaceholder()) continue;
        const std::string_view inner = InnerPath(r->StoredName());
        const std::string_view base = WithoutFileExt(r->Name());
        // Each key holds the hash of inner part and base, the list position, the low 32 bits of
        // the whole name's hash, and the rom file with its two parts.
        keys_.push_back({NameHash(base, NameHash(inner)), static_cast<uint32_t>(i),
                         static_cast<uint32_t>(NameHash(r->Name())), r, inner, base});
    }
    // A stable sort keeps list order among equal hashes, so each range Find reads is in list
    // order.
    std::stable_sort(keys_.begin(), keys_.end(), [](const TKey& a, const TKey& b) { return a.hash < b.hash; });
}

TRomFilesList::TNameIndex::THashes TRomFilesList::TNameIndex::Hash(std::string_view romName) {
    // The hash goes on byte by byte: the whole name's is the one without extension's
    // carried over the extension.
    const std::string_view nameWithoutExt = WithoutFileExt(romName);
    THashes hashes;
    hashes.withoutExt = NameHash(nameWithoutExt);
    // Example: for "game.1a", withoutExt hashes "game" and whole carries it over ".1a", equal to
    // NameHash("game.1a").
    hashes.whole = NameHash(romName.substr(nameWithoutExt.size()), hashes.withoutExt);
    return hashes;
}

TRomFile* TRomFilesList::TNameIndex::Find(std::string_view romName) const { return Find(romName, Hash(romName)); }

TRomFile* TRomFilesList::TNameIndex::Find(std::string_view romName, const THashes& hashes) const {
    // A rom file fits by its name without extension, equal to the wanted name with or
    // without its own: only the rom files of those two hashes can, the first in list
    // order wins.
    if (keys_.empty()) return nullptr;
    const std::string_view nameWithoutExt = WithoutFileExt(romName);
    const bool suggested = list_.PlugInSuggestedExtension();
    auto range = [this](uint64_t hash) {
        return std::equal_range(keys_.begin(), keys_.end(), TKey{hash, 0, 0, nullptr, {}, {}},
                                [](const TKey& a, const TKey& b) { return a.hash < b.hash; });
    };
    const uint64_t withoutExtHash = hashes.withoutExt;
    const uint64_t wholeHash = hashes.whole;
    auto [a, aEnd] = range(withoutExtHash);
    // A name without extension has one hash for both, so the second range is left empty rather
    // than read twice.
    auto [b, bEnd] = nameWithoutExt.size() == romName.size() ? std::pair{aEnd, aEnd} : range(wholeHash);
    // The rom files of one set often share their name without extension ("game.1a",
    // "game.2a"): the whole name's hash settles most of them without a comparison.
    const auto romHash = static_cast<uint32_t>(wholeHash);
    while (a != aEnd || b != bEnd) {
        // The two ranges are merged by list position, so the first fit in list order is found
        // first.
        const bool fromA = b == bEnd || (a != aEnd && a->order < b->order);
        const TKey& key = fromA ? *a++ : *b++;
        // A differing whole-name hash settles a rom file only when it has no suggested extension;
        // one with a suggested extension may fit on its base alone.
        if (key.nameHash != romHash && key.romFile->SuggestedExtension().empty()) continue;
        if (!key.romFile->IsPlaceholder() &&
            list_.FitsName(*key.romFile, key.inner, key.base, romName, nameWithoutExt, suggested))
            return key.romFile;
    }
    return nullptr;
}

int TRomFilesList::IndexOfFileName(std::string_view name, bool withPlaceholders) const {
    Materialise();
    for (size_t i = 0; i < items_.size(); ++i) {
        const TRomFile& r = *items_[i].romFile;
        if (!withPlaceholders && r.IsPlaceholder()) continue;
        // The stored name is compared whole, inner part included.
        if (SameName(r.StoredName(), name)) return static_cast<int>(i);
    }
    return -1;
}

int TRomFilesList::IndexOfNameWithoutExt(std::string_view name, bool withPlaceholders) const {
    Materialise();
    for (size_t i = 0; i < items_.size(); ++i) {
        const TRomFile& r = *items_[i].romFile;
        if (!withPlaceholders && r.IsPlaceholder()) continue;
        if (SameNameWithoutExt(InnerPath(r.StoredName()), WithoutFileExt(r.Name()), name)) return static_cast<int>(i);
    }
    return -1;
}

int TRomFilesList::IndexOfRomFile(const TRom* rom, bool withPlaceholders) const {
    Materialise();
    for (size_t i = 0; i < items_.size(); ++i) {
        const TRomFile& r = *items_[i].romFile;
        if (!withPlaceholders && r.IsPlaceholder()) continue;
        if (r.GetRom() == rom) return static_cast<int>(i);
    }
    return -1;
}

uintptr_t TRomFilesList::DeferredEntry(TCloneRom* cloneRom, uint8_t status) {
    // The pointer's low bit marks rsAvailableElsewhere, which needs that bit to be zero in the
    // pointer; any other status is stored as rsMissing.
    return reinterpret_cast<uintptr_t>(cloneRom) | (status == rsAvailableElsewhere ? 1u : 0u);
}

void TRomFilesList::Defer(const std::vector<std::pair<TCloneRom*, uint8_t>>& placeholders) {
    deferred_.clear();
    deferred_.reserve(placeholders.size());
    for (const auto& [cloneRom, status] : placeholders) deferred_.push_back(DeferredEntry(cloneRom, status));
}

int TRomFilesList::DeferredCount(uint8_t status) const {
    // Only these two statuses are ever put off; any other counts 0.
    if (status != rsMissing && status != rsAvailableElsewhere) return 0;
    const uintptr_t bit = status == rsAvailableElsewhere ? 1u : 0u;
    return static_cast<int>(
        std::count_if(deferred_.begin(), deferred_.end(), [bit](uintptr_t e) { return (e & 1u) == bit; }));
}

void TRomFilesList::ForEachInOrder(const std::function<bool(const TRomFile*, TCloneRom*)>& visit) const {
    // Nothing put off: the entries are visited as they stand.
    if (deferred_.empty()) {
        for (const TEntry& entry : items_)
            if (!visit(entry.romFile.get(), nullptr)) return;
        return;
    }
    // Where each would go when made: after every entry of its key, in the order put off.
    struct TPending {
        TCloneRom* cloneRom = nullptr;
        uint32_t value = 0;
        bool apart = false;
        std::string text;  // a key that is no CRC value
        TKeyView View() const { return {value, apart, text}; }
    };
    std::vector<TPending> pending;
    pending.reserve(deferred_.size());
    for (const uintptr_t entry : deferred_) {
        TPending p;
        p.cloneRom = reinterpret_cast<TCloneRom*>(entry & ~uintptr_t{1});
        const std::string_view crc = p.cloneRom->Crc;
        // The CRC is parsed as it is; when it is no lower-case value it is lowered and parsed
        // again, so "ABCD1234" still gets its value and any other text stays lowered, as Add keeps
        // it.
        p.apart = !TCrc::ParseLowerValue(crc, p.value);
        if (p.apart) {
            p.text = LowerCase(crc);
            p.apart = !TCrc::ParseLowerValue(p.text, p.value);
        }
        pending.push_back(std::move(p));
    }
    // Stable, so placeholders of one key keep the order they were put off.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const TPending& a, const TPending& b) { return KeyLess(a.View(), b.View()); });
    size_t held = 0;
    for (const TPending& p : pending) {
        const TKeyView key = p.View();
        // Every held entry whose key is not after the placeholder's is visited first, so a
        // placeholder follows all entries of its key, where Insert's upper_bound would put it.
        for (; held < items_.size() && !KeyLess(key, KeyOf(items_[held])); ++held)
            if (!visit(items_[held].romFile.get(), nullptr)) return;
        if (!visit(nullptr, p.cloneRom)) return;
    }
    for (; held < items_.size(); ++held)
        if (!visit(items_[held].romFile.get(), nullptr)) return;
}

void TRomFilesList::MaterialiseDeferred() const {
    std::vector<uintptr_t> deferred;
    // deferred_ is emptied before the adds, which themselves call Materialise.
    deferred.swap(deferred_);
    // Materialising is reached from const lookups, so the list is changed through a non-const
    // reference.
    auto& self = const_cast<TRomFilesList&>(*this);
    for (const uintptr_t entry : deferred) {
        auto* cloneRom = reinterpret_cast<TCloneRom*>(entry & ~uintptr_t{1});
        std::unique_ptr<TRomFile> placeholder =
            TRomFile::NewPlaceholder(owner_, cloneRom, (entry & 1u) != 0 ? rsAvailableElsewhere : rsMissing);
        // Added in the order put off, each after the entries of an equal key, which gives the
        // order ForEachInOrder showed.
        self.AddUnderCrc(std::move(placeholder));
    }
}

}  // namespace qm
