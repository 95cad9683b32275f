#include <sys/mman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

#include "catalogue/RomsBd.h"

// The catalogue's memory: texts and pointer arrays kept in large blocks that live as
// long as the catalogue, so that a 45,000-game datafile costs few allocations.

namespace qm {

// ---- TStoredText ---------------------------------------------------------------------

const char TStoredText::kEmpty[sizeof(uint32_t) + 1] = {};

std::string TStoredText::Join(std::string_view a, std::string_view b) {
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    return joined;
}

std::ostream& operator<<(std::ostream& out, TStoredText text) { return out << text.view(); }

// ---- TBlockSource ----------------------------------------------------------------------

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
// Blocks follow each other in one region, whatever arena asked for them, so that no
// large page is left half used between them.
constexpr size_t kRegionBytes = 16 * kLargePage;

size_t RoundUp(size_t bytes, size_t to) { return (bytes + to - 1) / to * to; }

}  // namespace

void* TBlockSource::Map(size_t bytes) {
    // A mapping one large page longer, trimmed to a run of whole large pages.
    const size_t mapped = bytes + kLargePage;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kLargePage);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t tail = aligned + bytes;
    if (start + mapped > tail) ::munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
    auto* base = reinterpret_cast<void*>(aligned);
    ::madvise(base, bytes, MADV_HUGEPAGE);  // a refusal changes nothing
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker looks for pointers in the heap only: the heap blocks the objects
    // here hold (a game's clone list, a rom's files) are reachable through them.
    __lsan_register_root_region(base, bytes);
#endif
    regions_.push_back({base, bytes});
    return base;
}

void* TBlockSource::Take(size_t bytes) {
    bytes = RoundUp(std::max<size_t>(bytes, 1), 64);
    if (bytes > kRegionBytes / 4) return Map(RoundUp(bytes, kLargePage));  // a region of its own
    if (bytes > left_) {
        // Only the pages written count: a region barely begun costs its first page.
        next_ = static_cast<char*>(Map(kRegionBytes));
        left_ = kRegionBytes;
    }
    void* block = next_;
    next_ += bytes;
    left_ -= bytes;
    return block;
}

void TBlockSource::Clear() {
    for (const TRegion& region : regions_) {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_unregister_root_region(region.base, region.bytes);
#endif
        ::munmap(region.base, region.bytes);
    }
    regions_.clear();
    regions_.shrink_to_fit();
    next_ = nullptr;
    left_ = 0;
}

// ---- TTextArena ----------------------------------------------------------------------

TStoredText TTextArena::Store(std::string_view text) {
    constexpr size_t kBlockBytes = 256 * 1024;
    if (text.size() > UINT32_MAX) throw std::length_error("TTextArena::Store");
    const auto length = static_cast<uint32_t>(text.size());
    const size_t need = sizeof length + text.size() + 1;
    char* stored;
    if (need > kBlockBytes / 4) {
        // A long text gets a block of its own; the current one stays in use.
        stored = static_cast<char*>(source_.Take(need));
    } else {
        if (need > left_) {
            next_ = static_cast<char*>(source_.Take(kBlockBytes));
            left_ = kBlockBytes;
        }
        stored = next_;
        next_ += need;
        left_ -= need;
    }
    std::memcpy(stored, &length, sizeof length);
    std::copy(text.begin(), text.end(), stored + sizeof length);
    stored[sizeof length + text.size()] = '\0';
    return TStoredText(stored + sizeof length);
}

void TTextArena::Clear() {
    next_ = nullptr;
    left_ = 0;
}

// ---- TPointerArena ----------------------------------------------------------------------

namespace {

// Capacities are powers of two below 2^32; the top bit keeps the class inside free_ even
// for a capacity of 0, which the compiler cannot rule out.
int SizeClass(uint32_t capacity) { return std::countr_zero(capacity | 0x80000000u); }

}  // namespace

TCloneRom** TPointerArena::Allocate(uint32_t capacity) {
    TCloneRom**& head = free_[SizeClass(capacity)];
    if (head != nullptr) {
        TCloneRom** items = head;
        head = reinterpret_cast<TCloneRom**>(items[0]);
        return items;
    }
    if (capacity > left_) {
        // The rest of the block goes to the free lists, largest arrays first.
        while (left_ > 0) {
            const uint32_t piece = std::bit_floor(static_cast<uint32_t>(left_));
            Release(next_, piece);
            next_ += piece;
            left_ -= piece;
        }
        const size_t items = std::max<size_t>(kBlockItems, capacity);
        next_ = static_cast<TCloneRom**>(blocks_.Take(items * sizeof(TCloneRom*)));
        left_ = items;
    }
    TCloneRom** items = next_;
    next_ += capacity;
    left_ -= capacity;
    return items;
}

void TPointerArena::Release(TCloneRom** items, uint32_t capacity) {
    TCloneRom**& head = free_[SizeClass(capacity)];
    items[0] = reinterpret_cast<TCloneRom*>(head);
    head = items;
}

void TPointerArena::Clear() {
    blocks_.Clear();
    next_ = nullptr;
    left_ = 0;
    std::fill(std::begin(free_), std::end(free_), nullptr);
}

}  // namespace qm
