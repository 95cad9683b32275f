// Repairs of whole files: what the data-driven cases cannot express (volumes that
// ignore case, objects that are not where they should be, missing files).
#include <gtest/gtest.h>

#include <cerrno>

#include "archive/stringsTools.h"
#include "filesBdTestSupport.h"
#include "filesdb/RepairSupport.h"
#include "platform/FileSystem.h"

namespace qm {
namespace {

using test::TFilesBdFixture;
using test::WriteFile;

// Each line lists a rom of pacman with its CRC and a size of 4, which is why every file these
// tests write holds exactly four bytes.
constexpr const char* kCatalogue = "pacman|pacman|pm1.bin|11111111|4|\npacman|pacman|pm2.bin|22222222|4|\n";

// A volume that ignores case, as vfat does: a rename onto a name that differs only in
// case from an existing entry finds that entry.
class TCaseBlindFileSystem : public TRealFileSystem {
public:
    // Counts every call, including those passed on to the real file system, so a test can tell how
    // many steps a rename took.
    int renames = 0;
    int RenameNoReplace(const std::string& from, const std::string& to) override {
        ++renames;
        // A rename is refused with EEXIST only when the two names differ but SameText finds them
        // equal. Identical names, and names that differ in more than case, reach the real file
        // system.
        if (from != to && SameText(from, to)) return EEXIST;
        return TRealFileSystem::RenameNoReplace(from, to);
    }
};

// Renaming folder PacMan to pacman is a case-only change that the case-blind volume refuses when
// done directly.
TEST(RepairTest, CaseOnlyRenameOnACaseBlindVolumeGoesThroughAFreeName) {
    TFilesBdFixture fx(kCatalogue);
    WriteFile(fx.dir / "PacMan/pm1.bin", "abcd");
    TFile* folder = fx.Folder("PacMan");
    folder->AddRomFile("pm1.bin", "11111111", 0, 4, "");
    TCaseBlindFileSystem blind;
    TScopedFileSystem scope(blind);
    ASSERT_TRUE(folder->Rename("pacman"));
    // Three counted calls: the refused direct rename, then the two steps by way of a free name.
    EXPECT_EQ(blind.renames, 3);
    EXPECT_EQ(test::ReadFile(fx.dir / "pacman/pm1.bin"), "abcd");
    EXPECT_FALSE(test::FileExists(fx.dir / "PacMan/pm1.bin"));
    // Both FullPath and the path's file list follow the new spelling, and the old spelling no
    // longer finds the folder.
    EXPECT_EQ(folder->FullPath, fx.dir / "pacman/");
    EXPECT_EQ(fx.path->Files().Find("pacman"), folder);
    EXPECT_EQ(fx.path->Files().Find("PacMan"), nullptr);
}

// The disk names are upper case so that each rename below changes only case: a plain file, a
// folder member, and a member fixed through FixRomNames.
TEST(RepairTest, CaseOnlyRomRenamesOnACaseBlindVolumeForPlainFilesAndFolderMembers) {
    TFilesBdFixture fx(kCatalogue);
    WriteFile(fx.dir / "PM1.BIN", "abcd");
    WriteFile(fx.dir / "pacman/PM2.BIN", "efgh");
    WriteFile(fx.dir / "pacman/PM1.BIN", "abcd");
    TFile* plain = fx.Plain("PM1.BIN");
    TRomFile* plainRom = plain->AddRomFile("PM1.BIN", "11111111", 0, 4, "");
    TFile* folder = fx.Folder("pacman");
    TRomFile* member = folder->AddRomFile("PM2.BIN", "22222222", 0, 4, "");
    folder->AddRomFile("PM1.BIN", "11111111", 0, 4, "");
    TCaseBlindFileSystem blind;
    TScopedFileSystem scope(blind);
    ASSERT_TRUE(plainRom->Rename("pm1.bin"));
    EXPECT_EQ(test::ReadFile(fx.dir / "pm1.bin"), "abcd");
    ASSERT_TRUE(member->Rename("pm2.bin"));
    EXPECT_EQ(test::ReadFile(fx.dir / "pacman/pm2.bin"), "efgh");
    // The fix of a file's rom names takes the same way.
    fx.files.RomFileCaseOptions = coLowercase;
    // With coLowercase, the name that PM1.BIN should bear is pm1.bin. That is again a case-only
    // change on the case-blind volume.
    folder->FixRomNames({folder->RomFiles[folder->RomFiles.IndexOfFileName("PM1.BIN", false)]});
    EXPECT_EQ(test::ReadFile(fx.dir / "pacman/pm1.bin"), "abcd");
    EXPECT_FALSE(test::FileExists(fx.dir / "pacman/PM1.BIN"));
}

// A parent step, an absolute name, a bare ".." and a name with a separator are each refused with
// EFileError. This holds for a folder member and for a plain file, and neither file on disk
// changes.
TEST(RepairTest, HostileNamesAreRefusedBeforeTheyBecomePaths) {
    TFilesBdFixture fx(kCatalogue);
    WriteFile(fx.dir / "pacman/pm1.bin", "abcd");
    WriteFile(fx.dir / "pm.bin", "abcd");
    TFile* folder = fx.Folder("pacman");
    TRomFile* member = folder->AddRomFile("pm1.bin", "11111111", 0, 4, "");
    TFile* plain = fx.Plain("pm.bin");
    for (const std::string name : {"../x.bin", "/x.bin", "..", "a/b"}) {
        EXPECT_THROW(member->Rename(name), filesbd::EFileError) << name;
        EXPECT_THROW(plain->Rename(name), filesbd::EFileError) << name;
    }
    // ErrorText holds the refusal of "a/b", the last name tried in the loop.
    EXPECT_EQ(member->ErrorText(), "The name \"a/b\" is refused: it holds a separator.");
    EXPECT_EQ(test::ReadFile(fx.dir / "pacman/pm1.bin"), "abcd");
    EXPECT_EQ(test::ReadFile(fx.dir / "pm.bin"), "abcd");
}

// Neither an empty name nor the file's own current name counts as a rename: both return false
// without throwing.
TEST(RepairTest, NothingToRenameIsNoSuccess) {
    TFilesBdFixture fx(kCatalogue);
    TFile* zip = fx.Zip("pacman.zip");
    EXPECT_FALSE(zip->Rename(""));
    EXPECT_FALSE(zip->Rename("pacman.zip"));
}

TEST(RepairTest, CorrectNameAlreadyBorneLogsAndDoesNothing) {
    TFilesBdFixture fx(kCatalogue);
    std::vector<std::string> log;
    fx.files.OnLog = [&](const std::string& line) { log.push_back(line); };
    WriteFile(fx.dir / "pacman/pm1.bin", "abcd");
    TFile* folder = fx.Folder("pacman");
    folder->AddRomFile("pm1.bin", "11111111", 0, 4, "");
    // Matching first gives the folder its status. RenameOrMerge then finds the name already right,
    // reports Unchanged, and still logs one line with the folder's full path.
    folder->Match();
    EXPECT_EQ(folder->RenameOrMerge(), TFile::TRenaming::Unchanged);
    EXPECT_EQ(log, std::vector<std::string>{"Rename file " + fx.dir.Path() + "pacman/"});
}

// Deleting a rom file that belongs to another file, or deleting a file through a path that does
// not list it, throws EObjectNotFound. The zip stays listed in its own path.
TEST(RepairTest, ObjectsNotListedAreRefused) {
    TFilesBdFixture fx(kCatalogue);
    TFile* zip = fx.Zip("pacman.zip");
    TFile* other = fx.Zip("other.zip");
    TRomFile* foreign = other->AddRomFile("pm1.bin", "11111111", 0, 4, "");
    try {
        zip->DeleteRomFile(foreign);
        FAIL();
    } catch (const filesbd::EObjectNotFound& e) {
        EXPECT_EQ(e.Message(), "Internal Object TFile not found. Contact author.");
    }
    TPath* second = fx.files.AddPath(fx.cacheDir.Path(), "", "");
    EXPECT_THROW(second->DeleteFileFromDisk(zip), filesbd::EObjectNotFound);
    EXPECT_EQ(fx.path->Files().Find("pacman.zip"), zip);
}

// Neither folder exists on disk. The target is checked first, so the first message names its full
// path.
TEST(RepairTest, MergeOfMissingFoldersNamesThem) {
    TFilesBdFixture fx(kCatalogue);
    TFile* source = fx.Folder("pacmn");
    TFile* target = fx.Folder("pacman");
    try {
        source->MergeWith(target);
        FAIL();
    } catch (const filesbd::EFileNotFound& e) {
        EXPECT_EQ(e.Message(), "File " + target->FullPath + " not found.");
    }
    WriteFile(fx.dir / "pacman/pm1.bin", "abcd");
    try {
        source->MergeWith(target);
        FAIL();
    } catch (const filesbd::EFileNotFound& e) {
        // Once the target exists, the missing source is reported, and it is named by its bare
        // name.
        EXPECT_EQ(e.Message(), "File pacmn not found.");
    }
}

// OnInfos gets exactly one line. A plain file's single rom takes the new file name as its stored
// name.
TEST(RepairTest, RenameTellsWhatItRenames) {
    TFilesBdFixture fx(kCatalogue);
    std::vector<std::string> infos;
    fx.files.OnInfos = [&](const std::string& text) { infos.push_back(text); };
    WriteFile(fx.dir / "pm.bin", "abcd");
    TFile* plain = fx.Plain("pm.bin");
    plain->AddRomFile("pm.bin", "11111111", 0, 4, "");
    ASSERT_TRUE(plain->Rename("pm1.bin"));
    EXPECT_EQ(infos, std::vector<std::string>{"Renaming pm.bin..."});
    EXPECT_EQ(plain->RomFiles[0]->StoredName(), "pm1.bin");
    EXPECT_EQ(plain->FullPath, fx.dir / "pm1.bin");
    EXPECT_EQ(test::ReadFile(fx.dir / "pm1.bin"), "abcd");
}

}  // namespace
}  // namespace qm
