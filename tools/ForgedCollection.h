#pragma once
// A collection written fast: zips of deflated entries whose contents are forged to a
// listed size and CRC (zeros, then four bytes that give the CRC), so that a collection
// of thousands of sets is made in seconds and signs as the datafile says. The demo, the
// screenshots and the benchmarks write their collections with it.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/RomsBd.h"

namespace qm::forge {

inline void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Contents of a given size and CRC: size - 4 zeros, then four bytes found by solving the
// CRC's linear dependence on them. The zeros' CRC and their deflated form are computed
// once per size.
class TForge {
public:
    ~TForge() {
        for (auto& [size, prefix] : prefixes_) deflateEnd(&prefix->stream);
    }

    // The four closing bytes.
    std::string Tail(int64_t size, uint32_t crc) {
        const uint32_t start = ZerosCrc(size - 4);
        const unsigned char zero[4] = {0, 0, 0, 0};
        const uint32_t base = crc32(start, zero, 4);
        uint32_t vec[32] = {}, mask[32] = {};
        for (int j = 0; j < 32; ++j) {
            unsigned char bit[4] = {0, 0, 0, 0};
            bit[j / 8] = static_cast<unsigned char>(1u << (j % 8));
            uint32_t v = static_cast<uint32_t>(crc32(start, bit, 4)) ^ base;
            uint32_t m = 1u << j;
            for (int b = 31; b >= 0 && v != 0; --b) {
                if (((v >> b) & 1u) == 0) continue;
                if (vec[b] == 0) {
                    vec[b] = v;
                    mask[b] = m;
                    break;
                }
                v ^= vec[b];
                m ^= mask[b];
            }
        }
        uint32_t want = crc ^ base, x = 0;
        for (int b = 31; b >= 0; --b)
            if ((want >> b) & 1u) {
                want ^= vec[b];
                x ^= mask[b];
            }
        std::string tail(4, '\0');
        for (int i = 0; i < 4; ++i) tail[static_cast<size_t>(i)] = static_cast<char>((x >> (8 * i)) & 0xFF);
        return tail;
    }

    // The whole content (for plain files).
    std::string Content(int64_t size, uint32_t crc) {
        std::string bytes(static_cast<size_t>(size - 4), '\0');
        return bytes + Tail(size, crc);
    }

    // Raw deflate of the content.
    std::string Deflated(int64_t size, uint32_t crc) {
        TPrefix& prefix = Prefix(size - 4);
        z_stream copy;
        deflateCopy(&copy, &prefix.stream);
        std::string tail = Tail(size, crc);
        std::string out = prefix.out;
        unsigned char buffer[1 << 14];
        copy.next_in = reinterpret_cast<Bytef*>(tail.data());
        copy.avail_in = 4;
        int rc;
        do {
            copy.next_out = buffer;
            copy.avail_out = sizeof buffer;
            rc = deflate(&copy, Z_FINISH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - copy.avail_out);
        } while (rc == Z_OK);
        deflateEnd(&copy);
        return out;
    }

private:
    struct TPrefix {
        z_stream stream{};
        std::string out;
    };

    uint32_t ZerosCrc(int64_t n) {
        auto it = zerosCrc_.find(n);
        if (it != zerosCrc_.end()) return it->second;
        const std::vector<unsigned char> zeros(static_cast<size_t>(n), 0);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, zeros.data(), static_cast<uInt>(n)));
        zerosCrc_[n] = crc;
        return crc;
    }

    TPrefix& Prefix(int64_t n) {
        auto it = prefixes_.find(n);
        if (it != prefixes_.end()) return *it->second;
        auto prefix = std::make_unique<TPrefix>();
        deflateInit2(&prefix->stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<unsigned char> zeros(static_cast<size_t>(n), 0);
        unsigned char buffer[1 << 14];
        prefix->stream.next_in = zeros.data();
        prefix->stream.avail_in = static_cast<uInt>(n);
        while (prefix->stream.avail_in > 0) {
            prefix->stream.next_out = buffer;
            prefix->stream.avail_out = sizeof buffer;
            deflate(&prefix->stream, Z_NO_FLUSH);
            prefix->out.append(reinterpret_cast<char*>(buffer), sizeof buffer - prefix->stream.avail_out);
        }
        TPrefix& ref = *prefix;
        prefixes_[n] = std::move(prefix);
        return ref;
    }

    std::map<int64_t, uint32_t> zerosCrc_;
    std::map<int64_t, std::unique_ptr<TPrefix>> prefixes_;
};

struct TZipEntry {
    std::string name;
    uint32_t crc;
    int64_t size;
};

