// The datutil wrapper against a stand-in program (tests/tools/fake_datutil.cpp) that
// records how it was called and acts out each outcome. These tests prove the wrapper's
// contract: the argument lists, the working folders, the checks, the clean-up and the
// safety of the destination. They convert nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "archive/FilesTools.h"
#include "catalogue/DatUtil.h"
#include "catalogue/DataFile.h"
#include "platform/FileSystem.h"
#include "platform/UiHooks.h"
#include "support/TestSupport.h"

using namespace qm;
using qm::test::FileExists;
using qm::test::ReadFile;
using qm::test::TTempDir;
using qm::test::WriteFile;

namespace {

namespace fs = std::filesystem;

// The datafile the copied program is pointed at through QM_FAKE_CANNED. A successful job must
// leave exactly these bytes at the destination.
const std::string kCanned = std::string(QM_TESTS_DIR) + "/catalogue/data/golden.dat";

// One recorded run: the folder it ran in, with a '/' appended, and its arguments in order.
struct TCall {
    std::string cwd;
    std::vector<std::string> args;
};

// The records the stand-in appended to the log: fields ended by NUL, a record by an
// empty field.
std::vector<TCall> ReadCalls(const std::string& log) {
    std::vector<TCall> calls;
    // No log means no run happened, so the result is an empty list, not an error.
    if (!FileExists(log)) return calls;
    const std::string bytes = ReadFile(log);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        std::string field = bytes.substr(start, i - start);
        start = i + 1;
        if (!field.empty()) {
            fields.push_back(field);
            continue;
        }
        TCall call;
        // The first field of a record is the working folder. The appended '/' lets it compare with
        // paths built as folder + "/".
        if (!fields.empty()) call.cwd = fields.front() + "/";
        // The remaining fields are the arguments. A record with no fields gives a call with no
        // folder and no arguments.
        call.args.assign(fields.begin() + (fields.empty() ? 0 : 1), fields.end());
        calls.push_back(call);
        fields.clear();
    }
    return calls;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    // The names are in directory_iterator order, which is unspecified, so callers compare only
    // against lists of zero or one name.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Each test gets its own TTempDir, and the path members below are built from root. Members are
// initialised in declaration order, so root must stay first.
class DatUtilTest : public ::testing::Test {
protected:
    TTempDir root;
    // The trailing '/' lets tests check a work folder by the prefix tempDir + "datutil-".
    std::string tempDir = root / "tmp/";
    std::string datutilExe = root / "tools/datutil";
    // This folder name holds a space, so working folders and arguments must survive it.
    std::string mameExe = root / "mame dir/mame";
    std::string raineExe = root / "raine/raine";
    std::string log = root / "calls.log";
    std::string dest = root / "datas/new.dat";
    TDatUtil du;
    // Every text passed to OnInfos, in order.
    std::vector<std::string> infos;

    // The same program is copied as datutil, mame and raine. Which outcome it acts out is chosen
    // through environment variables: the log and datafile here, and the modes in each test.
    void SetUp() override {
        fs::create_directories(tempDir);
        fs::create_directories(root / "datas");
        for (const auto& exe : {datutilExe, mameExe, raineExe}) {
            fs::create_directories(fs::path(exe).parent_path());
            fs::copy_file(QM_FAKE_DATUTIL, exe);
        }
        ::setenv("QM_FAKE_LOG", log.c_str(), 1);
        ::setenv("QM_FAKE_CANNED", kCanned.c_str(), 1);
        du.TempDir = tempDir;
        du.SetDatutilExe(datutilExe);
        du.MameExe = mameExe;
        du.RaineExe = raineExe;
        du.Timeout = std::chrono::seconds(20);
        du.OnInfos = [this](const std::string& text) { infos.push_back(text); };
    }

