// The files database model: registration of rom files with the rom database, the
// rom files list, lookups, correct names, events, drops during a command, rom paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archivemanager.h"
#include "filesdb/filesBd.h"
#include "platform/UiHooks.h"
#include "filesBdTestSupport.h"

namespace qm::test {
namespace {

const char* kCatalogue = R"(
pacman|pacman|pm1.bin|11111111|16||
pacman|pacman|pm2.bin|22222222|16||
pacman|puckman|pm1.bin|11111111|16|pacman|pm1.bin
pacman|puckman|pk2.bin|33333333|16|pacman|
galaga|galaga|gg1.bin|44444444|32||
galaga|galaga|gg2.bin|00000000|32||
)";

// Counts how often one rom file pointer appears in the rom's Files list. The tests check it beside
// MatchCount, so a registration made twice shows as 2 and a missed withdrawal shows up in the list
// as well as in the count.
int CountOf(const TRom* rom, const TRomFile* romFile) {
    return static_cast<int>(std::count(rom->Files.begin(), rom->Files.end(), romFile));
}

// ---- Registration -------------------------------------------------------------------

TEST(FilesBdRegistration, AddRomFileRegistersOnceOnlyWithSubmitRoms) {
    // Runs the same adds with submitting on and off, building a new fixture each pass so that
    // nothing registered in the first pass carries into the second.
    for (bool submit : {true, false}) {
        SCOPED_TRACE(submit);
        TFilesBdFixture f(kCatalogue, submit);
        TFile* zip = f.Zip("pacman.zip");
        TRomFile* rf = zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
        TRom* rom = f.RomOf("pacman", "pm1.bin");
        // The catalogue lookup fills Rom in both passes. Only the registration (MatchCount, the
        // rom's Files list and AttachedRom) depends on the submit setting.
        EXPECT_EQ(rf->Rom, rom);  // found either way
        EXPECT_EQ(rom->MatchCount, submit ? 1 : 0);
        EXPECT_EQ(CountOf(rom, rf), submit ? 1 : 0);
        EXPECT_EQ(rf->AttachedRom(), submit ? rom : nullptr);
    }
}

// Every step that withdraws or restores a registration, in the order a scan, a test
// and a repair run them; the count and the rom's list must follow exactly.
TEST(FilesBdRegistration, WithdrawAndRestoreStaySymmetric) {
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("pacman.zip");
    TRomFile* rf = zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    TRom* rom = f.RomOf("pacman", "pm1.bin");

    // Each step pairs a label with an action and the MatchCount expected once that action has run.
    // The label is printed on failure, so a count that drifts names the step that moved it.
    struct Step {
        const char* name;
        std::function<void()> run;
        int count;
    };
    // Setting an error withdraws the registration, and setting it again must not withdraw it
    // twice. Clearing errors restores it once. SetErrorText keeps it registered (count 1), and the
    // clear that follows has nothing to restore. Detach and submit are each idempotent.
    // SubmitRomFiles(false) only looks up and leaves the existing registration at 1.
    const std::vector<Step> steps = {
        {"error", [&] { rf->SetError("crc error"); }, 0},
        {"error again", [&] { rf->SetError("crc error"); }, 0},
        {"clear errors", [&] { zip->ClearRomErrors(); }, 1},
        {"clear errors again", [&] { zip->ClearRomErrors(); }, 1},
        {"flagged", [&] { rf->SetErrorText("odd"); }, 1},
        {"clear flagged", [&] { zip->ClearRomErrors(); }, 1},
        {"detach", [&] { zip->DetachRomFiles(); }, 0},
        {"detach again", [&] { zip->DetachRomFiles(); }, 0},
        {"submit", [&] { zip->SubmitRomFiles(true); }, 1},
        {"submit again", [&] { zip->SubmitRomFiles(true); }, 1},
        {"lookup only", [&] { zip->SubmitRomFiles(false); }, 1},
    };
    // Both the counter and the rom's own list are checked after every step, because either one
    // could drift alone.
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(rom->MatchCount, step.count) << step.name;
        EXPECT_EQ(CountOf(rom, rf), step.count) << step.name;
    }
    // The last step leaves the rom file registered, so dropping it must both withdraw it and take
    // it out of the rom's list.
    zip->DropRomFile(rf);
    EXPECT_EQ(rom->MatchCount, 0);
    EXPECT_TRUE(rom->Files.empty());
}

// A second database that does not submit (the scan window's) never takes away what
// the main database registered for the same rom.
TEST(FilesBdRegistration, DatabaseWithoutSubmitLeavesCountsAlone) {
    TFilesBdFixture f(kCatalogue);
    TRomFile* main = f.Zip("pacman.zip")->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    TRom* rom = f.RomOf("pacman", "pm1.bin");

    // This second database shares the fixture's rom database but never submits. Every withdraw and
    // restore it runs below must leave the main registration untouched.
    TFilesBd local;
    local.SetRomsBd(&f.roms);
    local.SetSubmitRoms(false);
    // A separate temporary folder gives the local database a path that is distinct from the
    // fixture's.
    TTempDir other;
    TPath* path = local.AddPath(other.Path(), "", "");
    TFile* zip = path->NewFile("pacman.zip", fkZip, false);
    TRomFile* copy = zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    copy->SetError("bad");
    zip->ClearRomErrors();
    zip->DetachRomFiles();
    zip->SubmitRomFiles(false);
    zip->DropRomFile(copy);
    zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    // ClearPaths frees the local copies; afterwards only the rom file the main database added is
    // still counted and listed.
    local.ClearPaths();
    EXPECT_EQ(rom->MatchCount, 1);
    ASSERT_EQ(rom->Files.size(), 1u);
    EXPECT_EQ(rom->Files[0], main);
}

