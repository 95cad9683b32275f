#pragma once

// The one hash function and the one hash table of the program's indexes: the catalogue's
// names and CRCs, and the fix's selected objects. Each holds hundreds of thousands of
// entries, where a node per entry (std::unordered_map) would cost several times the
// memory and a cache miss per lookup.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm {

// 2^64 divided by the golden ratio: multiplying by it spreads every bit of a word over
// the higher bits of the product (Fibonacci hashing).
inline constexpr uint64_t kGoldenRatio64 = 0x9E3779B97F4A7C15ull;

// The hash of a word. The high half of the product is folded into the low half, so that
// a table that indexes by the low bits sees every bit of key.
inline uint64_t HashWord(uint64_t key) noexcept {
    const uint64_t product = key * kGoldenRatio64;
    return product ^ (product >> 32);
}

// A hash of a text with ASCII capitals folded to lower case: texts SameText calls equal
// hash alike.
uint64_t FoldedHash(std::string_view text) noexcept;

// An open-addressing table of slots with linear probing, a power of two in size and at
// most three quarters full. TSlot is a small value whose value-initialised state is free:
//   bool Free() const;      // the slot holds nothing
//   uint64_t Key() const;   // the word the slot was placed by (hashed with HashWord)
// Several slots may share a key: a lookup passes a test that tells the one it wants.
template <class TSlot>
class TFlatHash {
public:
    // The held slot of key for which same(slot) holds, or nullptr.
    template <class Same>
    const TSlot* Find(uint64_t key, Same same) const;
    template <class Same>
    TSlot* Find(uint64_t key, Same same) {
        return const_cast<TSlot*>(static_cast<const TFlatHash&>(*this).Find(key, same));
    }
    // The held slot of key for which same(slot) holds; else a free one, now counted as
    // held, that the caller fills at once with an entry of key (added tells which).
    template <class Same>
    TSlot& Insert(uint64_t key, Same same, bool& added);
    // A free slot for an entry of key, now counted as held, when the caller knows that
    // no held slot is the one it adds.
    TSlot& Add(uint64_t key);
    // Frees the held slot of key for which same(slot) holds; false when there is none.
    template <class Same>
    bool Erase(uint64_t key, Same same);

    size_t Size() const { return size_; }
    // Room for count entries without growing.
    void Reserve(size_t count);
    // Frees every slot and keeps the room.
    void Reset();
    // Frees every slot and gives back the room.
    void Clear();

private:
    static constexpr size_t kMinSlots = 16;
    size_t Home(uint64_t key) const { return static_cast<size_t>(HashWord(key)) & (slots_.size() - 1); }
    void Resize(size_t slotCount);

    std::vector<TSlot> slots_;  // a power of two in size, or empty
    size_t size_ = 0;
};

// A set of addresses: a fix of a whole rom path marks a few hundred thousand rom files
// selected.
class TAddressSet {
public:
    bool Contains(const void* address) const { return table_.Find(Key(address), Same{address}) != nullptr; }
    // True when the address was not there.
    bool Insert(const void* address) {
        bool added = false;
        table_.Insert(Key(address), Same{address}, added).address = address;
        return added;
    }
    // True when the address was there.
    bool Erase(const void* address) { return table_.Erase(Key(address), Same{address}); }
    void Clear() { table_.Clear(); }
    size_t Size() const { return table_.Size(); }

private:
    struct TSlot {
        const void* address = nullptr;
        bool Free() const { return address == nullptr; }
        uint64_t Key() const { return TAddressSet::Key(address); }
    };
    static uint64_t Key(const void* address) { return reinterpret_cast<uintptr_t>(address); }
    struct Same {
        const void* address;
        bool operator()(const TSlot& slot) const { return slot.address == address; }
    };

    TFlatHash<TSlot> table_;
};

// ---- Templates ----------------------------------------------------------------------

template <class TSlot>
template <class Same>
const TSlot* TFlatHash<TSlot>::Find(uint64_t key, Same same) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        const TSlot& slot = slots_[i];
        if (slot.Free()) return nullptr;
        if (same(slot)) return &slot;
    }
}

template <class TSlot>
template <class Same>
TSlot& TFlatHash<TSlot>::Insert(uint64_t key, Same same, bool& added) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Resize(std::max(kMinSlots, slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        TSlot& slot = slots_[i];
        if (slot.Free()) {
            ++size_;
            added = true;
            return slot;
        }
        if (same(slot)) {
            added = false;
            return slot;
        }
    }
}

template <class TSlot>
TSlot& TFlatHash<TSlot>::Add(uint64_t key) {
    bool added;
    return Insert(key, [](const TSlot&) { return false; }, added);
}

template <class TSlot>
template <class Same>
bool TFlatHash<TSlot>::Erase(uint64_t key, Same same) {
    TSlot* found = Find(key, same);
    if (found == nullptr) return false;
    // The slots after it that a probe passed it to reach move back, so that no probe
    // meets a free slot before its entry (no marks of erased entries to skip).
    const size_t mask = slots_.size() - 1;
    size_t hole = static_cast<size_t>(found - slots_.data());
    for (size_t i = (hole + 1) & mask; !slots_[i].Free(); i = (i + 1) & mask) {
        const size_t home = Home(slots_[i].Key());
        // Whether home lies cyclically in (hole, i]: then the entry stays.
        const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (stays) continue;
        slots_[hole] = slots_[i];
        hole = i;
    }
    slots_[hole] = TSlot{};
    --size_;
    return true;
}

template <class TSlot>
void TFlatHash<TSlot>::Reserve(size_t count) {
    size_t slotCount = kMinSlots;
    while (slotCount * 3 < count * 4) slotCount *= 2;
    if (slotCount > slots_.size()) Resize(slotCount);
}

template <class TSlot>
void TFlatHash<TSlot>::Reset() {
    std::fill(slots_.begin(), slots_.end(), TSlot{});
    size_ = 0;
}

template <class TSlot>
void TFlatHash<TSlot>::Clear() {
    std::vector<TSlot>().swap(slots_);
    size_ = 0;
}

template <class TSlot>
void TFlatHash<TSlot>::Resize(size_t slotCount) {
    std::vector<TSlot> old(slotCount);
    old.swap(slots_);
    const size_t mask = slotCount - 1;
    for (const TSlot& slot : old) {
        if (slot.Free()) continue;
        size_t i = Home(slot.Key());
        while (!slots_[i].Free()) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace qm