    // Every variable any test may set is removed, because the environment is shared by the whole
    // test process.
    void TearDown() override {
        for (const char* name : {"QM_FAKE_LOG", "QM_FAKE_CANNED", "QM_FAKE_MODE", "QM_FAKE_EMU_MODE", "QM_FAKE_LIST",
                                 "QM_FAKE_INPUT", "QM_FAKE_LINK"})
            ::unsetenv(name);
    }

    // The log is re-read on each call. Tests that loop remove it first, so only the current case's
    // runs are counted.
    std::vector<TCall> Calls() const { return ReadCalls(log); }
    // Every job removes its work folder, whatever the outcome.
    void ExpectNoLeftovers() const { EXPECT_TRUE(Entries(tempDir).empty()) << Entries(tempDir).front(); }
};

// Sets the outcome for datutil and for the emulator. The emulator defaults to "ok", so conversion
// tests that run datutil alone name only one mode.
void Mode(const char* datutilMode, const char* emulatorMode = "ok") {
    ::setenv("QM_FAKE_MODE", datutilMode, 1);
    ::setenv("QM_FAKE_EMU_MODE", emulatorMode, 1);
}

// ---- ClrMamePro conversion ----

TEST(DatUtilArguments, TemplatesAreSplitBeforeTheyAreFilled) {
    TDatUtil du;
    // ConvertArguments first splits the template into words on runs of blanks, keeping a quoted
    // group as one word. Only then does it put the input in place of the first "%cm" and the
    // output in place of the first "%qm". filled marks which words received a name. Because
    // substitution follows splitting, a name with spaces stays one argument.
    struct {
        const char* templ;
        std::vector<std::string> expected;
        std::vector<bool> filled;
    } cases[] = {
        {"-o %qm %cm", {"-o", "OUT", "IN"}, {false, true, true}},
        {"%cm  -o\t%qm", {"IN", "-o", "OUT"}, {true, false, true}},
        {"-i%cm -o%qm", {"-iIN", "-oOUT"}, {true, true}},
        // Both in one word, either order.
        {"x=%cm,%qm", {"x=IN,OUT"}, {true}},
        {"x=%qm,%cm", {"x=OUT,IN"}, {true}},
        // A quoted group stays one argument.
        {"\"-o %qm\" %cm", {"-o OUT", "IN"}, {true, true}},
        // Only the first of each, and only in that spelling.
        {"%cm %cm %qm %qm", {"IN", "%cm", "OUT", "%qm"}, {true, false, true, false}},
        {"%CM %qm", {"%CM", "OUT"}, {false, true}},
        {"-o %cm", {"-o", "IN"}, {false, true}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        du.CommandTemplate = c.templ;
        std::vector<bool> filled;
        EXPECT_EQ(du.ConvertArguments("IN", "OUT", &filled), c.expected) << c.templ;
        EXPECT_EQ(filled, c.filled) << c.templ;
    }
    // A name holding the other placeholder is never filled again.
    du.CommandTemplate = "-o %qm %cm";
    // Substituted text is not scanned again, so "%qm" inside the input name stays literal.
    EXPECT_EQ(du.ConvertArguments("/d/my %qm file.dat", "/t/out.dat"),
              (std::vector<std::string>{"-o", "/t/out.dat", "/d/my %qm file.dat"}));
    du.CommandTemplate = "%cm %qm";
    // Each name holds the other placeholder, and each is still inserted once and left as given.
    EXPECT_EQ(du.ConvertArguments("/d/%qm.dat", "/t/%cm.dat"),
              (std::vector<std::string>{"/d/%qm.dat", "/t/%cm.dat"}));
}

TEST_F(DatUtilTest, ConversionRunsDatutilInAWorkFolderAndReplacesTheDestination) {
    Mode("ok");
    // The source name holds a space and "%qm", so it also checks that the name reaches datutil
    // untouched.
    const std::string source = root / "in dir/my %qm.dat";
    WriteFile(source, "clrmamepro (\n)\n");
    WriteFile(dest, "old datafile");
    du.ConvertClrMame(source, dest);

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    // datutil ran in a private folder inside TempDir and wrote there, under the
    // destination's name.
    EXPECT_EQ(calls[0].cwd.rfind(tempDir + "datutil-", 0), 0u) << calls[0].cwd;
    // The output is asked for in the work folder's out/ subfolder under the destination's file
    // name. The input is the source path as given.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-o", calls[0].cwd + "out/new.dat", source}));
    EXPECT_EQ(ReadFile(dest), ReadFile(kCanned));
    EXPECT_EQ(ReadFile(source), "clrmamepro (\n)\n");
    // The destination folder holds only new.dat afterwards, so no temporary or backup name is left
    // beside it.
    EXPECT_EQ(Entries(root / "datas"), (std::vector<std::string>{"new.dat"}));
    ExpectNoLeftovers();  // datutil.log went with the work folder
    EXPECT_TRUE(infos.empty());

    // A destination named like one of datutil's own files keeps clear of them.
    for (const char* name : {"datutil.log", "datutil.out"}) {
        // Since datutil writes into out/, a destination named like a file datutil leaves must
        // still end up with the datafile itself.
        du.ConvertClrMame(source, root / name);
        EXPECT_EQ(ReadFile(root / name), ReadFile(kCanned)) << name;
    }
    ExpectNoLeftovers();
}

TEST_F(DatUtilTest, EveryFailedConversionIsReportedWithItsCommandAndLosesNothing) {
    // Long enough for a loaded machine to start the fake, which only the hanging
    // cases outlive.
    du.Timeout = std::chrono::seconds(3);
    // mode chooses the failure the program acts out. detail is a piece the exception's Detail must
    // contain.
    struct {
        const char* mode;
        const char* templ;
        const char* detail;
    } cases[] = {
        {"none", "-o %qm %cm", "wrote nothing"},
        {"empty", "-o %qm %cm", "wrote nothing"},
        {"exit3", "-o %qm %cm", "exited with code 3"},
        {"crash", "-o %qm %cm", "ended abnormally"},
        {"sleep", "-o %qm %cm", "stopped after"},
        {"log", "-o %qm %cm", "Error: the input is not a game list"},
        {"garbage", "-o %qm %cm", "exited with code 0 but wrote no datafile"},
        // Without "%qm" datutil is told no output; the result is missing.
        {"ok", "%cm", "exited with code 1"},
        // A datafile's header is no datafile: it needs its games, whole.
        {"header", "-o %qm %cm", "datutil exited with code 0, but new.dat is not a datafile: it lists no game.\n"
                                 "It begins with:\n[CREDITS]\nAuthor=fake\n"},
        {"noise", "-o %qm %cm",
         "datutil exited with code 0, but new.dat is not a datafile: 25 of the 25 lines after its [GAMES] line are "
         "not rom lines, the first of them line 8: binary data of 11 bytes."},
        {"cutrow", "-o %qm %cm",
         "datutil exited with code 0, but new.dat is not a whole datafile: 1 of its 8 rom lines are cut short, the "
         "first of them line 23: \"\xC2\xAC" "galaga\xC2\xAC" "Gal\"."},
        // Bytes that are no text are never quoted; a link is never read.
        {"binary", "-o %qm %cm", "its [DAT] section gives no version that can be read.\nWhat it wrote is 2.9 KB of "
                                 "binary data, not a datafile."},
        {"link", "-o %qm %cm",
         "datutil exited with code 0 but wrote no datafile: new.dat is a symbolic link to another file."},
    };
    const std::string source = root / "in.dat";
    WriteFile(source, "clrmamepro (\n)\n");
    // With QM_FAKE_LINK set, the "link" mode makes new.dat point at this file. The Detail must
    // never contain its words, so the wrapper must not read through the link.
    WriteFile(root / "secret.txt", "secret words\n");
    ::setenv("QM_FAKE_LINK", (root / "secret.txt").c_str(), 1);
    WriteFile(dest, "old datafile");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        du.CommandTemplate = c.templ;
        // Removing the log makes Calls count only this case's run.
        fs::remove(log);
        // With a 3-second Timeout, the hanging case must still end inside the 10-second bound
        // checked below.
        const auto began = std::chrono::steady_clock::now();
        try {
            du.ConvertClrMame(source, dest);
            ADD_FAILURE() << "no error";
        } catch (const datutil::EFileNotFound& e) {
            const auto calls = Calls();
            ASSERT_EQ(calls.size(), 1u);
            // The command is the program followed by each argument in double quotes. For the
            // default template the output is args[1], after "-o", and the input is the source path
            // itself.
            std::string command = datutilExe;
            for (const auto& arg : calls[0].args) command += " \"" + arg + "\"";
            if (std::string(c.templ) == "-o %qm %cm")
                command = datutilExe + " -o \"" + calls[0].args[1] + "\" \"" + source + "\"";
            EXPECT_EQ(e.Message(), "Error during clrmame conversion on command [" + command + "]");
            EXPECT_NE(e.Detail().find(c.detail), std::string::npos) << e.Detail();
            EXPECT_EQ(e.Detail().find("secret"), std::string::npos) << e.Detail();
            // The Detail may hold only line ends and bytes of 32 or above, so no other control
            // byte from datutil's output reaches the message.
            const auto shown = [](char ch) { return ch == '\n' || ch == '\r' || static_cast<unsigned char>(ch) >= 32; };
            EXPECT_TRUE(std::all_of(e.Detail().begin(), e.Detail().end(), shown)) << e.Detail();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
        // Whatever failed, the old datafile keeps its content and no file is added beside it.
        EXPECT_EQ(ReadFile(dest), "old datafile");
        EXPECT_EQ(Entries(root / "datas"), (std::vector<std::string>{"new.dat"}));
        ExpectNoLeftovers();
    }
}

// A disk without room for the result stops the conversion before datutil runs; Cancel
// while datutil runs stops it, and the job ends as an abort. The old datafile stays.
TEST_F(DatUtilTest, AConversionWithoutRoomOrCancelledKeepsTheOldDatafile) {
    const std::string source = root / "in.dat";
    WriteFile(source, "clrmamepro (\n)\n");
    WriteFile(dest, "old datafile");
    Mode("ok");
    {
        // The wrapped file system reports exactly kDiskSpaceReserve bytes free. The conversion
        // must treat that as no room and throw EDiskFull before datutil starts, as the empty call
        // log below shows.
        TFaultyFileSystem faulty(Fs());
        faulty.forcedFreeSpace = kDiskSpaceReserve;
        // The faulty file system is in use only inside this block, and leaving it restores the
        // previous one.
        TScopedFileSystem scope(faulty);
        EXPECT_THROW(du.ConvertClrMame(source, dest), EDiskFull);
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(ReadFile(dest), "old datafile");

    Mode("sleep");
    TScriptedUiHooks hooks;
    // The hook runs while the wrapper waits on the program. Setting Abort there cancels the
    // "sleep" run, which would otherwise last until the 20-second Timeout.
    hooks.onProcessMessages = [&] { du.Abort = true; };
    TScopedUiHooks scope(hooks);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(du.ConvertClrMame(source, dest), EAbortOperation);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    // Abort is cleared once the job aborts, so the next job does not stop at once.
    EXPECT_FALSE(du.Abort);
    EXPECT_EQ(ReadFile(dest), "old datafile");
    ExpectNoLeftovers();
}

TEST_F(DatUtilTest, AConversionWithoutDatutilFailsWithTheCommand) {
    const std::string source = root / "in.dat";
    WriteFile(source, "clrmamepro (\n)\n");
    // SetDatutilExe throws for a missing program but still keeps the name. The exception is
    // ignored here so that the conversion itself must report the missing program.
    for (const std::string& exe : {std::string(), root / "nowhere/dutil"}) {
        try {
            du.SetDatutilExe(exe);
        } catch (const datutil::EFileNotFound&) {
        }
        try {
            du.ConvertClrMame(source, dest);
            ADD_FAILURE() << "no error for " << exe;
        } catch (const datutil::EFileNotFound& e) {
            // Only the prefix is checked, because the rest of the command holds the generated
            // output path.
            EXPECT_EQ(e.Message().rfind("Error during clrmame conversion on command [" + exe + " -o \"", 0), 0u)
                << e.Message();
            EXPECT_FALSE(e.Detail().empty());
            // The box says which program is missing and where to set it.
            if (!exe.empty()) {
                // FailureText adds a second line naming the missing program and where to set it.
                // An empty name has no such line to check.
                EXPECT_EQ(FailureText(e), e.Message() + "\n" + exe + " not found: set Datutil_exe in the [quarmelle] section");
            }
        }
        // The destination did not exist before this test and must still not exist.
        EXPECT_FALSE(FileExists(dest));
        EXPECT_TRUE(Calls().empty());
        ExpectNoLeftovers();
    }
}

// ---- Datafiles from an emulator's game list ----

TEST_F(DatUtilTest, BuildFromMameCapturesTheListAndPassesTheCreditsThatAreSet) {
    Mode("ok");
    // A listing of some size, so that a partial capture would show.
    std::string listing = "<?xml version=\"1.0\"?>\n<mame build=\"0.251 (fake)\">\n";
    // 20000 machine lines make the listing far larger than one read, so a capture cut short would
    // show in the comparison below.
    for (int i = 0; i < 20000; ++i) listing += "\t<machine name=\"game" + std::to_string(i) + "\"/>\n";
    listing += "</mame>\n";
    WriteFile(root / "listing.xml", listing);
    ::setenv("QM_FAKE_LIST", (root / "listing.xml").c_str(), 1);
    ::setenv("QM_FAKE_INPUT", (root / "seen-by-datutil.xml").c_str(), 1);
    // Only three credits are set. Author and Comment stay empty, and their "-A" and "-C" flags
    // must be left out of the arguments.
    du.Version = "20261209";
    du.Refname = "mame";
    du.EmuVersion = "MAME 0.251";
    WriteFile(dest, "old datafile");

    const fs::path cwd = fs::current_path();
    du.BuildDatafile(TDatSourceKind::Mame, dest);
    // BuildDatafile runs programs in other folders but must leave the process's working folder as
    // it was.
    EXPECT_EQ(fs::current_path(), cwd);

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    // MAME runs in its own folder; datutil in the work folder, where it also leaves its log.
    EXPECT_EQ(calls[0].cwd, root / "mame dir/");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-listxml"}));
    const std::string work = calls[1].cwd;
    EXPECT_EQ(work.rfind(tempDir + "datutil-", 0), 0u) << work;
    // Credits come first, then the "quarmelle2" format. The output qmtmpdat.dat is relative to the
    // work folder, and the input listinfo.dat is the captured listing placed there.
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-V", "20261209", "-R", "mame", "-F", "MAME 0.251", "-f",
                                                       "quarmelle2", "-o", "qmtmpdat.dat", work + "listinfo.dat"}));
    // datutil read the listing byte for byte, so the whole emulator output was captured.
    EXPECT_EQ(ReadFile(root / "seen-by-datutil.xml"), listing);
    // OnInfos gets a message before each step and an empty text at the end to clear it.
    EXPECT_EQ(infos, (std::vector<std::string>{"Extracting games list from mame...", "Converting datafile...", ""}));
    EXPECT_EQ(ReadFile(dest), ReadFile(kCanned));
    EXPECT_EQ(Entries(root / "datas"), (std::vector<std::string>{"new.dat"}));
    ExpectNoLeftovers();