// An error on the whole file drops each of its rom files, fires OnRemoveRomFile once for each,
// withdraws each rom's registration, and keeps the error text on the file itself.
TEST(FilesBdRegistration, FileErrorDropsAndWithdrawsEveryRomFile) {
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("pacman.zip");
    zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    zip->AddRomFile("pm2.bin", "22222222", 0, 16, "");
    std::vector<TRomFile*> removed;
    f.files.OnRemoveRomFile = [&](TRomFile* r) { removed.push_back(r); };
    zip->SetError("unreadable");
    EXPECT_EQ(zip->RomFiles.Count(), 0);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(f.RomOf("pacman", "pm1.bin")->MatchCount, 0);
    EXPECT_EQ(f.RomOf("pacman", "pm2.bin")->MatchCount, 0);
    EXPECT_EQ(zip->ErrorText, "unreadable");
}

// A load hands one memo to the rom files of every file it fills: the set looked up for
// one file must not serve the next (a rom without a good dump is known by its set alone).
TEST(FilesBdRegistration, SetMemoFollowsTheFileBeingFilled) {
    // One memo is passed to adds on two different files, in alternating order.
    TFilesBdFixture f(kCatalogue);
    TFile::TSetMemo memo;
    TFile* pacman = f.Zip("pacman.zip");
    TFile* galaga = f.Zip("galaga.zip");
    EXPECT_EQ(pacman->AddRomFile("pm1.bin", "11111111", 0, 16, "", &memo)->Rom, f.RomOf("pacman", "pm1.bin"));
    EXPECT_EQ(galaga->AddRomFile("gg2.bin", "00000000", 0, 32, "", &memo)->Rom, f.RomOf("galaga", "gg2.bin"));
    // gg2.bin belongs to galaga, but it is added here to pacman.zip. The memo must not reuse the
    // galaga set looked up for the previous call, so no rom is found.
    EXPECT_EQ(pacman->AddRomFile("gg2.bin", "00000000", 0, 32, "", &memo)->Rom, nullptr);
    EXPECT_EQ(galaga->AddRomFile("gg1.bin", "44444444", 0, 32, "", &memo)->Rom, f.RomOf("galaga", "gg1.bin"));
}

// Given in upper case, the CRC is stored lower-cased both on the rom file and as its key in the
// list, so later lookups compare lower-case text.
TEST(FilesBdRegistration, SignaturesAreKeptInLowerCase) {
    TFilesBdFixture f(kCatalogue);
    TRomFile* rf = f.Zip("galaga.zip")->AddRomFile("gg1.bin", "ABCDEF01", 0, 32, "");
    EXPECT_EQ(rf->Crc(), "abcdef01");
    EXPECT_EQ(rf->File->RomFiles.Key(0), "abcdef01");
}

// ---- The rom files list -------------------------------------------------------------