// A zip of deflated entries, written in one go.
inline bool WriteZip(const std::string& fileName, const std::vector<TZipEntry>& entries, TForge& forge) {
    const uint32_t dosTime = (12u << 11), dosDate = ((2020u - 1980u) << 9) | (1u << 5) | 1u;
    std::string data, central;
    for (const TZipEntry& e : entries) {
        const std::string packed = forge.Deflated(e.size, e.crc);
        const uint32_t offset = static_cast<uint32_t>(data.size());
        Put32(data, 0x04034b50);
        Put16(data, 20);
        Put16(data, 0);
        Put16(data, 8);
        Put16(data, dosTime);
        Put16(data, dosDate);
        Put32(data, e.crc);
        Put32(data, static_cast<uint32_t>(packed.size()));
        Put32(data, static_cast<uint32_t>(e.size));
        Put16(data, static_cast<uint32_t>(e.name.size()));
        Put16(data, 0);
        data += e.name;
        data += packed;

        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | 20u);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, 8);
        Put16(central, dosTime);
        Put16(central, dosDate);
        Put32(central, e.crc);
        Put32(central, static_cast<uint32_t>(packed.size()));
        Put32(central, static_cast<uint32_t>(e.size));
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0100644u << 16);
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(data.size());
    data += central;
    Put32(data, 0x06054b50);
    Put16(data, 0);
    Put16(data, 0);
    Put16(data, static_cast<uint32_t>(entries.size()));
    Put16(data, static_cast<uint32_t>(entries.size()));
    Put32(data, static_cast<uint32_t>(central.size()));
    Put32(data, centralOffset);
    Put16(data, 0);
    FILE* f = std::fopen(fileName.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WritePlain(const std::string& fileName, const std::string& bytes) {
    FILE* f = std::fopen(fileName.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

struct TMadeSets {
    long long Zips = 0, Plain = 0;
};

// Writes into romPath (which ends with "/") one zip per set of the mode roms is in, for
// its first count sets, holding the roms the set needs (no-dump roms left out), each
// forged to its listed size and CRC; every 25th set also lies as a plain file of its
// smallest rom that no other listing shares, under that rom's name. Such a collection is
// clean: nothing of it is misnamed or out of place. With fullMerge a merged set's zip
// also holds the roms its game takes from a bios, as a full merge writes them. False,
// with a message, when a file cannot be written.
inline bool MakeSets(TRomsBd& roms, const std::string& romPath, long long count, bool fullMerge, TMadeSets& made) {
    TForge forge;
    TCloneItems sets;
    roms.ListClones(sets);
    TCloneRomsList needed;
    for (const auto& [name, clone] : sets) {
        if (made.Zips >= count) break;
        roms.ListGameRoms(name, needed);
        if (fullMerge && !roms.Split && !clone->Game->IsResource) {
            // The bios roms each clone of the game takes, once a name.
            for (const TClone* member : clone->Game->Clones)
                for (TCloneRom* cr : member->CloneRoms) {
                    if (!cr->IsResourceRom()) continue;
                    bool listed = false;
                    for (size_t i = 0; i < needed.Count() && !listed; ++i)
                        listed = SameText(needed[i]->Name, cr->Name);
                    if (!listed) needed.Add(cr);
                }
        }
        std::vector<TZipEntry> entries;
        const TCloneRom* smallest = nullptr;
        for (size_t i = 0; i < needed.Count(); ++i) {
            const TCloneRom* cr = needed[i];
            if (cr->Crc == kNoDumpCrc || cr->Rom->Size < 4) continue;
            entries.push_back({cr->Name, static_cast<uint32_t>(std::strtoul(cr->Crc.c_str(), nullptr, 16)),
                               cr->Rom->Size});
            const bool plainable = cr->Rom->Owners.Count() == 1 && cr->Name.find('/') == std::string::npos;
            if (plainable && (smallest == nullptr || cr->Rom->Size < smallest->Rom->Size)) smallest = cr;
        }
        if (!WriteZip(romPath + name + ".zip", entries, forge)) {
            std::fprintf(stderr, "cannot write %s%s.zip\n", romPath.c_str(), name.c_str());
            return false;
        }
        ++made.Zips;
        if (made.Zips % 25 == 0 && smallest != nullptr) {
            const uint32_t crc = static_cast<uint32_t>(std::strtoul(smallest->Crc.c_str(), nullptr, 16));
            if (!WritePlain(romPath + smallest->Name, forge.Content(smallest->Rom->Size, crc))) {
                std::fprintf(stderr, "cannot write %s%s\n", romPath.c_str(), smallest->Name.c_str());
                return false;
            }
            ++made.Plain;
        }
    }
    return true;
}

}  // namespace qm::forge