    // What was put in place is the datafile datutil wrote, whole: the reader takes it.
    TDatafile df;
    // Loading the result shows it is a datafile TDatafile reads, with at least one game.
    df.SetDataFileName(dest);
    df.LoadFromFile();
    EXPECT_GT(df.GetGameCount(), 0u);
}

TEST_F(DatUtilTest, BuildFromRaineRunsInTheWorkFolderWithEveryCredit) {
    Mode("ok");
    du.Author = "Quarmelle 2.70 beta 5";
    du.Version = "20261209";
    du.Comment = "made \"here\"";
    du.Refname = "raine";
    du.EmuVersion = "0.64";
    du.BuildDatafile(TDatSourceKind::Raine, dest);

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string work = calls[1].cwd;
    // Unlike MAME, Raine is run in the work folder.
    EXPECT_EQ(calls[0].cwd, work);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-listinfo"}));
    // With all five credits set, the order is -A, -V, -C, -R, -F. The quotes in the comment pass
    // unescaped inside one argument.
    EXPECT_EQ(calls[1].args,
              (std::vector<std::string>{"-A", "Quarmelle 2.70 beta 5", "-V", "20261209", "-C", "made \"here\"", "-R",
                                        "raine", "-F", "0.64", "-f", "quarmelle2", "-o", "qmtmpdat.dat",
                                        work + "listinfo.dat"}));
    EXPECT_EQ(infos, (std::vector<std::string>{"Extracting games list from raine...", "Converting datafile...", ""}));
    EXPECT_EQ(ReadFile(dest), ReadFile(kCanned));
    ExpectNoLeftovers();
}