TEST(RomFilesList, EqualCrcsKeepTheOrderAddedAndLookupsFindTheFirst) {
    // The list is ordered by key. b2's upper-case CRC becomes the same key as b1 and b3, and the
    // three keep the order they were added in. IndexOf returns the first of that run, index 1,
    // after "aaaaaaaa".
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("mixed.zip");
    TRomFile* b1 = zip->AddRomFile("b1", "bbbbbbbb", 0, 1, "");
    TRomFile* a = zip->AddRomFile("a", "aaaaaaaa", 0, 1, "");
    TRomFile* b2 = zip->AddRomFile("b2", "BBBBBBBB", 0, 1, "");
    TRomFile* c = zip->AddRomFile("c", "cccccccc", 0, 1, "");
    TRomFile* b3 = zip->AddRomFile("b3", "bbbbbbbb", 0, 1, "");
    const std::vector<TRomFile*> expected = {a, b1, b2, b3, c};
    ASSERT_EQ(zip->RomFiles.Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(zip->RomFiles[i], expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(zip->RomFiles.IndexOf("BBBBBBBB"), 1);
    EXPECT_EQ(zip->RomFiles.IndexOf("dddddddd"), -1);
}

TEST(RomFilesList, SignaturesThatAreNoEightHexDigitsSortAndAreFoundAsText) {
    // Most keys are held as values; the few others must still sort as the texts do.
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("odd.zip");
    // These CRCs include an empty one, a non-hex one, a seven-digit one added twice, and a
    // mixed-case one.
    const std::vector<std::string> crcs = {"zz", "12345678", "", "ABCDEF0G", "0000000a", "1234567", "aaaaaaaa", "1234567"};
    // Stored names mix both separators, so the Name and StoredName checks below show how the
    // folder part is split off.
    for (size_t i = 0; i < crcs.size(); ++i) zip->AddRomFile("sub\\dir/r" + std::to_string(i) + ".bin", crcs[i], 0, 1, "");
    // The expected order is plain text order: "" comes first, and "1234567" sorts before
    // "12345678" because it is a prefix of it. The mixed-case key appears lower-cased.
    const std::vector<std::string> sorted = {"", "0000000a", "1234567", "1234567", "12345678", "aaaaaaaa", "abcdef0g", "zz"};
    ASSERT_EQ(zip->RomFiles.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(zip->RomFiles.Key(i), sorted[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(zip->RomFiles[i]->Crc(), sorted[static_cast<size_t>(i)]) << i;
        // Index 3 is the second "1234567", so IndexOf returns the first of the pair, index 2.
        EXPECT_EQ(zip->RomFiles.IndexOf(sorted[static_cast<size_t>(i)]), i == 3 ? 2 : i) << i;
    }
    // Index 2 holds r5, the first "1234567" added. StoredName keeps the whole inner path, while
    // Name drops everything up to the last separator of either kind, giving "r7.bin" for index 3.
    EXPECT_EQ(zip->RomFiles[2]->StoredName(), "sub\\dir/r5.bin");
    EXPECT_EQ(zip->RomFiles[3]->Name(), "r7.bin");
    EXPECT_EQ(zip->RomFiles[3]->Extension(), ".bin");
    // The query is lower-cased before the search, so the upper-case spelling finds "abcdef0g" at
    // index 6.
    EXPECT_EQ(zip->RomFiles.IndexOf("ABCDEF0G"), 6);
    // A key that is only a prefix of a stored key does not match, and a well-formed value that is
    // absent also returns -1.
    EXPECT_EQ(zip->RomFiles.IndexOf("123456"), -1);
    EXPECT_EQ(zip->RomFiles.IndexOf("0000000b"), -1);
}

TEST(RomFilesList, DropFindsTheRomFileByIdentity) {
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("pacman.zip");
    TRomFile* first = zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    // Both rom files have the same stored name and differ only by CRC, so the drop must remove the
    // exact pointer given, not the first name match.
    TRomFile* second = zip->AddRomFile("pm1.bin", "99999999", 0, 16, "");
    zip->DropRomFile(second);
    ASSERT_EQ(zip->RomFiles.Count(), 1);
    EXPECT_EQ(zip->RomFiles[0], first);
    EXPECT_EQ(first->StoredName(), "pm1.bin");
    // A second drop of the same pointer throws EObjectNotFound and leaves the list as it was.
    try {
        zip->DropRomFile(second);
        FAIL() << "dropped twice";
    } catch (const filesbd::EObjectNotFound& e) {
        EXPECT_EQ(e.Message(), "Object rom not found");
    }
    EXPECT_EQ(zip->RomFiles.Count(), 1);
}

TEST(RomFilesList, FindByName) {
    struct Case {
        const char* stored;
        const char* suggested;
        bool suggestedSwitch;
        const char* romName;
        bool found;
    };
    const Case cases[] = {
        {"pm1.bin", "", false, "pm1.bin", true},
        {"PM1.BIN", "", false, "pm1.bin", true},       // any case
        {"pm1.rom", "", false, "pm1.bin", false},      // no suggestion: the whole name must fit
        {"pm1", "", false, "pm1.bin", false},
        {"pm1.rom", ".bin", false, "pm1.bin", true},   // a suggestion: the base name is enough
        {"pm1.rom", ".bin", true, "pm1.bin", false},   // switch on: suggestion must be the extension
        {"pm1.bin", ".bin", true, "pm1.bin", true},
        {"sub/pm1.bin", "", false, "sub/pm1.bin", false},  // Name is compared without the folder
        {"sub/pm1.bin", ".bin", false, "sub/pm1.bin", true},
        {"sub/pm1.bin", ".bin", false, "pm1.bin", false},  // the inner folder belongs to the name
    };
    // Each case builds its own fixture, because the switch has to be set before AddRomFile. A hit
    // returns 0, the index of the only rom file.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.romName);
        TFilesBdFixture f(kCatalogue);
        f.files.PlugInSuggestedExtension = c.suggestedSwitch;
        TFile* zip = f.Zip("x.zip");
        zip->AddRomFile(c.stored, "12345678", 0, 1, c.suggested);
        EXPECT_EQ(zip->RomFiles.FindByName(c.romName, false), c.found ? 0 : -1);
    }
}

TEST(RomFilesList, FindByNameSkipsPlaceholdersUnlessAsked) {
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("pacman.zip");
    TRomFile* rf = zip->AddRomFile("pm1.bin", "12345678", 0, 1, "");
    // Marking the rom file rsMissing turns it into a placeholder.
    rf->Status = rsMissing;
    // FindByName skips placeholders unless its second argument is true. IndexOfFileName matches
    // regardless of case (PM1.BIN) and follows the same flag.
    EXPECT_EQ(zip->RomFiles.FindByName("pm1.bin", false), -1);
    EXPECT_EQ(zip->RomFiles.FindByName("pm1.bin", true), 0);
    EXPECT_EQ(zip->RomFiles.IndexOfFileName("PM1.BIN", true), 0);
    EXPECT_EQ(zip->RomFiles.IndexOfFileName("pm1.bin", false), -1);
}

// A placeholder stands for a missing rom; the rom found later takes its place.
TEST(RomFilesList, AddRomFileReusesTheMatchingPlaceholder) {
    // clone and romOfPlaceholder choose the catalogue rom the placeholder stands for; romName and
    // crc describe the rom file that arrives later.
    struct Case {
        const char* clone;
        const char* romOfPlaceholder;
        const char* romName;
        const char* crc;
        bool reused;
    };
    const Case cases[] = {
        {"pacman", "pm2.bin", "other.bin", "22222222", true},   // same CRC, any name
        {"pacman", "pm2.bin", "pm2.bin", "dddddddd", true},     // complemented CRC: a bad dump
        {"galaga", "gg2.bin", "gg2.bin", "5a5a5a5a", true},     // no dump: by name
        {"galaga", "gg2.bin", "GG2.BIN", "5a5a5a5a", false},    // ... exactly
        {"pacman", "pm2.bin", "pm2.bin", "5a5a5a5a", false},    // name alone is not enough
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.romName) + " " + c.crc);
        TFilesBdFixture f(kCatalogue);
        TFile* zip = f.Zip(std::string(c.clone) + ".zip");
        // Key 00000001 sorts ahead of the placeholder's ffffffff, which fixes the indices checked
        // below: 0 for this entry and 1 for the placeholder.
        TRomFile* before = zip->AddRomFile("aaa", "00000001", 0, 1, "");
        TRomFile* placeholder = zip->AddRomFile("zzz", "ffffffff", 0, 1, "");
        placeholder->Status = rsMissing;
        placeholder->CloneRom = f.CloneRomOf(c.clone, c.romOfPlaceholder);
        std::vector<TRomFile*> created;
        // The hook is attached only after the setup adds, so it sees just the add under test.
        f.files.OnCreateRomFile = [&](TRomFile* r) { created.push_back(r); };

        // The add either refills the placeholder in place or appends a new rsNotSettled entry.
        // OnCreateRomFile fires exactly once in both cases.
        TRomFile* got = zip->AddRomFile(c.romName, c.crc, 0, 16, ".x");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0], got);
        if (!c.reused) {
            EXPECT_NE(got, placeholder);
            EXPECT_EQ(got->Status, rsNotSettled);
            EXPECT_EQ(zip->RomFiles.Count(), 3);
            continue;
        }
        EXPECT_EQ(got, placeholder);
        EXPECT_EQ(zip->RomFiles.Count(), 2);
        EXPECT_EQ(zip->RomFiles[0], before);
        // The refilled entry keeps its slot and its old key ffffffff, even though Crc() now
        // returns the new value.
        EXPECT_EQ(zip->RomFiles[1], placeholder);  // its place, under its old key
        EXPECT_EQ(zip->RomFiles.Key(1), "ffffffff");
        EXPECT_EQ(got->Status, rsOk);
        EXPECT_EQ(got->StoredName(), c.romName);
        EXPECT_EQ(got->Crc(), LowerCase(c.crc));
        EXPECT_EQ(got->Size, 16);
        EXPECT_EQ(got->SuggestedExtension(), ".x");
        // The new name's extension replaces the placeholder's, while the ".x" suggestion is stored
        // separately.
        EXPECT_EQ(got->Extension(), FileExtension(c.romName));
    }
}

