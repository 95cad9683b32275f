// The preferences' rules without a window: loading, the folder checks, applying a
// choice to the settings, the archive statistics and purging.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/stringsTools.h"
#include "catalogue/RomsBd.h"
#include "filesdb/filesBdTestSupport.h"
#include "ui/OptionsTestSupport.h"
#include "ui/commands/OptionsFilesBd.h"
#include "ui/commands/OptionsModel.h"

using namespace qm;
using namespace qm::test;

namespace {

// The fixture comes from OptionsTest, which supplies what these tests use: Config, the home_, tmp_
// and data_ folders, hooks_ for the message boxes, and the helpers Folder, OpenDatafile and Ini.
class OptionsModelTest : public OptionsTest {};

// lstat does not follow a symbolic link, so a link counts as present even when it dangles. The
// purge test relies on this to see that "link" itself left the archive and reached the trash.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// With no datafile open, the folders come from the program's setup: the archive is home_ plus
// "archive/" and the temp folder is tmp_. The level comes from Config, so the 4 set here comes
// back. Both case codes read 4, the value the "no case checked" change later stores for kNoCase.
TEST_F(OptionsModelTest, LoadWithoutDatafileGivesTheDefaults) {
    Config->SetCompLevel(4);
    Config->Emulator->SetExe("/opt/emu/mame");
    const TOptions o = LoadOptions(*Config);
    EXPECT_FALSE(o.DataFileOpen);
    EXPECT_EQ(o.ArchivePath, home_.Path() + "archive/");
    EXPECT_EQ(o.TempPath, tmp_.Path());
    EXPECT_EQ(o.CompLevel, 4);
    EXPECT_EQ(o.Structure, TRomsStructure::Merged);
    EXPECT_TRUE(o.FixExtension);
    EXPECT_EQ(o.SetsCase, 4);
    EXPECT_EQ(o.RomsCase, 4);
    EXPECT_TRUE(o.DoRenameFiles && o.DoRemoveRoms && o.DoRenameRoms && o.DoFindRoms && o.DoCreateDummy && o.DoReZip);
    EXPECT_FALSE(o.DoRemoveFiles);
}

// Once a datafile is open, every profile field comes from the emulator rather than the defaults.
// DoCreateDummy reads false here even though its default is true.
TEST_F(OptionsModelTest, LoadWithDatafileReadsTheProfile) {
    const std::string roms = Folder("roms/mame");
    OpenDatafile({roms});
    TEmulator& emu = *Config->Emulator;
    emu.SetSplit(true);
    emu.SetMerge(false);
    emu.SetFixExtension(false);
    emu.SetSetsCase(coCapitalize);
    emu.SetRomsCase(coUppercase);
    emu.SetDoRenameFiles(false);
    emu.SetDoRemoveFiles(true);
    emu.SetDoReZip(true);
    emu.SetRunParam("%2 -x");
    TOptions o = LoadOptions(*Config);
    EXPECT_TRUE(o.DataFileOpen);
    // The structure comes from the two emulator flags. Split on with merge off gives UnMerged.
    // Split on with merge on gives Split, as checked next. Split off with merge on gives Merged.
    EXPECT_EQ(o.Structure, TRomsStructure::UnMerged);
    EXPECT_FALSE(o.FixExtension);
    EXPECT_EQ(o.SetsCase, coCapitalize);
    EXPECT_EQ(o.RomsCase, coUppercase);
    EXPECT_FALSE(o.DoRenameFiles);
    EXPECT_TRUE(o.DoRemoveFiles);
    EXPECT_TRUE(o.DoReZip);
    EXPECT_FALSE(o.DoCreateDummy);
    EXPECT_EQ(o.RunParam, "%2 -x");
    // No executable is set, so the browse start is the first rom path's parent: data_/roms/mame/
    // gives data_/roms/.
    EXPECT_EQ(o.ExeBrowseStart, data_.Path() + "roms/");  // the first rom path's parent
    emu.SetMerge(true);
    EXPECT_EQ(LoadOptions(*Config).Structure, TRomsStructure::Split);
    emu.SetSplit(false);
    EXPECT_EQ(LoadOptions(*Config).Structure, TRomsStructure::Merged);
}

// The executable's own folder wins when one is given. Otherwise the rom path's parent is used.
// "/roms" with no slash still gives "/", and two empty inputs fall back to "/".
TEST_F(OptionsModelTest, ExeBrowseStart) {
    EXPECT_EQ(ExeBrowseStart("/opt/emu/mame", "/roms/mame/"), "/opt/emu/");
    EXPECT_EQ(ExeBrowseStart("", "/roms/mame/"), "/roms/");
    EXPECT_EQ(ExeBrowseStart("", "/roms"), "/");
    EXPECT_EQ(ExeBrowseStart("", ""), "/");
}

// Each row sets the temp folder, the archive and whether a datafile is open, then expects one
// field and its message. Paths are compared by their resolved folders, not their text, so "roms2"
// is not under "roms". A link to roms counts as roms. The temp folder is checked before the
// archive.
TEST_F(OptionsModelTest, FolderChecksCompareRealPathPrefixes) {
    const std::string roms = Folder("roms");
    const std::string inside = Folder("roms/archive");
    const std::string sibling = Folder("roms2");  // shares the text prefix only
    const std::string outside = Folder("other");
    const std::string temp = Folder("temp");
    const std::string link = data_.Path() + "link";
    // This link makes link/archive/ resolve to roms/archive/, which is under a rom path even
    // though its text does not say so.
    ASSERT_EQ(::symlink((data_.Path() + "roms").c_str(), link.c_str()), 0);
    const std::string viaLink = link + "/archive/";
    const std::string missing = data_.Path() + "missing/";
    // When temp and archive are both missing, only TempPath is reported, which shows the order of
    // the checks. A temp folder holding a rom path gets its own message. An archive holding one
    // reuses the "located under" wording.
    const struct {
        const char* what;
        std::string temp, archive;
        bool datafile;
        TOptionsField field;
        const char* message;
    } cases[] = {
        {"fine", temp, outside, true, TOptionsField::None, ""},
        {"sibling with a common text prefix", temp, sibling, true, TOptionsField::None, ""},
        {"temp missing, reported first", missing, missing, true, TOptionsField::TempPath,
         "The temporary directory is not valid."},
        {"temp relative", "temp/", outside, true, TOptionsField::TempPath, "The temporary directory is not valid."},
        {"archive missing", temp, missing, true, TOptionsField::ArchivePath, "The archive is not valid."},
        {"archive empty", temp, "", true, TOptionsField::ArchivePath, "The archive is not valid."},
        {"archive inside a rom path", temp, inside, true, TOptionsField::ArchivePath,
         "The archive path can't be located under a rom path."},
        {"archive is a rom path", temp, roms, true, TOptionsField::ArchivePath,
         "The archive path can't be located under a rom path."},
        {"archive holds a rom path", temp, data_.Path(), true, TOptionsField::ArchivePath,
         "The archive path can't be located under a rom path."},
        {"archive reached through a link", temp, viaLink, true, TOptionsField::ArchivePath,
         "The archive path can't be located under a rom path."},
        {"temp inside a rom path", inside, outside, true, TOptionsField::TempPath,
         "The temporary path can't be located under a rom path."},
        {"temp holds a rom path", data_.Path(), outside, true, TOptionsField::TempPath,
         "The temporary path can't hold a rom path."},
        {"temp is a rom path", roms, outside, true, TOptionsField::TempPath,
         "The temporary path can't be located under a rom path."},
        {"no datafile: the archive edit is not checked", temp, missing, false, TOptionsField::None, ""},
        {"no datafile: the temp folder still is", inside, missing, false, TOptionsField::TempPath,
         "The temporary path can't be located under a rom path."},
    };
    // Each row starts from a fresh TOptions, so only the three fields set here differ from the
    // defaults. The single rom path is roms.
    for (const auto& c : cases) {
        TOptions o;
        o.TempPath = c.temp;
        o.ArchivePath = c.archive;
        o.DataFileOpen = c.datafile;
        const TOptionsCheck check = CheckOptions(o, {roms});
        EXPECT_EQ(check.Field, c.field) << c.what;
        EXPECT_EQ(check.Message, c.message) << c.what;
    }
    // The system's own temporary folder may hold rom paths: the program works in a
    // private folder inside it.
    test::TScopedEnv systemTemp("TMPDIR", data_.Path().c_str());
    // The same setup as the "temp holds a rom path" row now passes, because the temp folder is the
    // system's temporary folder named by TMPDIR.
    TOptions o;
    o.TempPath = data_.Path();
    o.ArchivePath = outside;
    o.DataFileOpen = true;
    EXPECT_TRUE(CheckOptions(o, {roms}).Ok());
}

// "%1" is added only when the text holds no '%' at all. "-window" becomes "-window%1" and ""
// becomes "%1". "-x 100%" already holds a '%', so it is stored as it is even though it has no
// placeholder.
TEST_F(OptionsModelTest, RunParamGetsPercentOneOnlyWhenItHoldsNoPercent) {
    EXPECT_EQ(RunParamToStore("-window"), "-window%1");
    EXPECT_EQ(RunParamToStore(""), "%1");
    EXPECT_EQ(RunParamToStore("%2 -x"), "%2 -x");
    EXPECT_EQ(RunParamToStore("-x 100%"), "-x 100%");
}

// Capitalize upper-cases a letter at the start or after a space, '[' or '('. A letter after '.' is
// left alone, so ".zip" stays lower. Uppercase changes the extension too. coDatabase and
// coDontCare leave the name as given.
TEST_F(OptionsModelTest, CaseSamples) {
    const struct {
        int code;
        const char* sets;
        const char* roms;
    } cases[] = {
        {coCapitalize, "Golden Sun (F).zip", "Golden Sun (F).gba"},
        {coLowercase, "golden sun (f).zip", "golden sun (f).gba"},
        {coUppercase, "GOLDEN SUN (F).ZIP", "GOLDEN SUN (F).GBA"},
        {coDatabase, "Golden sun (f).zip", "Golden sun (f).gba"},
        {coDontCare, "Golden sun (f).zip", "Golden sun (f).gba"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaseSample("Golden sun (f).zip", c.code), c.sets) << c.code;
        EXPECT_EQ(CaseSample("Golden sun (f).gba", c.code), c.roms) << c.code;
    }
    // Traced: 'a' at the start, 'b' after '[', 'd' after '(' and 'e' after a space go up. 'c'
    // after ']' stays lower.
    EXPECT_EQ(CaseSample("a [b]c(d) e", coCapitalize), "A [B]c(D) E");
}

// Without a datafile, only the temp folder and the level reach the ini. The structure and the
// switches set here are dropped, and Changed stays false.
TEST_F(OptionsModelTest, WithoutDatafileOnlyFoldersAndLevelAreStored) {
    const std::string temp = Folder("temp");
    TOptions o = LoadOptions(*Config);
    // The temp folder is given without its trailing '/'. The ini line expected below shows the
    // slash is added back before storing.
    o.TempPath = temp.substr(0, temp.size() - 1);
    o.CompLevel = 3;
    o.Structure = TRomsStructure::Split;
    o.DoRemoveFiles = true;
    const TOptionsApplied applied = ApplyOptions(*Config, o, {});
    EXPECT_FALSE(applied.Changed);
    const std::string ini = Ini();
    EXPECT_TRUE(IniHas(ini, "TempPath=" + temp + "\n")) << ini;
    EXPECT_TRUE(IniHas(ini, "CompLevel=3\n"));
    EXPECT_FALSE(IniHas(ini, "[mame]"));
    EXPECT_FALSE(IniHas(ini, "DoRemoveFiles"));
}

// Applying options reports Changed and recalculates only for the structure, the case codes and the
// extension fix. Every other field is just stored.
TEST_F(OptionsModelTest, OnlyStructureCaseAndExtensionChangesMatchAgain) {
    OpenDatafile();
    TRomsBd romsBd;
    romsBd.Split = true;
    int recalculated = 0;
    // Each recalculation is counted through the roms database's info text "Calculating files
    // status...".
    romsBd.OnInfos = [&](const std::string& text) {
        if (text == "Calculating files status...") ++recalculated;
    };
    int refreshed = 0;
    int statusBar = 0;
    std::vector<bool> merged;
    TOptionsTargets targets;
    targets.RomsBd = &romsBd;
    targets.OnRefresh = [&] { ++refreshed; };
    targets.OnStatusBar = [&] { ++statusBar; };
    // merged records each value passed to OnMergedChanged, so the order in which merge mode is
    // entered and left can be checked.
    targets.OnMergedChanged = [&](bool m) { merged.push_back(m); };

    // The switches, the executable and its parameters: stored, nothing matched again.
    TOptions o = LoadOptions(*Config);
    o.DoRenameFiles = false;
    o.DoRemoveRoms = false;
    o.DoRenameRoms = false;
    o.DoFindRoms = false;
    o.DoRemoveFiles = true;
    o.DoCreateDummy = true;
    o.DoReZip = true;
    o.Exe = "/opt/emu/mame";
    o.RunParam = "-window";
    // Only switches, the executable and its parameters changed. The status bar is updated once,
    // nothing is matched again, and RunParam is stored with "%1" added.
    EXPECT_FALSE(ApplyOptions(*Config, o, targets).Changed);
    EXPECT_EQ(recalculated, 0);
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(statusBar, 1);
    std::string ini = Ini();
    for (const char* line : {"DoRenameFiles=0\n", "DoRemoveRoms=0\n", "DoRenameRoms=0\n", "DoFindRoms=0\n",
                             "DoRemoveFiles=1\n", "DoCreateDummy=1\n", "DoReZip=1\n", "Exe=/opt/emu/mame\n",
                             "RunParam=-window%1\n"})
        EXPECT_TRUE(IniHas(ini, line)) << line << ini;

    // Each of these matches again.
    const struct {
        // Each entry pairs a label, a one-field edit and an ini line that must appear after
        // applying.
        const char* what;
        void (*change)(TOptions&);
        const char* line;
    } changes[] = {
        {"split", [](TOptions& x) { x.Structure = TRomsStructure::Split; }, "Merge=1\n"},
        {"merged", [](TOptions& x) { x.Structure = TRomsStructure::Merged; }, "Split=0\n"},
        {"un-merged", [](TOptions& x) { x.Structure = TRomsStructure::UnMerged; }, "Split=1\n"},
        {"sets case", [](TOptions& x) { x.SetsCase = coUppercase; }, "SetsCase=1\n"},
        {"roms case", [](TOptions& x) { x.RomsCase = coLowercase; }, "RomsCase=2\n"},
        {"no case checked", [](TOptions& x) { x.RomsCase = kNoCase; }, "RomsCase=4\n"},
        {"extension", [](TOptions& x) { x.FixExtension = false; }, "FixExtension=0\n"},
    };
    // Options are reloaded before each edit, so exactly one field differs from the stored profile.
    // The entries also run in order: split, then merged, then un-merged.
    for (const auto& c : changes) {
        recalculated = refreshed = 0;
        o = LoadOptions(*Config);
        c.change(o);
        EXPECT_TRUE(ApplyOptions(*Config, o, targets).Changed) << c.what;
        EXPECT_EQ(recalculated, 1) << c.what;
        EXPECT_EQ(refreshed, 1) << c.what;
        EXPECT_TRUE(IniHas(Ini(), c.line)) << c.what;
        // After each apply the roms database's flags follow the profile just stored.
        EXPECT_EQ(romsBd.Split, Config->Emulator->Split()) << c.what;
        EXPECT_EQ(romsBd.MergeRoms, Config->Emulator->Merge()) << c.what;
    }
    // Only the changes that enter or leave merged mode call OnMergedChanged: true on "merged",
    // false on "un-merged". The case and extension changes do not call it.
    EXPECT_EQ(merged, (std::vector<bool>{true, false}));
    EXPECT_TRUE(hooks_.shown.empty());  // no name clash: no warning
}

// The roms database reports a name clash, and the switch to merged raises one warning while still
// storing the mode.
TEST_F(OptionsModelTest, MergingAClashingCatalogueWarnsOnceAndStillApplies) {
    OpenDatafile();
    Config->DataFile->FileName = "/tmp/work/mame 0.100.dat";
    TRomsBd romsBd;
    romsBd.Split = true;
    romsBd.NameClash = true;
    TOptionsTargets targets;
    targets.RomsBd = &romsBd;
    TOptions o = LoadOptions(*Config);
    o.Structure = TRomsStructure::Merged;
    const TOptionsApplied applied = ApplyOptions(*Config, o, targets);
    EXPECT_TRUE(applied.Changed);
    EXPECT_TRUE(applied.ClashWarning);
    ASSERT_EQ(hooks_.shown.size(), 1u);
    // The warning names only the datafile's base name, with its folder dropped.
    EXPECT_EQ(hooks_.shown[0].text,
              "Datafile [mame 0.100.dat] contains some inconsistencies. \n"
              "This can cause unwanted rom deletion in full merge mode.\n"
              "Try to find an updated datafile, or go back to split mode.\n\n"
              " Restart Quarmelle in this mode to have more");
    EXPECT_EQ(hooks_.shown[0].type, TMsgDlgType::mtWarning);
    // The warning does not block the change: the roms database leaves split mode and Split=0 is
    // stored.
    EXPECT_FALSE(romsBd.Split);
    EXPECT_TRUE(IniHas(Ini(), "Split=0\n"));
    // Applying merged again changes nothing and warns no more.
    EXPECT_FALSE(ApplyOptions(*Config, o, targets).Changed);
    // Merged is already stored, so nothing changes and no second warning is shown.
    EXPECT_EQ(hooks_.shown.size(), 1u);
}

// A switch of the set mode matches every file under the progress window; its Cancel
// stores the former mode again and leaves every file as the former mode matched it.
TEST_F(OptionsModelTest, ASetModeSwitchMatchesUnderTheProgressWindowAndCancelGoesBack) {
    OpenDatafile();
    // The catalogue text feeds the fixture's roms database. The zips added below match the comment
    // above them.
    TFilesBdFixture f("p|p|a.bin|11111111|16||\np|c|b.bin|22222222|16||\nq|q|q.bin|33333333|16||\n");
    const TEmulator& emu = *Config->Emulator;
    f.roms.Split = emu.Split();
    f.roms.MergeRoms = emu.Merge();
    // A clone's zip first, then its parent's and one of another game.
    f.Zip("c.zip")->AddRomFile("b.bin", "22222222", 0, 16, "");
    f.Zip("p.zip")->AddRomFile("a.bin", "11111111", 0, 16, "");
    f.Zip("q.zip")->AddRomFile("q.bin", "33333333", 0, 16, "");
    f.files.MatchAll();
    // The snapshot records each file's name, its clone's name or "-", and every rom entry's name
    // and status. Equal snapshots mean the cancel left every match as it was.
    const auto matched = [&f] {
        std::vector<std::string> lines;
        for (const auto& file : f.path->Files()) {
            std::string line = file->Name + ":";
            line += file->Clone != nullptr ? std::string(file->Clone->Name) : std::string("-");
            for (const auto& entry : file->RomFiles)
                line += " " + std::string(entry.romFile->Name()) + "=" + std::to_string(entry.romFile->Status);
            lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> former = matched();

    std::vector<std::string> texts;
    std::vector<bool> cancels;
    int shown = 0;
    TOptionsTargets targets;
    targets.RomsBd = &f.roms;
    targets.FilesBd = &f.files;
    // shown counts open progress windows. cancels records whether each window offered Cancel.
    targets.OnProgressStart = [&](const std::string& text, bool cancel) {
        ++shown;
        texts.push_back(text);
        cancels.push_back(cancel);
    };
    targets.OnProgressStop = [&] { --shown; };
    int refreshed = 0;
    targets.OnRefresh = [&] { ++refreshed; };
    // Cancel pressed once the first file is matched: the window's Cancel sets the abort
    // flags of both databases.
    bool pressed = false;
    // This acts like one press of Cancel during the first cancellable window. std::exchange lets
    // it fire only once, and the non-cancellable going-back window is skipped.
    f.files.OnProgress = [&](int) {
        if (shown == 0 || !cancels.back() || std::exchange(pressed, true)) return;
        f.files.Paths().Abort = true;
        f.roms.SetAbort(true);
    };

    TOptions o = LoadOptions(*Config);
    const TRomsStructure formerStructure = o.Structure;
    // The former mode must differ from Merged so the apply is a real switch that can be cancelled.
    ASSERT_NE(formerStructure, TRomsStructure::Merged);
    const std::string formerIni = Ini();
    o.Structure = TRomsStructure::Merged;
    // The roms case is changed along with the mode, so the checks below show the cancel undoes it
    // too: RomsCase returns to 4 and the files' option to coDontCare.
    o.RomsCase = coUppercase;
    const TOptionsApplied applied = ApplyOptions(*Config, o, targets);
    EXPECT_TRUE(applied.Cancelled);
    EXPECT_FALSE(applied.Changed);
    // Two windows open in turn: the cancellable matching one, then the going-back one with no
    // Cancel. Both are closed again, so shown returns to 0.
    EXPECT_EQ(texts, (std::vector<std::string>{"Matching files...", "Going back to the former set mode..."}));
    EXPECT_EQ(cancels, (std::vector<bool>{true, false}));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(matched(), former);
    EXPECT_EQ(LoadOptions(*Config).Structure, formerStructure);
    EXPECT_EQ(StructureOf(f.roms.Split, f.roms.MergeRoms), formerStructure);
    EXPECT_EQ(LoadOptions(*Config).RomsCase, 4);
    EXPECT_EQ(f.files.RomFileCaseOptions, coDontCare);
    // This lambda takes the "\nKey=value" text of one ini key, or empty when the key is missing.
    // It lets Split, Merge and RomsCase be compared with the ini from before the apply.
    const auto line = [](const std::string& ini, const std::string& key) {
        const size_t at = ini.find("\n" + key + "=");
        return at == std::string::npos ? std::string() : ini.substr(at, ini.find('\n', at + 1) - at);
    };
    for (const char* key : {"Split", "Merge", "RomsCase"}) EXPECT_EQ(line(Ini(), key), line(formerIni, key)) << key;
    // The view is refreshed once even when the switch is cancelled.
    EXPECT_EQ(refreshed, 1);
    // The abort flags set by Cancel are cleared afterwards, so the next apply can run.
    EXPECT_FALSE(f.files.Paths().Abort);
    EXPECT_FALSE(f.roms.Abort());

    // Not cancelled: every file is matched in the new mode.
    f.files.OnProgress = nullptr;
    // Without the cancelling hook, only the matching window opens and the merged mode sticks.
    texts.clear();
    EXPECT_TRUE(ApplyOptions(*Config, o, targets).Changed);
    EXPECT_EQ(texts, std::vector<std::string>{"Matching files..."});
    EXPECT_NE(matched(), former);
    // The first file is the clone's c.zip. In merged mode its correct name becomes its parent's,
    // p.zip.
    EXPECT_EQ(f.path->Files()[0]->GetCorrectName(), "p.zip");
    EXPECT_FALSE(f.roms.Split);
}

// Files counts every regular file at any depth, including empty and extensionless ones: 4 here.
// Used is their summed size, 1000+2500+3+0 = 3503 bytes, formatted. Free comes from the
// file-system layer, forced here to 123456789.
TEST_F(OptionsModelTest, ArchiveInfoCountsLikeFind) {
    const std::string dir = Folder("archive");
    WriteFile(dir + "a.zip", std::string(1000, 'a'));
    WriteFile(dir + "sub/b.zip", std::string(2500, 'b'));
    WriteFile(dir + "sub/deeper/c", "ccc");
    WriteFile(dir + "d", "");
    const std::string count = RunCommand("find " + ShellQuote(dir) + " -type f | wc -l");
    const std::string bytes = RunCommand("find " + ShellQuote(dir) + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    TFaultyFileSystem fs(Fs());
    fs.forcedFreeSpace = 123456789;
    TScopedFileSystem scope(fs);
    const TArchiveInfo info = ArchiveInfo(dir);
    // find and wc end their output with a newline, so one is appended before comparing.
    EXPECT_EQ(info.Files + "\n", count);
    EXPECT_EQ(info.Used, FormatSize(std::stoll(bytes)));
    EXPECT_EQ(info.Free, FormatSize(123456789));
    EXPECT_EQ(ArchiveInfo(dir.substr(0, dir.size() - 1)).Files, info.Files);  // without the "/"
    // An empty path, a relative "archive/" and a missing folder each give "-" in all three fields.
    for (const std::string& none : {std::string(), std::string("archive/"), data_.Path() + "missing"}) {
        const TArchiveInfo dash = ArchiveInfo(none);
        EXPECT_EQ(dash.Files, "-") << none;
        EXPECT_EQ(dash.Used, "-") << none;
        EXPECT_EQ(dash.Free, "-") << none;
    }
}

// The opener receives the folder with its trailing '/' added. A missing folder is never passed on
// and shows an error box instead.
TEST_F(OptionsModelTest, OpenArchiveFolder) {
    std::vector<std::string> opened;
    const auto opener = [&](const std::string& f) { opened.push_back(f); };
    const std::string dir = Folder("archive");
    OpenArchiveFolder(dir.substr(0, dir.size() - 1), opener);
    EXPECT_EQ(opened, std::vector<std::string>{dir});
    OpenArchiveFolder(data_.Path() + "missing/", opener);
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(hooks_.shown.size(), 1u);
    EXPECT_EQ(hooks_.shown[0].text, "Directory not found.");
    EXPECT_EQ(hooks_.shown[0].type, TMsgDlgType::mtError);
}

TEST_F(OptionsModelTest, PurgeMovesEveryEntryToTheTrashOnlyAfterYes) {
    const std::string dir = Folder("archive");
    const std::string outside = Folder("outside");
    WriteFile(outside + "kept", "kept");
    ::chmod((outside + "kept").c_str(), 0444);
    Config->SetArchivePath(dir);
    const auto fill = [&] {
        WriteFile(dir + "a.zip", "a");
        WriteFile(dir + "readonly.zip", "r");
        ::chmod((dir + "readonly.zip").c_str(), 0444);
        WriteFile(dir + "set/rom.bin", "s");
        WriteFile(dir + ".hidden", "h");
        ::symlink((outside + "kept").c_str(), (dir + "link").c_str());
    };
    fill();
    // Anything but Yes leaves the folder alone: No, Escape (Cancel), a box that gave nothing.
    for (const int answer : {int(mrNo), int(mrCancel), int(mrNone)}) {
        hooks_.dialogAnswers = {answer};
        EXPECT_EQ(PurgeArchiveFolder(*Config, {}), 0);
        EXPECT_TRUE(Exists(dir + "a.zip")) << answer;
    }
    ASSERT_EQ(hooks_.shown.size(), 3u);
    EXPECT_EQ(hooks_.shown[0].text, "Are you sure you want to delete all files in archive directory ?");
    EXPECT_EQ(hooks_.shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_EQ(hooks_.shown[0].buttons, unsigned(mbYes | mbNo));

    hooks_.dialogAnswers = {mrYes};
    // The count is of top-level entries moved: a.zip, readonly.zip, set, .hidden and link make 5.
    // The file inside set is not counted separately.
    EXPECT_EQ(PurgeArchiveFolder(*Config, {}), 5);
    EXPECT_EQ(hooks_.shown.size(), 4u);  // the question only
    for (const char* name : {"a.zip", "readonly.zip", "set", ".hidden", "link"}) {
        EXPECT_FALSE(Exists(dir + name)) << name;
        EXPECT_TRUE(Exists(TrashFiles() + name)) << name;
    }
    // The archive folder itself stays. Only its entries go to the trash, and set keeps its
    // contents.
    EXPECT_TRUE(Exists(dir));
    EXPECT_EQ(ReadFile(TrashFiles() + "set/rom.bin"), "s");
    // The link went as a link; what it pointed at is where it was, still read-only.
    struct stat st;
    ASSERT_EQ(::stat((outside + "kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// The purge acts on the folder stored in Config, not on any folder passed by the caller.
TEST_F(OptionsModelTest, PurgeActsOnTheStoredFolderOnly) {
    const std::string stored = Folder("stored");
    WriteFile(stored + "x", "x");
    Config->SetArchivePath(stored);
    hooks_.dialogAnswers = {mrYes};
    EXPECT_EQ(PurgeArchiveFolder(*Config, {}), 1);
    EXPECT_FALSE(Exists(stored + "x"));

    // A stored folder that went away: the question, then "Directory not found.".
    ASSERT_EQ(::rmdir(stored.c_str()), 0);
    hooks_.shown.clear();
    hooks_.dialogAnswers = {mrYes};
    EXPECT_EQ(PurgeArchiveFolder(*Config, {}), 0);
    ASSERT_EQ(hooks_.shown.size(), 2u);
    EXPECT_EQ(hooks_.shown[1].text, "Directory not found.");
}

TEST_F(OptionsModelTest, PurgeRefusesFoldersThatHoldWhatMustStay) {
    const std::string roms = Folder("roms");
    WriteFile(roms + "game.zip", "rom");
    const std::string temp = Folder("temp");
    Config->SetTempPath(temp);
    // HOME may be unset. "/root" then stands in for the user's home row.
    const char* userHome = std::getenv("HOME");
    const struct {
        const char* what;
        std::string folder;
    } cases[] = {
        {"the root", "/"},
        {"the user's home", userHome ? std::string(userHome) : std::string("/root")},
        {"the program's home", home_.Path()},
        {"a rom path", roms},
        {"a folder holding a rom path", data_.Path()},
        {"a folder inside a rom path", Folder("roms/old")},
        {"the temporary folder", temp},
    };
    // Each refused folder still gets the question first, then an error containing "can't be
    // purged", and 0 is returned.
    for (const auto& c : cases) {
        Config->SetArchivePath(c.folder);
        hooks_.shown.clear();
        hooks_.dialogAnswers = {mrYes};
        EXPECT_EQ(PurgeArchiveFolder(*Config, {roms}), 0) << c.what;
        ASSERT_EQ(hooks_.shown.size(), 2u) << c.what;
        EXPECT_NE(hooks_.shown[1].text.find("can't be purged"), std::string::npos) << c.what;
        EXPECT_EQ(hooks_.shown[1].type, TMsgDlgType::mtError) << c.what;
    }
    EXPECT_TRUE(Exists(roms + "game.zip"));
    EXPECT_TRUE(Exists(roms + "old"));
    // Every refusal happens before any move, so the trash folder is never even created.
    EXPECT_FALSE(Exists(TrashFiles()));
}

// When one move fails, the purge stops with an error box and returns fewer than 2.
TEST_F(OptionsModelTest, PurgeStopsAtAnEntryTheTrashRefuses) {
    const std::string dir = Folder("archive");
    WriteFile(dir + "a", "a");
    WriteFile(dir + "b", "b");
    Config->SetArchivePath(dir);
    TFaultyFileSystem fs(Fs());
    // EIO is the error reported for that failed move.
    fs.failAt = 2;  // the second entry's move into the trash
    fs.failErrno = EIO;
    TScopedFileSystem scope(fs);
    hooks_.dialogAnswers = {mrYes};
    const int moved = PurgeArchiveFolder(*Config, {});
    EXPECT_LT(moved, 2);
    ASSERT_GE(hooks_.shown.size(), 2u);
    EXPECT_EQ(hooks_.shown.back().type, TMsgDlgType::mtError);
    // Nothing is lost: each entry is in the folder or in the trash.
    for (const char* name : {"a", "b"}) EXPECT_TRUE(Exists(dir + name) || Exists(TrashFiles() + name)) << name;
}
