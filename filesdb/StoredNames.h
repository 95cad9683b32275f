#pragma once
// The parts of a rom file's stored name (its path inside an archive, with "/" or "\\"
// between folders), cut by a plain walk back: these run for every rom file of a match.
#include <cstddef>
#include <string_view>

namespace qm {

// The inner folders of a stored name, up to and including its last separator.
inline std::string_view InnerPath(std::string_view storedName) {
    // A plain walk back: find_last_of looks each character up in its set of two.
    size_t cut = storedName.size();
    while (cut > 0 && storedName[cut - 1] != '/' && storedName[cut - 1] != '\\') --cut;
    return storedName.substr(0, cut);
}

// The last component of a stored name (after its last "/" or "\\"), by the same plain
// walk back.
inline std::string_view LastNameOf(std::string_view storedName) { return storedName.substr(InnerPath(storedName).size()); }

}  // namespace qm
