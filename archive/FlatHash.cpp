#include "archive/FlatHash.h"

#include <cstring>

#include "archive/stringsTools.h"

namespace qm {

uint64_t FoldedHash(std::string_view text) noexcept {
    // Eight bytes at a time, ASCII capitals folded to lower case as SameText folds them.
    const char* p = text.data();
    const size_t size = text.size();
    uint64_t h = HashWord(size);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = HashWord(h ^ FoldWord(w));
    }
    if (i < size) {
        // The last bytes, read as one word that may overlap the words before.
        uint64_t w;
        if (size >= 8) {
            std::memcpy(&w, p + size - 8, 8);
        } else if (size >= 4) {
            uint32_t first;
            uint32_t last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + size - 4, 4);
            w = first | uint64_t{last} << 32;
        } else {
            w = uint64_t{static_cast<unsigned char>(p[0])} | uint64_t{static_cast<unsigned char>(p[size / 2])} << 8 |
                uint64_t{static_cast<unsigned char>(p[size - 1])} << 16;
        }
        h = HashWord(h ^ FoldWord(w));
    }
    return h;
}

}  // namespace qm