TEST_F(DatUtilTest, EveryFailedStepOfABuildIsDatNotCreatedAndLosesNothing) {
    // Long enough for a loaded machine to start the fake, which only the hanging
    // cases outlive.
    du.Timeout = std::chrono::seconds(3);
    // calls is the expected number of runs: 1 when the emulator fails, since datutil then never
    // starts.
    struct {
        const char* emulator;
        const char* datutil;
        size_t calls;
        const char* detail;
    } cases[] = {
        {"none", "ok", 1, "wrote nothing"},
        {"exit5", "ok", 1, "exited with code 5"},
        {"crash", "ok", 1, "ended abnormally"},
        {"sleep", "ok", 1, "stopped after"},
        {"ok", "none", 2, "wrote nothing"},
        {"ok", "empty", 2, "wrote nothing"},
        {"ok", "exit3", 2, "exited with code 3"},
        {"ok", "crash", 2, "ended abnormally"},
        {"ok", "sleep", 2, "stopped after"},
        {"ok", "log", 2, "Error: the input is not a game list"},
        {"ok", "garbage", 2, "It begins with:\nSegmentation in the listing\nnothing of a datafile here"},
        {"ok", "header", 2, "datutil exited with code 0, but qmtmpdat.dat is not a datafile: it lists no game."},
        {"ok", "noise", 2, "qmtmpdat.dat is not a datafile: 25 of the 25 lines after its [GAMES] line are not rom"},
        {"ok", "cutrow", 2, "qmtmpdat.dat is not a whole datafile: 1 of its 8 rom lines are cut short"},
        {"ok", "binary", 2, "What it wrote is 2.9 KB of binary data, not a datafile."},
        // Even to a good datafile, a link is not the file datutil was to write.
        {"ok", "link", 2, "qmtmpdat.dat is a symbolic link to another file."},
    };
    ::setenv("QM_FAKE_LINK", kCanned.c_str(), 1);
    WriteFile(dest, "old datafile");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.emulator) + "/" + c.datutil);
        Mode(c.datutil, c.emulator);
        fs::remove(log);
        infos.clear();
        const auto began = std::chrono::steady_clock::now();
        try {
            du.BuildDatafile(TDatSourceKind::Mame, dest);
            ADD_FAILURE() << "no error";
        } catch (const datutil::EDatNotCreated& e) {
            EXPECT_EQ(e.Message(), "Dat file not created !");
            EXPECT_NE(e.Detail().find(c.detail), std::string::npos) << e.Detail();
            // Only the end of a long log is kept, from the start of a line.
            EXPECT_EQ(e.Detail().find("progress line 0\n"), std::string::npos);
            if (std::string(c.datutil) == "log") {
                // The first '\n' in the Detail must begin a "progress line", so the kept tail of
                // the log starts at a line start.
                EXPECT_EQ(e.Detail().find("\nprogress line "), e.Detail().find('\n')) << e.Detail();
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
        EXPECT_EQ(Calls().size(), c.calls);
        // Even after a failure, the last info is the empty text that clears the status.
        EXPECT_EQ(infos.back(), "");
        EXPECT_EQ(ReadFile(dest), "old datafile");
        EXPECT_EQ(Entries(root / "datas"), (std::vector<std::string>{"new.dat"}));
        ExpectNoLeftovers();
    }
}