// ---- Names ---------------------------------------------------------------------------

TEST(CaseRules, EveryOption) {
    struct Case {
        TCaseOptions option;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {coDatabase, "Pac-Man (USA).zip", "Pac-Man (USA).zip"},
        {coDontCare, "Pac-Man (USA).zip", "Pac-Man (USA).zip"},
        {coUppercase, "pac-man (usa).zip", "PAC-MAN (USA).ZIP"},
        {coLowercase, "PAC-MAN (USA).ZIP", "pac-man (usa).zip"},
        {coCapitalize, "pac-man (usa) [!].zip", "Pac-man (Usa) [!].zip"},
        {coCapitalize, "PAC MAN  ([b1])", "Pac Man  ([B1])"},
        {coCapitalize, "", ""},
        {coUppercase, "caf\xc3\xa9", "CAF\xc3\xa9"},  // letters outside ASCII stay as they are
    };
    // coDatabase and coDontCare return the text unchanged. coCapitalize lowers each letter and
    // raises the first letter of each word. As the cases show, a letter after a space or a bracket
    // starts a word, but a letter after a hyphen does not. Bytes outside ASCII pass through
    // untouched.
    for (const Case& c : cases) EXPECT_EQ(ApplyCaseOption(c.in, c.option), c.out) << c.in << " " << c.option;
}

TEST(CorrectNames, RomFileByCaseOptionAndExtensionSwitch) {
    struct Case {
        TCaseOptions option;
        bool suggestedSwitch;
        const char* stored;
        const char* suggested;
        const char* correct;
    };
    // The clone rom is "pm1.bin" of pacman.
    const Case cases[] = {
        {coDontCare, false, "PM1.BIN", "", "pm1.bin"},
        {coDatabase, false, "x.ROM", "", "pm1.rom"},   // the file's extension, lower-cased
        {coUppercase, false, "x.bin", "", "PM1.BIN"},
        {coLowercase, false, "x.BIN", "", "pm1.bin"},
        {coCapitalize, false, "x.bin", "", "Pm1.bin"},
        {coDatabase, true, "x.rom", ".md", "pm1.bin.md"},
        {coUppercase, true, "x.rom", ".md", "PM1.BIN.MD"},
    };
    // GetCorrectName returns "" until CloneRom is set. After that, the base comes from the
    // catalogue rom and the case option is applied. With the switch off, the extension comes from
    // the stored name (x.ROM gives pm1.rom). With the switch on, the suggestion is appended to the
    // full catalogue name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TFilesBdFixture f(kCatalogue);
        f.files.RomFileCaseOptions = c.option;
        f.files.PlugInSuggestedExtension = c.suggestedSwitch;
        TRomFile* rf = f.Zip("pacman.zip")->AddRomFile(c.stored, "11111111", 0, 16, c.suggested);
        EXPECT_EQ(rf->GetCorrectName(), "");
        rf->CloneRom = f.CloneRomOf("pacman", "pm1.bin");
        EXPECT_EQ(rf->GetCorrectName(), c.correct);
    }
}

TEST(CorrectNames, FileByKindAndCaseOption) {
    struct Case {
        uint8_t kind;
        const char* name;
        const char* clone;  // "" none
        TCaseOptions option;
        const char* correct;
        bool badName;
        bool badCase;
    };
    const Case cases[] = {
        {fkZip, "unknown.zip", "", coDontCare, "unknown.zip", false, false},
        {fkZip, "unknown.zip", "", coUppercase, "UNKNOWN.ZIP", false, true},
        {fkZip, "PACMAN.ZIP", "pacman", coDontCare, "pacman.zip", false, false},
        {fkZip, "PACMAN.ZIP", "pacman", coDatabase, "pacman.zip", false, true},
        {fkZip, "pm.zip", "pacman", coDontCare, "pacman.zip", true, false},
        {fkZip, "pacman.zip", "pacman", coCapitalize, "Pacman.zip", false, true},
        {fkFolder, "Galaga", "galaga", coLowercase, "galaga", false, true},
        {fkFolder, "galaga", "galaga", coLowercase, "galaga", false, false},
        {fkPlain, "foo.bin", "", coUppercase, "foo.bin", false, false},  // plain files take no case step here
    };
    // Both case options get the same value, so the file's own name and its rom files follow one
    // rule.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFilesBdFixture f(kCatalogue);
        f.files.FileCaseOptions = c.option;
        f.files.RomFileCaseOptions = c.option;
        TFile* file = f.path->NewFile(c.name, c.kind, false);
        // An empty clone field means the file stays unmatched and keeps its own name, with only
        // the case option applied to it.
        if (*c.clone) {
            file->Clone = f.roms.FindClone(c.clone);
            file->Game = file->Clone->Game;
        }
        EXPECT_EQ(file->GetCorrectName(), c.correct);
        // A bad name means the base differs from the clone's name (pm.zip against pacman). A bad
        // case means only the case option changes it. coDontCare never reports bad case, while
        // coDatabase flags PACMAN.ZIP.
        EXPECT_EQ(file->HasBadName(), c.badName);
        EXPECT_EQ(file->HasBadCase(), c.badCase);
    }
}

