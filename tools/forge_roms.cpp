// Writes a clean collection of a datafile's first sets into an empty rom path: the
// demo's and the screenshots' collection, and the benchmarks' (see ForgedCollection.h).
//
//   forge_roms DATAFILE ROMPATH [--mode merged|split|unmerged] [--count N] [--full-merge]
//
// N sets (all of them unless told), one zip each in the layout of the mode. Prints one
// line: made_zips=N made_plain=N
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "ForgedCollection.h"
#include "catalogue/RomsBd.h"
#include "platform/Exception.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: forge_roms DATAFILE ROMPATH [--mode merged|split|unmerged] [--count N] [--full-merge]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string datafile = argv[1];
    std::string romPath = argv[2];
    if (romPath.back() != '/') romPath += '/';
    std::string mode = "merged";
    long long count = std::numeric_limits<long long>::max();
    bool fullMerge = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--full-merge") {
            fullMerge = true;
        } else if (i + 1 < argc && arg == "--mode") {
            mode = argv[++i];
        } else if (i + 1 < argc && arg == "--count") {
            count = std::atoll(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (mode != "merged" && mode != "split" && mode != "unmerged") return Usage();

    qm::TRomsBd roms;
    roms.SetDatafileName(datafile);
    try {
        roms.LoadDatabase();
    } catch (const qm::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    roms.Split = mode != "merged";
    roms.MergeRoms = mode == "split";

    // A forge never writes over a user's files.
    std::error_code ec;
    std::filesystem::create_directories(romPath, ec);
    if (!std::filesystem::is_empty(romPath, ec)) {
        std::fprintf(stderr, "%s is not empty\n", romPath.c_str());
        return 1;
    }
    qm::forge::TMadeSets made;
    if (!qm::forge::MakeSets(roms, romPath, count, fullMerge, made)) return 1;
    std::printf("made_zips=%lld made_plain=%lld\n", made.Zips, made.Plain);
    return 0;
}