TEST_F(DatUtilTest, ABuildChecksItsProgramsBeforeAnythingRuns) {
    struct {
        const char* what;
        std::string datutil;
        std::string mame;
        TDatSourceKind kind;
        const char* message;
        // The line FailureText adds after the message, or empty when the message is shown alone.
        std::string shown = "";  // what the box adds to the message
    } cases[] = {
        {"no datutil", "", mameExe, TDatSourceKind::Mame, "Datutil path not set !"},
        {"blank datutil", "  ", mameExe, TDatSourceKind::Mame, "Datutil path not set !"},
        {"missing datutil", root / "none/datutil", mameExe, TDatSourceKind::Mame, "File Not Found.",
         "datutil was looked for as " + (root / "none/datutil") +
             " and on the PATH, and found in neither. datutil is not part of Quarmelle: install it, or set "
             "Datutil_exe in the [quarmelle] section of the settings file to its full name."},
        {"datutil is a folder", root / "tools", mameExe, TDatSourceKind::Mame, "File Not Found.",
         root / "tools not found: set Datutil_exe in the [quarmelle] section"},
        {"missing mame", datutilExe, root / "none/mame", TDatSourceKind::Mame, "File Not Found.",
         root / "none/mame not found: set the emulator's program in the preferences"},
        {"no mame", datutilExe, "", TDatSourceKind::Mame, "File Not Found.",
         "mame not found: set the emulator's program in the preferences"},
        {"unknown kind", datutilExe, mameExe, static_cast<TDatSourceKind>(2), "Dat file not created !"},
    };
    WriteFile(dest, "old datafile");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        infos.clear();
        try {
            // SetDatutilExe may throw for a missing program but keeps the name, so BuildDatafile
            // must do its own check.
            du.SetDatutilExe(c.datutil);
        } catch (const datutil::EFileNotFound&) {
        }
        du.MameExe = c.mame;
        try {
            du.BuildDatafile(c.kind, dest);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(FailureText(e), c.shown.empty() ? e.Message() : e.Message() + "\n" + c.shown);
            // The expected message decides the expected class: EDatNotCreated for "Dat file not
            // created !", EFileNotFound otherwise.
            const bool expectedClass = std::string(c.message) == "Dat file not created !"
                                           ? dynamic_cast<const datutil::EDatNotCreated*>(&e) != nullptr
                                           : dynamic_cast<const datutil::EFileNotFound*>(&e) != nullptr;
            EXPECT_TRUE(expectedClass);
        }
        EXPECT_TRUE(Calls().empty());
        // Nothing ran, so infos holds only the empty text that clears the status.
        EXPECT_EQ(infos, (std::vector<std::string>{""}));
        EXPECT_EQ(ReadFile(dest), "old datafile");
        ExpectNoLeftovers();
    }
    // The same check for Raine.
    du.SetDatutilExe(datutilExe);
    du.RaineExe = root / "none/raine";
    // The Raine program is checked before anything runs, just as MAME's is.
    EXPECT_THROW(du.BuildDatafile(TDatSourceKind::Raine, dest), datutil::EFileNotFound);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DatUtilTest, AResultThatCannotBePutInPlaceLeavesTheOldDatafile) {
    Mode("ok");
    WriteFile(dest, "old datafile");
    // The changing calls of putting the result in place: reserve the name beside the
    // destination (unlink), move the result there, then replace the destination.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        SCOPED_TRACE(failAt);
        TFaultyFileSystem faulty(Fs());
        // failAt = n makes the n-th changing file-system call fail, one run for each of the three
        // calls named above.
        faulty.failAt = failAt;
        {
            TScopedFileSystem scope(faulty);
            EXPECT_THROW(du.BuildDatafile(TDatSourceKind::Mame, dest), EFCantMove);
        }
        EXPECT_EQ(ReadFile(dest), "old datafile");
        EXPECT_EQ(Entries(root / "datas"), (std::vector<std::string>{"new.dat"}));
        ExpectNoLeftovers();
    }
    // A destination folder that does not exist is refused the same way.
    EXPECT_THROW(du.BuildDatafile(TDatSourceKind::Mame, root / "no such folder/new.dat"), EFCantMove);
    // A refused destination still leaves no work folder behind.
    ExpectNoLeftovers();
}