TEST(CorrectNames, PlainFileTakesItsRomsName) {
    TFilesBdFixture f(kCatalogue);
    f.files.RomFileCaseOptions = coUppercase;
    TFile* plain = f.Plain("dump.bin");
    TRomFile* rf = plain->AddRomFile("dump.bin", "11111111", 0, 16, "");
    // The plain file's clone is set to pacman, so its correct name is looked up through that
    // clone's game.
    plain->Clone = f.roms.FindClone("pacman");
    plain->Game = plain->Clone->Game;
    // Several roms shown: the listing of the same CRC and size, as the datafile names it.
    EXPECT_EQ(plain->GetCorrectName(), "pm1.bin");
    EXPECT_TRUE(plain->HasBadName());
    rf->CloneRom = f.CloneRomOf("pacman", "pm1.bin");
    // With Clone cleared, the second lookup takes the branch that starts from the rom file's
    // CloneRom instead.
    plain->Clone = nullptr;
    // No clone: the first shown rom of the game's first clone.
    EXPECT_EQ(plain->GetCorrectName(), "pm1.bin");
}

// ---- Files of a path ------------------------------------------------------------------

TEST(FilesList, NamesDifferingInCaseAreTwoFiles) {
    // File lookup inside a path is case-sensitive: Pac.zip and pac.zip are two files, and PAC.ZIP
    // matches neither. f.Zip returns the file already listed under the exact name.
    TFilesBdFixture f(kCatalogue);
    TFile* upper = f.Zip("Pac.zip");
    TFile* lower = f.Zip("pac.zip");
    EXPECT_NE(upper, lower);
    EXPECT_EQ(f.Zip("pac.zip"), lower);  // listed already: the same file
    EXPECT_EQ(f.path->Files().Find("Pac.zip"), upper);
    EXPECT_EQ(f.path->Files().Find("pac.zip"), lower);
    EXPECT_EQ(f.path->Files().Find("PAC.ZIP"), nullptr);
    f.path->DropFile(upper);
    EXPECT_EQ(f.path->Files().Find("pac.zip"), lower);
    EXPECT_EQ(f.path->Files().Count(), 1);
    // FullPath is the path followed by the name, ShortName drops the extension, and a folder's
    // FullPath ends with a slash.
    EXPECT_EQ(lower->FullPath, f.dir.Path() + "pac.zip");
    EXPECT_EQ(lower->ShortName, "pac");
    EXPECT_EQ(f.Folder("sub")->FullPath, f.dir.Path() + "sub/");
}

// ---- Events ---------------------------------------------------------------------------

TEST(FilesBdEvents, EachEventNamesItsObject) {
    TFilesBdFixture f(kCatalogue);
    std::vector<std::string> seen;
    f.files.OnCreateFile = [&](TFile* x) { seen.push_back("create file " + x->Name); };
    f.files.OnRemoveFile = [&](TFile* x) {
        seen.push_back("remove file " + x->Name + " roms " + std::to_string(x->RomFiles.Count()));
    };
    f.files.OnCreateRomFile = [&](TRomFile* x) { seen.push_back("create rom " + x->StoredName() + " in " + x->File->Name); };
    f.files.OnRemoveRomFile = [&](TRomFile* x) { seen.push_back("remove rom " + x->StoredName()); };
    f.files.OnLog = [&](const std::string& line) { seen.push_back("log " + line); };

    // The third argument decides whether OnCreateFile fires: quiet.zip raises no create event, yet
    // it still raises a remove event when the files are cleared.
    TFile* a = f.path->NewFile("a.zip", fkZip, true);
    f.path->NewFile("quiet.zip", fkZip, false);
    TRomFile* r1 = a->AddRomFile("one", "11111111", 0, 16, "");
    a->AddRomFile("two", "22222222", 0, 16, "");
    a->DropRomFile(r1);
    // DropFile logs first and then fires OnRemoveFile while the file still holds its rom file
    // "two". No remove-rom event is raised for "two".
    f.path->DropFile(a);
    // ClearFiles fires OnRemoveFile for each file still listed.
    f.path->ClearFiles();
    const std::vector<std::string> expected = {
        "create file a.zip",
        "create rom one in a.zip",
        "create rom two in a.zip",
        "remove rom one",
        "log Delete file " + f.dir.Path() + "a.zip from bd",
        "remove file a.zip roms 1",
        "remove file quiet.zip roms 0",
    };
    EXPECT_EQ(seen, expected);
}

TEST(FilesBdEvents, DroppingAFileOfAnotherPathFails) {
    TFilesBdFixture f(kCatalogue);
    TTempDir other;
    TPath* second = f.files.AddPath(other.Path(), "", "");
    TFile* file = second->NewFile("a.zip", fkZip, false);
    try {
        // The file belongs to the second path, so dropping it through the fixture's path throws
        // and leaves the second path's list untouched.
        f.path->DropFile(file);
        FAIL();
    } catch (const filesbd::EObjectNotFound& e) {
        EXPECT_EQ(e.Message(), "Object file not found.");
    }
    EXPECT_EQ(second->Files().Count(), 1);
}

// ---- Drops while a command runs --------------------------------------------------------

TEST(FilesBdCommand, DroppedObjectsLiveUntilTheCommandEnds) {
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("pacman.zip");
    TRomFile* rf = zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    TFile* other = f.Zip("other.zip");
    TRomFile* placeholder = other->AddRomFile("x", "22222222", 0, 16, "");
    TRom* rom = f.RomOf("pacman", "pm1.bin");
    {
        // Inside a command scope, dropped objects are retired rather than freed, and they are
        // released only when the outermost scope ends. The nested scope's end releases nothing.
        TFilesBd::TCommandScope command(f.files);
        {
            TFilesBd::TCommandScope nested(f.files);
            other->DropRomFile(placeholder);
        }
        EXPECT_EQ(placeholder->StoredName(), "x");  // kept past the nested command
        f.path->DropFile(zip);
        // The registration is withdrawn as soon as the file is dropped, even though the objects
        // themselves live on.
        EXPECT_EQ(rom->MatchCount, 0);  // withdrawn at once
        // What a view or a repair step still holds reads fine (AddressSanitizer watches).
        EXPECT_EQ(zip->Name, "pacman.zip");
        EXPECT_EQ(rf->File, zip);
        EXPECT_EQ(rf->StoredName(), "pm1.bin");
        // The two retired objects are the placeholder and pacman.zip; the rom file of pacman.zip
        // is not counted on its own.
        EXPECT_EQ(f.files.RetiredCount(), 2u);
        // ClearPaths retires other.zip too, bringing the count to three while the scope is still
        // open.
        f.files.ClearPaths();
        EXPECT_EQ(other->Name, "other.zip");
        EXPECT_EQ(f.files.RetiredCount(), 3u);
    }
    // When the outer scope ends, every retired object is freed and none of their registrations
    // come back.
    EXPECT_EQ(f.files.RetiredCount(), 0u);
    EXPECT_EQ(rom->MatchCount, 0);
    EXPECT_TRUE(rom->Files.empty());
}

