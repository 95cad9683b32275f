#pragma once
// What matching several files in a row shares: the list of wanted roms of the last game,
// made once for all the files of one game (in merged mode the zips of a whole family).
// Good while the rom database and its mode stay as they are, as within one MatchAll.
#include <cstdint>
#include <vector>

#include "catalogue/RomsBd.h"
#include "filesdb/filesBd.h"

namespace qm {

struct TFile::TMatchMemo {
    const TClone* clone = nullptr;
    TCloneRomsList wanted;
    // Of each wanted rom, in the same order: its name's hashes and its CRC's value.
    struct TWanted {
        TRomFilesList::TNameIndex::THashes name;
        uint32_t crc = 0;
        bool crcValue = false;  // false: the CRC is no lower-case CRC value
    };
    std::vector<TWanted> keys;

    void Fill() {
        keys.clear();
        keys.reserve(wanted.Count());
        for (const TCloneRom* cr : wanted) {
            TWanted key;
            key.name = TRomFilesList::TNameIndex::Hash(cr->Name);
            key.crcValue = TCrc::ParseLowerValue(cr->Rom->Crc, key.crc);
            keys.push_back(key);
        }
    }
};

}  // namespace qm
