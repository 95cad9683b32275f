/*
 * Tests TRomPathCommands: adding rom paths by name, dialog or drop, refusing folders that overlap
 * a known or protected folder, removing, refreshing, asking to refresh changed paths, waiting for
 * an absent volume, and cancelling. The fixture points the home at a temporary folder and reports
 * one volume holding "/". It writes and loads a datafile of three games, then wires the archive
 * manager, CRC plug-in, signature calculator and files database into the commands. The command
 * callbacks record progress, tree rebuilds, list reloads and busy state for the assertions. Reads
 * counts signatures computed during a call, which shows how many files a command read.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/DiskInfo.h"
#include "archive/FilesTools.h"
#include "archive/archivemanager.h"
#include "catalogue/RomPaths.h"
#include "catalogue/RomsBd.h"
#include "catalogue/config.h"
#include "filesdb/CrcPlugIn.h"
#include "filesdb/SignatureCalculator.h"
#include "filesdb/filesBd.h"
#include "platform/FileSystem.h"
#include "platform/UiHooks.h"
#include "support/TestSupport.h"
#include "ui/RomPathCommands.h"

using namespace qm;
using namespace qm::test;

namespace {

using TFocus = TRomPathCommands::TFocus;
using TFocusKind = TRomPathCommands::TFocusKind;

using TEnv = TScopedEnv;

// CRC-32 of the bytes in eight lowercase hex digits, the form the datafile lists; the ninth char
// holds the terminator. For an empty string crc32 gives 0, so the result is "00000000".
std::string Crc(const std::string& bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    return text;
}

// The three games and their one rom's bytes. The lengths are 16, 17 and 10, so each game's size
// and CRC differ. Most tests zip only pacman and galaga, which leaves digdug to be added later to
// show what a refresh picks up.
const std::vector<std::pair<std::string, std::string>> kGames = {
    {"pacman", "pacman rom bytes"}, {"galaga", "galaga rom bytes!"}, {"digdug", "digdug rom"}};

// Builds the datafile text: header sections, then one GAMES line per game. Each line gives the rom
// as "<game>.rom" with the CRC and size of its kGames bytes, so a zip made by AddZip matches the
// listing exactly.
std::string DatafileText() {
    std::string text = "[CREDITS]\nAuthor=test\n[DAT]\nversion=2.00\nplugin=arcade.dll\n[EMULATOR]\nrefname=Mame\n"
                       "version=1\n[GAMES]\n";
    // s holds the one-byte field separator the GAMES lines use; each line ends with empty fields
    // before the newline.
    const std::string s = "\xac";
    for (const auto& [game, content] : kGames)
        text += s + game + s + game + " game" + s + game + s + game + " game" + s + game + ".rom" + s + Crc(content) +
                s + std::to_string(content.size()) + s + s + s + "\n";
    return text;
}

class RomPathCommandsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so home_ and data_ exist before homeEnv_ sets
    // QUARMELLE_HOME. The hooks and volume provider are installed for the fixture's whole life.
    RomPathCommandsTest()
        : homeEnv_("QUARMELLE_HOME", home_.Path()),
          hooksScope_(hooks_),
          volumeScope_(volumes_) {
        // One volume rooted at "/" holds every temporary folder. The tests expect its uuid in
        // lower case ("1234-abcd") as the path serial, and its label as "romdisk" in the ini and
        // in the absent-volume message.
        TVolumeFacts volume;
        volume.root = "/";
        volume.source = "/dev/test";
        volume.uuid = "1234-ABCD";
        volume.fsType = "vfat";
        volume.label = "ROMDISK";
        // 1 << 40 bytes, a 1 TiB volume.
        volume.totalBytes = int64_t{1} << 40;
        volumes_.volumes.push_back(volume);

        // Config is used only after global_ is made. The archive manager and roms database are
        // handed to it before the datafile is opened.
        global_ = std::make_unique<TGlobalConfig>("/opt/quarmelle/bin/quarmelle");
        manager_.SetTempDir(Config->GetPrivateTempPath());
        Config->ArchiveManager = &manager_;
        Config->RomsBd = &roms_;
        // The datafile is written and opened, and the roms database is loaded from it before any
        // path is scanned. This way all three games exist with no status.
        WriteFile(data_ / "dats/test.dat", DatafileText());
        Config->OpenDataFile(data_ / "dats/test.dat", "");
        roms_.SetDatafileName(Config->DataFile->FileName);
        roms_.LoadDatabase();

        // The plug-in file name matches the "plugin=" entry of the datafile; QM_BIN_DIR is a
        // build-time define.
        plugIn_.SetPath(std::string(QM_BIN_DIR) + "/plugin/");
        plugIn_.SetFileName("arcade.dll");
        calc_.SetArchiveManager(&manager_);
        calc_.SetCrcPlugIn(&plugIn_);
        calc_.SetTempDir(Config->GetPrivateTempPath());
        files_.SetRomsBd(&roms_);
        files_.SetSubmitRoms(true);
        files_.SetSignatureCalculator(&calc_);
        files_.SetArchiveManager(&manager_);
        files_.SetCachePath(home_ / "cache/");
        MakeDirs(home_ / "cache/");

        // Commands work on files_, roms_ and the emulator's rom path list. OnProgressStart
        // increments and OnProgressStop decrements progressShown_, so a value of 0 after a command
        // means every progress start was paired with a stop.
        commands_ = std::make_unique<TRomPathCommands>(files_, roms_, Config->Emulator->RomPaths());
        commands_->OnProgressStart = [this](const std::string& text, bool cancel) {
            ++progressShown_;
            progressTexts_.push_back(text);
            cancelShown_ = cancel;
        };
        commands_->OnProgressStop = [this] { --progressShown_; };
        commands_->OnRebuildTree = [this] { ++treeRebuilt_; };
        commands_->OnReloadLists = [this] { ++listsReloaded_; };
        commands_->OnBusy = [this](bool busy) { busy_ = busy; };
    }
    // Torn down in dependence order: commands first, since they refer to files_ and the rom paths.
    // The paths are cleared next, and the global config goes last.
    ~RomPathCommandsTest() override {
        commands_.reset();
        files_.ClearPaths();
        global_.reset();
    }

    // A folder of the user's holding one zip per game named, made by Info-ZIP.
    std::string Collection(const std::string& name, const std::vector<std::string>& games) {
        // The returned folder ends with "/", the form the commands store paths in.
        const std::string folder = data_ / (name + "/");
        MakeDirs(folder);
        for (const std::string& game : games) AddZip(folder, game);
        return folder;
    }
    // The rom bytes come from kGames; a name not listed there gives an empty rom. The zip is built
    // from a per-game work folder, so the entry name is the bare "<game>.rom". -X leaves out extra
    // file attributes. The ASSERT only returns from this helper, not from the test.
    void AddZip(const std::string& folder, const std::string& game) {
        std::string content;
        for (const auto& [g, c] : kGames)
            if (g == game) content = c;
        const std::string work = tmp_ / ("zip-" + game + "/");
        WriteFile(work + game + ".rom", content);
        int code = -1;
        RunCommand("cd " + ShellQuote(work) + " && zip -q -X " + ShellQuote(folder + game + ".zip") + " " + game +
                       ".rom",
                   &code);
        ASSERT_EQ(code, 0);
    }
    // Low two bits of the game's status. The tests expect 2 once its rom was found in a path and 0
    // otherwise. The game must be in the datafile, since FindClone's result is dereferenced.
    int GameStatus(const std::string& game) { return roms_.Games().FindClone(game)->GetStatus() & 3; }
    std::string Ini() { return ReadFile(home_ / "quarmelle.ini"); }
    TRomPaths& Paths() { return Config->Emulator->RomPaths(); }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& shown : hooks_.shown) texts.push_back(shown.text);
        return texts;
    }
    TFocus PathFocus(int index) { return {TFocusKind::fkPath, files_.GetPath(index)}; }
    // Number of signatures files_ computed while run executed. For example, a refresh after one
    // new zip was added gives 1.
    int64_t Reads(const std::function<void()>& run) {
        const int64_t before = files_.SignatureCalls;
        run();
        return files_.SignatureCalls - before;
    }

    TTempDir home_, data_;
    TTempFolder tmp_;
    TEnv homeEnv_;
    TScriptedUiHooks hooks_;
    TScopedUiHooks hooksScope_;
    TStaticVolumeProvider volumes_;
    TScopedVolumeProvider volumeScope_;
    std::unique_ptr<TGlobalConfig> global_;
    TArchiveManager manager_;
    TRomsBd roms_;
    TCrcPlugIn plugIn_;
    TSignatureCalculator calc_;
    TFilesBd files_;
    std::unique_ptr<TRomPathCommands> commands_;
    int progressShown_ = 0;
    std::vector<std::string> progressTexts_;
    bool cancelShown_ = false;
    int treeRebuilt_ = 0;
    int listsReloaded_ = 0;
    bool busy_ = false;
};

// Adding a folder given without a trailing slash stores it with one. The add matches the two
// zipped games, saves the path with the volume's label and serial, shows one progress that is
// closed again, and rebuilds the tree once.
TEST_F(RomPathCommandsTest, AddScansMatchesAndStoresThePath) {
    const std::string folder = Collection("roms", {"pacman", "galaga"});
    TPath* path = commands_->AddPathByName(data_ / "roms");  // no trailing "/", as a drop gives it
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetPath(), folder);
    EXPECT_EQ(files_.GetPathCount(), 1);
    EXPECT_EQ(path->Files().Count(), 2);
    EXPECT_EQ(GameStatus("pacman"), 2);
    EXPECT_EQ(GameStatus("galaga"), 2);
    EXPECT_EQ(GameStatus("digdug"), 0);
    ASSERT_EQ(Paths().Count(), 1u);
    EXPECT_EQ(Paths().Items(0).Serial, "1234-abcd");
    // A RomPaths ini entry is "[label][serial]folder|", with both label and serial lower-cased.
    EXPECT_NE(Ini().find("RomPaths=[romdisk][1234-abcd]" + folder + "|"), std::string::npos);
    EXPECT_EQ(progressTexts_, std::vector<std::string>{"Loading Path"});
    EXPECT_EQ(progressShown_, 0);
    EXPECT_EQ(treeRebuilt_, 1);
    EXPECT_EQ(hooks_.busyDepth, 0);
    EXPECT_TRUE(hooks_.shown.empty());
    EXPECT_EQ(commands_->StartFolder(), folder);  // the first path loaded
}

// After one path is in, each folder below must be refused with exactly one message. The file list,
// the configured paths and the ini stay byte for byte as they were. The doubled slash, the symlink
// and the parent and child cases show that comparison is made on resolved folders.
TEST_F(RomPathCommandsTest, RefusedFoldersLeaveListsAndIniAlone) {
    Collection("roms", {"pacman"});
    Collection("roms/sub", {"galaga"});
    ASSERT_NE(commands_->AddPathByName(data_ / "roms/"), nullptr);
    const std::string ini = Ini();
    std::filesystem::create_directory_symlink(data_ / "roms", data_ / "link");
    struct Case {
        std::string folder;
        std::string box;
    } cases[] = {
        {data_ / "roms/", "Rom path already exist."},
        {data_ / "roms//", "Rom path already exist."},
        {data_ / "link/", "The folder " + AbsolutePath(data_ / "link") + "/ is the rom path " +
                              AbsolutePath(data_ / "roms") + "/ under another name."},
        {data_ / "roms/sub/", "The parent of this path already exists in Quarmelle.\r\nYou can't add this one."},
        {data_.Path(), "A direct child of this path already exist in Quarmelle. You can't add this one."},
        {Config->GetArchivePath() + "inside/", "A rom path can't be located on the archive path."},
        {Config->GetTempPath(), "A rom path can't be located on the temporary path."},
        {Config->GetPrivateTempPath() + "inside/", "A rom path can't be located on the temporary path."},
    };
    // shown is cleared so Boxes holds only this case's message. The folder is created so each
    // refusal comes from a rule and not from a missing folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        hooks_.shown.clear();
        MakeDirs(c.folder);
        EXPECT_EQ(commands_->AddPathByName(c.folder), nullptr);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
        EXPECT_EQ(files_.GetPathCount(), 1);
        EXPECT_EQ(Paths().Count(), 1u);
        EXPECT_EQ(Ini(), ini);
        EXPECT_EQ(progressShown_, 0);
    }
}

// Overlaps is true when either folder is the same as, holds, or lies inside the other, after
// resolving links and "..". It compares whole folder names: "rom/" and "roms/arch/" are only
// textual prefixes and do not overlap. An empty protected folder overlaps nothing.
TEST(RomPathContainment, ComparesWholeFolderNames) {
    TTempDir dir;
    MakeDirs(dir / "roms/archive/");
    MakeDirs(dir / "roms2/");
    std::filesystem::create_directory_symlink(dir / "roms/archive", dir / "link");
    struct Case {
        std::string folder, protectedFolder;
        bool overlaps;
    } cases[] = {
        {dir / "roms/", dir / "roms/archive/", true},           // holds it
        {dir / "roms/archive/", dir / "roms/archive/", true},   // the same
        {dir / "roms/archive/x/", dir / "roms/archive/", true},  // inside it
        {dir / "roms2/", dir / "roms/archive/", false},
        {dir / "rom/", dir / "roms/archive/", false},            // a prefix of the text only
        {dir / "roms/arch/", dir / "roms/archive/", false},
        {dir / "link/", dir / "roms/archive/", true},            // the same folder by a link
        {dir / "roms/../roms/archive", dir / "roms/archive/", true},
        {dir / "roms/", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " on " + c.protectedFolder);
        EXPECT_EQ(TRomPathCommands::Overlaps(c.folder, c.protectedFolder), c.overlaps);
    }
}

// The add under tmp_ is accepted. Once SetTempPath names mytemp, a folder inside mytemp is refused
// with the temporary-path message.
TEST_F(RomPathCommandsTest, ARomFolderBesideThePrivateTemporaryFolderIsAccepted) {
    // Every temporary file goes into the private folder: the rest of the system's
    // temporary folder may hold rom folders.
    MakeDirs(tmp_ / "roms/");
    AddZip(tmp_ / "roms/", "pacman");
    Collection("mytemp/roms", {"galaga"});
    EXPECT_NE(commands_->AddPathByName(tmp_ / "roms/"), nullptr);
    // A temporary folder the user chose is kept free of rom paths.
    Config->SetTempPath(data_ / "mytemp/");
    EXPECT_EQ(commands_->AddPathByName(data_ / "mytemp/roms/"), nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"A rom path can't be located on the temporary path."});
}

// The configured "gone/" path is skipped because its folder does not exist, so the dialog starts
// at "first". These configured paths are not loaded into files_, which therefore starts with no
// paths.
TEST_F(RomPathCommandsTest, AddByDialogStartsFromTheFirstExistingPath) {
    const std::string first = Collection("first", {"pacman"});
    const std::string second = Collection("second", {"galaga"});
    Paths().AddPath(data_ / "gone/", "x", "0000-0001");
    Paths().AddPath(first, "", "");
    std::vector<std::pair<std::string, std::string>> asked;
    std::string answer;
    commands_->ChooseFolder = [&](const std::string& caption, const std::string& start) {
        asked.emplace_back(caption, start);
        return answer;
    };
    // An empty answer from ChooseFolder counts as cancelled: the call returns false and adds
    // nothing.
    EXPECT_FALSE(commands_->AddPathByDialog());  // cancelled
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Select a rom path", first}));
    EXPECT_EQ(files_.GetPathCount(), 0);

    // The answer has no trailing slash; it is stored with one, and StartFolder becomes the chosen
    // folder.
    answer = data_ / "second";
    EXPECT_TRUE(commands_->AddPathByDialog());
    EXPECT_EQ(asked.back().second, first);
    EXPECT_EQ(commands_->StartFolder(), second);  // the folder chosen
    ASSERT_EQ(files_.GetPathCount(), 1);
    EXPECT_EQ(files_.GetPath(0)->GetPath(), second);
    EXPECT_EQ(GameStatus("galaga"), 2);
    EXPECT_EQ(progressShown_, 0);
    EXPECT_EQ(hooks_.busyDepth, 0);
}

// A null path returns false without a question. Answering No keeps everything. Answering Yes drops
// the path from files_, the configured list and the ini, and unmatches its game, but leaves its
// zip on disk.
TEST_F(RomPathCommandsTest, RemoveFollowsInDatabaseAndIniAndTouchesNoFile) {
    const std::string a = Collection("a", {"pacman"});
    const std::string b = Collection("b", {"galaga"});
    TPath* pathA = commands_->AddPathByName(a);
    ASSERT_NE(commands_->AddPathByName(b), nullptr);
    ASSERT_NE(pathA, nullptr);
    const std::string before = Ini();

    EXPECT_FALSE(commands_->RemovePath(nullptr));  // nothing focused: not even asked
    EXPECT_TRUE(hooks_.shown.empty());
    hooks_.dialogAnswers = {mrNo};
    EXPECT_FALSE(commands_->RemovePath(pathA));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Are you sure you want to close this path?"});
    EXPECT_EQ(files_.GetPathCount(), 2);
    EXPECT_EQ(Ini(), before);

    hooks_.dialogAnswers = {mrYes};
    EXPECT_TRUE(commands_->RemovePath(pathA));
    ASSERT_EQ(files_.GetPathCount(), 1);
    EXPECT_EQ(files_.GetPath(0)->GetPath(), b);
    ASSERT_EQ(Paths().Count(), 1u);
    EXPECT_EQ(Paths().Items(0).Path, b);
    EXPECT_EQ(Ini().find(a), std::string::npos);
    EXPECT_NE(Ini().find(b), std::string::npos);
    EXPECT_EQ(GameStatus("pacman"), 0);
    EXPECT_EQ(GameStatus("galaga"), 2);
    EXPECT_TRUE(std::filesystem::exists(a + "pacman.zip"));
}

// An incremental refresh (false) reads only files not seen before: 0 with no change, then 1 after
// digdug is added. A full refresh (true) reads all three zips.
TEST_F(RomPathCommandsTest, RefreshReadsWhatChangedAndRebuildReadsEverything) {
    const std::string folder = Collection("roms", {"pacman", "galaga"});
    ASSERT_NE(commands_->AddPathByName(folder), nullptr);
    EXPECT_EQ(Reads([&] { commands_->RefreshPath(PathFocus(0), false); }), 0);

    AddZip(folder, "digdug");
    EXPECT_EQ(Reads([&] { commands_->RefreshPath(PathFocus(0), false); }), 1);
    EXPECT_EQ(GameStatus("digdug"), 2);  // matched, not left without a status
    EXPECT_EQ(progressTexts_.back(), "Refreshing...");
    EXPECT_TRUE(cancelShown_);
    EXPECT_FALSE(busy_);
    EXPECT_EQ(progressShown_, 0);

    EXPECT_EQ(Reads([&] { commands_->RefreshPath(PathFocus(0), true); }), 3);
    EXPECT_EQ(GameStatus("pacman"), 2);

    // The database root, a game or a clone: only the lists are read again.
    EXPECT_EQ(Reads([&] { commands_->RefreshPath({TFocusKind::fkDatabase, nullptr}, true); }), 0);
    // A database focus reloads the lists without reading files, and an empty focus does nothing,
    // so the rebuild count stays.
    EXPECT_EQ(listsReloaded_, 1);
    const int rebuilt = treeRebuilt_;
    commands_->RefreshPath({}, true);  // nothing focused
    EXPECT_EQ(treeRebuilt_, rebuilt);
}

// Across two changed paths, an incremental refresh reads only the new digdug zip and unmatches the
// removed galaga. It reloads the lists once. A full refresh then reads the two zips left.
TEST_F(RomPathCommandsTest, RefreshAllMatchesEveryPath) {
    const std::string a = Collection("a", {"pacman"});
    const std::string b = Collection("b", {"galaga"});
    ASSERT_NE(commands_->AddPathByName(a), nullptr);
    ASSERT_NE(commands_->AddPathByName(b), nullptr);
    AddZip(a, "digdug");
    std::filesystem::remove(b + "galaga.zip");
    EXPECT_EQ(Reads([&] { commands_->RefreshAllPaths(false); }), 1);
    EXPECT_EQ(GameStatus("digdug"), 2);
    EXPECT_EQ(GameStatus("galaga"), 0);
    EXPECT_EQ(listsReloaded_, 1);
    EXPECT_EQ(Reads([&] { commands_->RefreshAllPaths(true); }), 2);
    EXPECT_EQ(GameStatus("pacman"), 2);
    EXPECT_FALSE(busy_);
    EXPECT_EQ(progressShown_, 0);
}

// With the folder moved away, each Retry asks again with the volume's label, and Abort gives up.
// The path keeps its one file, pacman stays matched, and busy and progress end balanced.
TEST_F(RomPathCommandsTest, AbsentVolumeIsAskedForUntilAbort) {
    const std::string folder = Collection("roms", {"pacman"});
    ASSERT_NE(commands_->AddPathByName(folder), nullptr);
    std::filesystem::rename(data_ / "roms", data_ / "away");
    hooks_.dialogAnswers = {mrRetry, mrRetry, mrAbort};
    EXPECT_EQ(Reads([&] { commands_->RefreshPath(PathFocus(0), true); }), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>(3, "Volume romdisk not available"));
    EXPECT_EQ(files_.GetPath(0)->Files().Count(), 1);  // left as it was
    EXPECT_EQ(GameStatus("pacman"), 2);
    EXPECT_FALSE(busy_);
    EXPECT_EQ(progressShown_, 0);
    EXPECT_EQ(hooks_.busyDepth, 0);
}

// A drop holding any non-folder is refused whole with one message, and nothing is added.
TEST_F(RomPathCommandsTest, DropAddsFoldersOnlyWhenAllAreFolders) {
    const std::string a = Collection("a", {"pacman"});
    const std::string b = Collection("b", {"galaga"});
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QString::fromStdString(data_ / "a")),
                   QUrl::fromLocalFile(QString::fromStdString(data_ / "b")),
                   QUrl::fromLocalFile(QString::fromStdString(a + "pacman.zip"))});
    EXPECT_EQ(commands_->DropFolders(DroppedFileNames(mixed)), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Drop directories in this view."});
    EXPECT_EQ(files_.GetPathCount(), 0);

    QMimeData remote;
    remote.setUrls({QUrl::fromLocalFile(QString::fromStdString(data_ / "a")), QUrl("http://example.com/roms/")});
    // A non-local URL maps to an empty name at its position, and the drop containing it adds
    // nothing.
    EXPECT_EQ(DroppedFileNames(remote), (std::vector<std::string>{data_ / "a", ""}));
    EXPECT_EQ(commands_->DropFolders(DroppedFileNames(remote)), 0);

    QMimeData folders;
    folders.setUrls({QUrl::fromLocalFile(QString::fromStdString(data_ / "b")),
                     QUrl::fromLocalFile(QString::fromStdString(data_ / "a"))});
    // An all-folder drop adds each folder in drop order, and the ini keeps that order.
    EXPECT_EQ(commands_->DropFolders(DroppedFileNames(folders)), 2);
    ASSERT_EQ(files_.GetPathCount(), 2);
    EXPECT_EQ(files_.GetPath(0)->GetPath(), b);  // in drop order
    EXPECT_EQ(files_.GetPath(1)->GetPath(), a);
    EXPECT_EQ(GameStatus("pacman"), 2);
    EXPECT_EQ(GameStatus("galaga"), 2);
    EXPECT_NE(Ini().find(b + "|[romdisk][1234-abcd]" + a + "|"), std::string::npos);
}

// With no change, CheckPathsModified returns true and asks nothing. After both paths change, No
// returns false without refreshing. Each Yes refreshes only one changed path and still returns
// false. Once both are refreshed it returns true without a fourth question.
TEST_F(RomPathCommandsTest, EachChangedPathRefusesOneRepair) {
    const std::string a = Collection("a", {"pacman"});
    const std::string b = Collection("b", {"galaga"});
    ASSERT_NE(commands_->AddPathByName(a), nullptr);
    ASSERT_NE(commands_->AddPathByName(b), nullptr);
    EXPECT_TRUE(commands_->CheckPathsModified());
    EXPECT_TRUE(hooks_.shown.empty());

    AddZip(a, "digdug");
    std::filesystem::remove(b + "galaga.zip");
    const std::string question =
        "Some files have been modified in rom paths. Paths content must be refreshed \nbefore any operation.\n\n"
        "Refresh now ?";
    hooks_.dialogAnswers = {mrNo};
    EXPECT_FALSE(commands_->CheckPathsModified());
    EXPECT_EQ(GameStatus("digdug"), 0);  // not refreshed

    hooks_.dialogAnswers = {mrYes};
    EXPECT_FALSE(commands_->CheckPathsModified());
    EXPECT_EQ(GameStatus("digdug"), 2);
    EXPECT_EQ(GameStatus("galaga"), 2);  // the second path waits for the next attempt

    hooks_.dialogAnswers = {mrYes};
    EXPECT_FALSE(commands_->CheckPathsModified());
    EXPECT_EQ(GameStatus("galaga"), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>(3, question));

    EXPECT_TRUE(commands_->CheckPathsModified());
    EXPECT_EQ(hooks_.shown.size(), 3u);
    EXPECT_EQ(progressShown_, 0);
    EXPECT_EQ(hooks_.busyDepth, 0);
}

// Setting Abort at the first progress makes the add throw EAbortOperation. Both abort flags are
// then cleared, progress and busy depth are balanced, and the tree is still rebuilt. The path
// stays added, and a later refresh matches normally.
TEST_F(RomPathCommandsTest, CancelWhileLoadingClearsTheFlagsAndStopsTheProgress) {
    const std::string folder = Collection("roms", {"pacman", "galaga"});
    commands_->OnProgressStart = [this](const std::string&, bool) {
        ++progressShown_;
        files_.Paths().Abort = true;  // Cancel pressed
    };
    EXPECT_THROW(commands_->AddPathByName(folder), EAbortOperation);
    EXPECT_FALSE(files_.Paths().Abort);
    EXPECT_FALSE(roms_.Abort());
    EXPECT_EQ(progressShown_, 0);
    EXPECT_EQ(hooks_.busyDepth, 0);
    EXPECT_EQ(treeRebuilt_, 1);  // the display follows all the same

    // The next command runs normally.
    commands_->OnProgressStart = nullptr;
    ASSERT_EQ(files_.GetPathCount(), 1);
    commands_->RefreshPath(PathFocus(0), false);
    EXPECT_EQ(GameStatus("pacman"), 2);
}

}  // namespace

namespace {

// Brings the folder back when the user answers Retry the first time.
class TRetryHooks : public TScriptedUiHooks {
public:
    // Run at most once: std::exchange clears it before the call, and the scripted answer is
    // returned unchanged.
    std::function<void()> onRetry;
    int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons) override {
        const int answer = TScriptedUiHooks::MessageDlg(text, type, buttons);
        if (answer == mrRetry && onRetry) std::exchange(onRetry, nullptr)();
        return answer;
    }
};

// The folder is moved away with galaga added to it; the first Retry moves it back. The refresh
// then goes on, asks once, and reads only the new galaga zip.
TEST_F(RomPathCommandsTest, RetryFindsTheVolumeBackAndRefreshes) {
    const std::string folder = Collection("roms", {"pacman"});
    ASSERT_NE(commands_->AddPathByName(folder), nullptr);
    std::filesystem::rename(data_ / "roms", data_ / "away");
    AddZip(data_ / "away/", "galaga");
    TRetryHooks retry;
    TScopedUiHooks scope(retry);
    retry.dialogAnswers = {mrRetry};
    retry.onRetry = [&] { std::filesystem::rename(data_ / "away", data_ / "roms"); };
    EXPECT_EQ(Reads([&] { commands_->RefreshPath(PathFocus(0), false); }), 1);
    EXPECT_EQ(retry.shown.size(), 1u);
    EXPECT_EQ(GameStatus("galaga"), 2);
}

// OnClearFixFullPath sets Abort at the start, so both RefreshPath and RefreshAllPaths throw. After
// each throw Abort is cleared, busy is off and progress is closed. The single-path refresh still
// rebuilds the tree once.
TEST_F(RomPathCommandsTest, AbortedRefreshEndsEveryStep) {
    const std::string folder = Collection("roms", {"pacman"});
    ASSERT_NE(commands_->AddPathByName(folder), nullptr);
    const int rebuilt = treeRebuilt_;
    commands_->OnClearFixFullPath = [this] { files_.Paths().Abort = true; };  // Cancel pressed at once
    EXPECT_THROW(commands_->RefreshPath(PathFocus(0), true), EAbortOperation);
    EXPECT_FALSE(files_.Paths().Abort);
    EXPECT_FALSE(busy_);
    EXPECT_EQ(progressShown_, 0);
    EXPECT_EQ(hooks_.busyDepth, 0);
    EXPECT_EQ(treeRebuilt_, rebuilt + 1);
    EXPECT_THROW(commands_->RefreshAllPaths(true), EAbortOperation);
    EXPECT_FALSE(files_.Paths().Abort);
    EXPECT_FALSE(busy_);
    EXPECT_EQ(progressShown_, 0);
}

// A null path opens nothing; a loaded path hands its stored folder, with trailing slash, to
// OpenFolder.
TEST_F(RomPathCommandsTest, OpenPathHandsTheFocusedFolderToTheShell) {
    const std::string folder = Collection("roms", {"pacman"});
    ASSERT_NE(commands_->AddPathByName(folder), nullptr);
    std::vector<std::string> opened;
    commands_->OpenFolder = [&](const std::string& name) { opened.push_back(name); };
    commands_->OpenPath(nullptr);
    commands_->OpenPath(files_.GetPath(0));
    EXPECT_EQ(opened, std::vector<std::string>{folder});
}

}  // namespace