TEST(FilesBdCommand, OutsideACommandDropsFreeAtOnce) {
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("pacman.zip");
    zip->DropRomFile(zip->AddRomFile("pm1.bin", "11111111", 0, 16, ""));
    f.path->DropFile(zip);
    // With no scope open, nothing is retired; the drops free at once.
    EXPECT_EQ(f.files.RetiredCount(), 0u);
}

// ---- The database's settings and progress ---------------------------------------------

TEST(FilesBdSettings, ProgressSequences) {
    TFilesBd bd;
    std::vector<int> seen;
    bd.OnProgress = [&](int p) { seen.push_back(p); };
    // When the total is 0, each call reports 100, and nothing is kept between calls.
    bd.DoProgress(5, 0);
    bd.DoProgress(5, 0);
    EXPECT_EQ(seen, (std::vector<int>{100, 100}));  // not remembered
    seen.clear();
    // The percentage is position*100/total with integer division, and only a change from the last
    // reported value is sent. 1 gives 0, which is not sent; 2 gives 1, which is sent; 3 gives 1
    // again, which is not sent; 200 gives 100, and 0 gives 0.
    bd.DoProgress(1, 200);  // 0 %, the last reported is still 0
    bd.DoProgress(2, 200);
    bd.DoProgress(3, 200);
    bd.DoProgress(200, 200);
    bd.DoProgress(0, 200);
    EXPECT_EQ(seen, (std::vector<int>{1, 100, 0}));
}

TEST(FilesBdSettings, CompressionLevelAndWorkFolderReachTheManager) {
    TFilesBd bd;
    TArchiveManager manager;
    bd.SetArchiveManager(&manager);
    // The work folder is passed on to the archive manager that is already set.
    bd.SetTempDir("/tmp/work/");
    EXPECT_EQ(manager.TempDir, "/tmp/work/");
    bd.SetCompressionLevel(7);
    // Levels 10 and -1 are ignored, so both the database and the manager keep 7.
    bd.SetCompressionLevel(10);
    bd.SetCompressionLevel(-1);
    EXPECT_EQ(bd.CompressionLevel(), 7);
    EXPECT_EQ(manager.CompressionLevel, 7);
    bd.SetCachePath("/tmp/cache/");
    EXPECT_EQ(bd.Paths().CachePath, "/tmp/cache/");
    bd.SetSubmitRoms(true);
    EXPECT_TRUE(bd.Paths().SubmitRoms);
}

TEST(FilesBdSettings, ClearPathsRecomputesStatesWhenThereIsARomDatabase) {
    TFilesBd alone;
    // Without a rom database there are no states to recompute, and the call must not fail.
    alone.ClearPaths();  // no rom database: nothing to recompute
    TFilesBdFixture f(kCatalogue);
    const uint64_t before = f.roms.StatusGeneration();
    // With a rom database present, ClearPaths bumps the status generation and removes every path,
    // the fixture's own included.
    f.files.ClearPaths();
    EXPECT_GT(f.roms.StatusGeneration(), before);
    EXPECT_EQ(f.files.GetPathCount(), 0);
}

TEST(FilesBdSettings, AbortFlagIsClearedWhenSeen) {
    TFilesBd bd;
    // With the flag clear, CheckAbort returns normally.
    bd.Paths().CheckAbort();
    bd.Paths().Abort = true;
    // Once set, the flag makes CheckAbort throw EAbortPathLoading and clears the flag, so a later
    // check passes unless the flag is set again.
    EXPECT_THROW(bd.Paths().CheckAbort(), filesbd::EAbortPathLoading);
    EXPECT_FALSE(bd.Paths().Abort);
    // The same exception is caught here through qm::EAbortOperation, and its message is checked.
    try {
        bd.Paths().Abort = true;
        bd.Paths().CheckAbort();
    } catch (const qm::EAbortOperation& e) {
        EXPECT_EQ(e.Message(), "Operation aborted.");
    }
}

// ---- Rom paths and volumes -------------------------------------------------------------

TEST(FilesBdPaths, AddPathTwiceGivesTheSamePath) {
    TFilesBdFixture f(kCatalogue);
    TTempDir dir;
    TPath* first = f.files.AddPath(dir.Path(), "1234-abcd", "DISK");
    // The folder is given without its trailing slash and with the serial in a different case, and
    // it still resolves to the same path object.
    TPath* second = f.files.AddPath(dir.Path().substr(0, dir.Path().size() - 1), "1234-ABCD", "DISK");
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.files.GetPathCount(), 2);  // the fixture's own and this one
    EXPECT_EQ(first->GetPath(), dir.Path());

    // Every other spelling of the folder, a symbolic link to it included.
    std::filesystem::create_directories(dir.Path() + "roms");
    std::filesystem::create_directories(dir.Path() + "x");
    std::filesystem::create_directory_symlink(dir.Path() + "roms", dir.Path() + "link");
    TPath* roms = f.files.AddPath(dir.Path() + "roms", "1234-abcd", "DISK");
    EXPECT_EQ(roms->GetPath(), dir.Path() + "roms/");
    // Doubled slashes, "./", ".." and a symbolic link all resolve to the roms folder, so the count
    // rises by one only.
    for (const char* spelling : {"roms//", "./roms", "x/../roms/", "link"})
        EXPECT_EQ(f.files.AddPath(dir.Path() + spelling, "1234-abcd", "DISK"), roms) << spelling;
    EXPECT_EQ(f.files.GetPathCount(), 3);
}