// ---- Settings ----

TEST_F(DatUtilTest, DatutilNameIsStoredEvenWhenItIsMissing) {
    // The name is stored even though the program is missing, as DatutilExe shows below.
    EXPECT_THROW(du.SetDatutilExe(root / "none/datutil"), datutil::EFileNotFound);
    EXPECT_EQ(du.DatutilExe(), root / "none/datutil");
    try {
        // A folder is refused like a missing file, with the same "File Not Found." message.
        du.SetDatutilExe(root / "tools");
        ADD_FAILURE();
    } catch (const datutil::EFileNotFound& e) {
        EXPECT_EQ(e.Message(), "File Not Found.");
    }
    EXPECT_NO_THROW(du.SetDatutilExe(datutilExe));
    EXPECT_EQ(du.DatutilExe(), datutilExe);
}

TEST_F(DatUtilTest, DatutilIsLookedForInTheHomeFolderThenOnThePath) {
    const std::string home = root / "home/";
    fs::create_directories(home + "bin");
    fs::copy_file(QM_FAKE_DATUTIL, home + "bin/datutil");
    const std::string path = root / "onpath";
    fs::create_directories(path);
    fs::copy_file(QM_FAKE_DATUTIL, path + "/datutil");
    const char* oldPath = std::getenv("PATH");
    // PATH is saved so it can be put back at the end. An unset PATH is saved as "".
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", path.c_str(), 1);

    // An absolute name is returned as given, without checking it.
    EXPECT_EQ(ResolveDatutilExe(home, "/opt/tools/datutil"), "/opt/tools/datutil");
    // A relative name with a folder part is joined to the home folder.
    EXPECT_EQ(ResolveDatutilExe(home, "bin/datutil"), home + "bin/datutil");
    // When the joined path does not exist, the name is still joined to home and not looked up on
    // PATH.
    EXPECT_EQ(ResolveDatutilExe(home, "tools/datutil"), home + "tools/datutil");  // not searched elsewhere
    // A bare name missing from the home folder is found on PATH. An empty name is looked up as
    // "datutil".
    EXPECT_EQ(ResolveDatutilExe(home, "datutil"), path + "/datutil");
    EXPECT_EQ(ResolveDatutilExe(home, ""), path + "/datutil");
    fs::copy_file(QM_FAKE_DATUTIL, home + "datutil");
    // Once home holds datutil, it is chosen ahead of the copy on PATH.
    EXPECT_EQ(ResolveDatutilExe(home, "datutil"), home + "datutil");  // the home folder comes first
    EXPECT_EQ(ResolveDatutilExe(home, "other"), home + "other");       // found nowhere: named where expected

    ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
