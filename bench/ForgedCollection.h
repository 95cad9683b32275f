#pragma once
// The command line the benchmark programs over a collection share; the collection itself
// is forged by tools/ForgedCollection.h.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "BenchSupport.h"
#include "tools/ForgedCollection.h"

namespace qm::bench {

using namespace qm::forge;

inline std::string ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("./") : exe.parent_path().string() + "/";
}

// The command line of the programs over a collection:
//   PROGRAM DATAFILE ROMPATH [--mode merged|split|unmerged] [--make N] [--plugin-dir DIR]
//           [--plugin NAME] [--cache DIR]
// NAME is the plug-in's file name as the settings hold it (arcade.dll, the default, signs
// a zip's roms by the CRCs it stores; any other name has every entry extracted). DIR,
// for the programs that write a cache file, is kept with it, to compare two builds' files.
struct TCollectionArgs {
    std::string Datafile;
    std::string RomPath;  // ends with "/"
    std::string Mode = "merged";
    long long Make = 0;
    // Merged sets also hold the roms their games take from a bios, as a full merge
    // writes them (bench_scan only).
    bool FullMerge = false;
    std::string PlugInDir = ProgramFolder() + "plugin/";
    std::string PlugInName = "arcade.dll";
    std::string CacheDir;  // empty: a temporary folder, removed at the end
    // The mode the files are matched in once more at the end (bench_scan only); empty: none.
    std::string SwitchTo;

    // False when the line is not of that form.
    bool Parse(int argc, char** argv) {
        if (argc < 3) return false;
        Datafile = argv[1];
        RomPath = argv[2];
        if (RomPath.back() != '/') RomPath += '/';
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--full-merge") {
                FullMerge = true;
                continue;
            }
            if (i + 1 >= argc) return false;
            if (arg == "--mode")
                Mode = argv[++i];
            else if (arg == "--make")
                Make = std::atoll(argv[++i]);
            else if (arg == "--plugin-dir")
                PlugInDir = argv[++i];
            else if (arg == "--plugin")
                PlugInName = argv[++i];
            else if (arg == "--cache")
                CacheDir = argv[++i];
            else if (arg == "--switch-to")
                SwitchTo = argv[++i];
            else
                return false;
        }
        return IsMode(Mode) && (SwitchTo.empty() || IsMode(SwitchTo));
    }
    static bool IsMode(const std::string& mode) { return mode == "merged" || mode == "split" || mode == "unmerged"; }
    // Sets the rom database's mode, as the preferences do.
    static void SetMode(TRomsBd& roms, const std::string& mode) {
        roms.Split = mode != "merged";
        roms.MergeRoms = mode == "split";
    }

    // Loads the datafile in the mode asked for; false, with a message, when it cannot.
    bool LoadRoms(TRomsBd& roms) const {
        if (!bench::LoadRoms(roms, Datafile.c_str())) return false;
        SetMode(roms, Mode);
        return true;
    }

    // Makes the rom path a forged collection is written into; false, with a message,
    // when it already holds something (a forge never writes over a user's files).
    bool MakeEmptyRomPath() const {
        std::error_code ec;
        std::filesystem::create_directories(RomPath, ec);
        if (std::filesystem::is_empty(RomPath, ec)) return true;
        std::fprintf(stderr, "%s is not empty\n", RomPath.c_str());
        return false;
    }
};

}  // namespace qm::bench