TEST(FilesBdPaths, AnUnlabelledVolumeKeepsTheSerialItWasGiven) {
    TFilesBdFixture f(kCatalogue);
    TTempDir dir;
    // The serial given differs from the one the fixture's volume provider reports for this folder,
    // so the path is kept under the given serial and marked unavailable.
    TPath* path = f.files.AddPath(dir.Path(), "beef-0001", "");
    EXPECT_EQ(path->GetVolumeSerial(), "beef-0001");
    EXPECT_FALSE(path->IsVolumeAvailable());  // another disk is mounted there
    // With an empty serial the volume is measured instead, which yields a second, separate path
    // for the same folder.
    TPath* measured = f.files.AddPath(dir.Path(), "", "");
    EXPECT_EQ(measured->GetVolumeSerial(), "1234-abcd");
    EXPECT_NE(path, measured);
}

TEST(FilesBdPaths, AMissingDriveIsReported) {
    // The provider knows no volumes, so any AddPath call finds no disk.
    TStaticVolumeProvider none;
    TScopedVolumeProvider scope(none);
    TFilesBd bd;
    try {
        bd.AddPath("/media/nothing/roms", "", "");
        FAIL();
    } catch (const filesbd::EDiskNotFound& e) {
        // The message shows the path normalized with a trailing slash, and no path is added.
        EXPECT_EQ(e.Message(), "Disk /media/nothing/roms/ not available");
    }
    EXPECT_EQ(bd.GetPathCount(), 0);
}

TEST(FilesBdPaths, LoadAsksForAnAbsentDiskUntilCancelled) {
    TFilesBdFixture f(kCatalogue);
    TTempDir dir;
    TPath* path = f.files.AddPath(dir.Path(), "beef-0001", "SPARE");
    TScriptedUiHooks hooks;
    // The first answer (OK) makes Load check again and ask again, because the disk is still
    // absent; the second answer (Cancel) ends the loop. That accounts for two dialogs.
    hooks.dialogAnswers = {mrOk, mrCancel};
    TScopedUiHooks scope(hooks);
    path->Load(true);
    ASSERT_EQ(hooks.shown.size(), 2u);
    // The question names the disk by the label passed to AddPath.
    EXPECT_EQ(hooks.shown[0].text, "Insert disk 'SPARE'.");
    EXPECT_EQ(hooks.shown[0].buttons, unsigned(mbOK | mbCancel));
    hooks.shown.clear();
    f.path->Load(true);  // present: no question
    EXPECT_TRUE(hooks.shown.empty());
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

TEST(FilesBdArchiveTest, PlainFileIsNotTested) {
    TFilesBdFixture f(kCatalogue);
    TArchiveManager manager;
    f.files.SetArchiveManager(&manager);
    WriteFile(f.dir / "pm1.bin", std::string(16, 'a'));
    TFile* plain = f.Plain("pm1.bin");
    TRomFile* rf = plain->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    rf->SetErrorText("odd");
    // TestArchive returns true only when it finds damage. A plain file is not tested, so it
    // returns false and the earlier flag and text stay as they were.
    EXPECT_FALSE(plain->TestArchive());
    EXPECT_TRUE(rf->ErrorFlag);  // nothing changed
    EXPECT_EQ(rf->ErrorText(), "odd");
}

TEST(FilesBdArchiveTest, DamagedZipIsFoundBadAndSoundZipClean) {
    TFilesBdFixture f(kCatalogue);
    TArchiveManager manager;
    f.files.SetArchiveManager(&manager);
    std::string big;
    // This builds large deterministic content so that the archive has real compressed data to
    // check.
    for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007);
    WriteFile(f.dir / "src/pm1.bin", big);
    WriteFile(f.dir / "src/pm2.bin", big + big);
    // The archive is made with the system zip tool. The CRCs and sizes passed to AddRomFile do not
    // describe these members; only the archive's integrity is tested.
    RunCommand("cd " + ShellQuote(f.dir / "src") + " && zip -q ../pacman.zip pm1.bin pm2.bin");
    TFile* zip = f.Zip("pacman.zip");
    TRomFile* one = zip->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    zip->AddRomFile("pm2.bin", "22222222", 0, 16, "");
    one->SetErrorText("left from before");
    int unzipStatus = -1;
    // unzip -t confirms that the archive is sound before TestArchive is asked.
    RunCommand("unzip -tqq " + ShellQuote(f.dir / "pacman.zip"), &unzipStatus);
    ASSERT_EQ(unzipStatus, 0);
    EXPECT_FALSE(zip->TestArchive());
    // Before testing, TestArchive clears earlier findings, so the old flag is gone and the
    // registration comes back.
    EXPECT_FALSE(one->ErrorFlag);  // earlier findings are taken back first
    EXPECT_EQ(f.RomOf("pacman", "pm1.bin")->MatchCount, 1);

    const std::string bytes = ReadFile(f.dir / "pacman.zip");
    // Cutting the last 40 bytes damages the archive, and unzip -t must reject it before
    // TestArchive is checked.
    WriteFile(f.dir / "pacman.zip", bytes.substr(0, bytes.size() - 40));
    RunCommand("unzip -tqq " + ShellQuote(f.dir / "pacman.zip") + " 2>/dev/null", &unzipStatus);
    ASSERT_NE(unzipStatus, 0);
    EXPECT_TRUE(zip->TestArchive());
    EXPECT_TRUE(zip->HasRomErrors());
    // TestArchive attaches the manager's error callback only for the duration of the test.
    EXPECT_TRUE(manager.OnError == nullptr);  // the callback is taken away again
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

TEST(FilesBdArchiveTest, FindingsReachTheRomFileOrTheFile) {
    TFilesBdFixture f(kCatalogue);
    TFile* zip = f.Zip("pacman.zip");
    TRomFile* inner = zip->AddRomFile("sub/pm1.bin", "11111111", 0, 16, "");
    TRomFile* other = zip->AddRomFile("pm2.bin", "22222222", 0, 16, "");
    // The entry is reported with a backslash and still matches the rom file stored with a slash.
    // The error marks it rsError and withdraws its registration.
    zip->OnArchiveEntryError(zip->FullPath, "sub\\pm1.bin", "bad crc");  // the library's separator
    EXPECT_EQ(inner->Status, rsError);
    EXPECT_EQ(inner->ErrorText(), "bad crc");
    EXPECT_EQ(f.RomOf("pacman", "pm1.bin")->MatchCount, 0);
    // An entry name that matches no rom file is ignored.
    zip->OnArchiveEntryError(zip->FullPath, "nothing.bin", "ignored");
    EXPECT_NE(other->Status, rsError);
    // An empty entry name reports the whole file: its error text is set, all its rom files are
    // dropped, and pm2.bin is withdrawn too.
    zip->OnArchiveEntryError(zip->FullPath, "", "not a zip");
    EXPECT_EQ(zip->ErrorText, "not a zip");
    EXPECT_TRUE(zip->RomFiles.Empty());
    EXPECT_EQ(f.RomOf("pacman", "pm2.bin")->MatchCount, 0);
}

TEST(FilesBdDates, UpdateDateReadsTheFileAndItsMembers) {
    TFilesBdFixture f(kCatalogue);
    WriteFile(f.dir / "set/a.bin", "a");
    WriteFile(f.dir / "set/b.bin", "b");
    // a.bin is backdated by years, so its date must differ from b.bin's. That shows each member is
    // read on its own rather than copied from the folder.
    std::filesystem::last_write_time(f.dir / "set/a.bin",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 5));
    TFile* folder = f.Folder("set");
    TRomFile* a = folder->AddRomFile("a.bin", "11111111", 0, 1, "");
    TRomFile* b = folder->AddRomFile("b.bin", "22222222", 0, 1, "");
    // A member with no file on disk gets 0, replacing the 77 it was given, while a placeholder
    // keeps its own 55.
    TRomFile* gone = folder->AddRomFile("gone.bin", "33333333", 77, 1, "");
    TRomFile* placeholder = folder->AddRomFile("p.bin", "44444444", 55, 1, "");
    placeholder->Status = rsMissing;
    folder->UpdateDate();
    EXPECT_NE(folder->Date, 0);
    EXPECT_NE(a->Date, 0);
    EXPECT_NE(a->Date, b->Date);  // each member its own date
    EXPECT_EQ(gone->Date, 0);
    EXPECT_EQ(placeholder->Date, 55);
    EXPECT_EQ(a->GetDate(), a->Date);

    TFile* missing = f.Zip("missing.zip");
    missing->Date = 99;
    // When the archive itself is absent, the file's earlier date stays.
    missing->UpdateDate();
    EXPECT_EQ(missing->Date, 99);
    WriteFile(f.dir / "here.zip", "x");
    TFile* zip = f.Zip("here.zip");
    TRomFile* entry = zip->AddRomFile("e.bin", "11111111", 0, 1, "");
    zip->UpdateDate();
    EXPECT_NE(zip->Date, 0);
    // An archive's entries take the archive file's date.
    EXPECT_EQ(entry->Date, zip->Date);
    EXPECT_EQ(entry->GetDate(), zip->Date);
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

TEST(FilesBdPaths, LoadReadsTheCacheOnlyIntoAnEmptyPath) {
    TFilesBdFixture f(kCatalogue);
    // The file on disk holds no zip data. The pm1.bin entry expected below therefore has to come
    // from the saved cache.
    WriteFile(f.dir / "pacman.zip", "not read here");
    f.Zip("pacman.zip")->AddRomFile("pm1.bin", "11111111", 0, 16, "");
    f.path->SaveCache();

    // A fresh database shares the rom database and the cache folder, then adds the same folder
    // again.
    TFilesBd again;
    again.SetRomsBd(&f.roms);
    again.SetCachePath(f.cacheDir.Path());
    TPath* path = again.AddPath(f.dir.Path(), "", "");
    path->Load(false);
    ASSERT_EQ(path->Files().Count(), 1);
    TFile* zip = path->Files()[0];
    EXPECT_EQ(zip->Name, "pacman.zip");
    ASSERT_EQ(zip->RomFiles.Count(), 1);
    EXPECT_EQ(zip->RomFiles[0]->StoredName(), "pm1.bin");
    // A second Load finds the path already filled, so it neither reads the cache again nor
    // duplicates entries, and the same file object stays.
    path->Load(false);
    EXPECT_EQ(path->Files().Count(), 1);
    EXPECT_EQ(path->Files()[0], zip);
    EXPECT_EQ(zip->RomFiles.Count(), 1);
    again.ClearPaths();
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// The disk is unplugged and its mount point stays behind, empty: the path keeps the
// files the last scan found and is marked unavailable.
TEST(FilesBdPaths, AnAbsentVolumeWithAnEmptyMountPointKeepsItsFiles) {
    TFilesBdFixture f(kCatalogue);
    // The first Load runs while the volume matches, so the scan lists pm1.bin.
    WriteFile(f.dir / "pm1.bin", std::string(16, 'a'));
    f.path->Load(false);
    ASSERT_EQ(f.path->Files().Count(), 1);
    std::filesystem::remove(f.dir / "pm1.bin");
    // The provider now reports another serial at this mount point, and the rom has been removed
    // from disk. The second Load marks the path unavailable and keeps the file found earlier
    // instead of emptying the list.
    f.volumes.volumes[0] = TestVolume("9999-0000");
    f.path->Load(false);
    EXPECT_FALSE(f.path->IsVolumeAvailable());
    EXPECT_EQ(f.path->Files().Count(), 1);
}

}  // namespace
}  // namespace qm::test
