// The zip archiver: the nine operations, their checks and codes, and how the library
// calls run on a worker while the caller keeps its windows alive.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "archive/UnZip32.h"
#include "archive/ZipTestSupport.h"
#include "archive/qmZip.h"
#include "platform/FileSystem.h"
#include "platform/RewriteBatch.h"
#include "platform/UiHooks.h"
#include "support/QtApp.h"
#include "support/TestSupport.h"

namespace qm {
namespace {

using test::RawZip;
using test::ReadFile;
using test::TTempDir;
using test::WriteFile;

// The smallest archive the code makes: the 4-byte end-of-central-directory signature and 18 zero
// bytes, 22 bytes in all, for no entries and no comment. Tests compare against it byte for byte,
// so any stray header or comment left behind fails them.
const std::string kEmptyArchive("PK\x05\x06" + std::string(18, '\0'));

// Each test gets its own temporary folder and an archiver whose work folder lies inside it, so
// test::Tree(zip.TempDir) can show that no work file is left.
class QMZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The work folder is made before any test body runs because the tests call the archiver at
        // once.
        zip.TempDir = dir.Path() + "work/";
        std::filesystem::create_directories(zip.TempDir);
    }

    // Turns GetFileList into one line per item (full name, size, CRC) so that a whole listing
    // compares as one string with test::PythonListing; folder entries such as roms/ get a line
    // too.
    std::string Listing(const std::string& archive) {
        TArchiveItems items;
        zip.GetFileList(archive, items);
        std::string out;
        for (const auto& i : items) out += i.GetFullName() + " " + std::to_string(i.Size) + " " + i.Crc + "\n";
        return out;
    }

    TTempDir dir;
    TQMZip zip;
};

// Each of '-', '[', '?' and '*' is wrapped in brackets so the libraries' pattern matching takes it
// literally, while ']' stays as it is; for example "rom[1]" becomes "rom[[]1]". Bytes above 127
// pass through unchanged.
TEST(QMZip, NamesAreEscapedForTheLibrariesWildcards) {
    EXPECT_EQ(TQMZip::EscapeZipName("a-b.bin"), "a[-]b.bin");
    EXPECT_EQ(TQMZip::EscapeZipName("dir/rom[1].bin"), "dir/rom[[]1].bin");
    EXPECT_EQ(TQMZip::EscapeZipName("what?*.bin"), "what[?][*].bin");
    EXPECT_EQ(TQMZip::EscapeZipName("caf\xe9.bin"), "caf\xe9.bin");  // bytes stay bytes
}

TEST_F(QMZipTest, ListingGivesNamePathSizeAndCrcAsPythonReadsThem) {
    WriteFile(dir / "src/a.bin", "alpha");
    WriteFile(dir / "src/roms/b.bin", std::string(3000, 'b'));
    // The recursive zip of roms adds a folder entry roms/ as well as roms/b.bin.
    ASSERT_EQ(test::RunIn(dir / "src", "zip -q -r ../t.zip a.bin roms"), 0);
    EXPECT_EQ(Listing(dir / "t.zip"), test::PythonListing(dir / "t.zip"));
    // With an archive comment and a stub before the first entry, the same.
    ASSERT_EQ(test::RunIn(dir / "", "echo note | zip -q -z t.zip && printf stub > s.zip && cat t.zip >> s.zip && "
                               "zip -q -A s.zip"), 0);
    // s.zip is checked against t.zip's Python listing: the stub and comment must not change the
    // names, sizes or CRCs. zip -A fixes the offsets after the stub is prepended.
    EXPECT_EQ(Listing(dir / "s.zip"), test::PythonListing(dir / "t.zip"));

    // The listing appends, so the default item at index 0 stays and the results start at index 1:
    // 1 + a.bin + roms/ + roms/b.bin makes 4.
    TArchiveItems items(1);  // the listing appends
    zip.GetFileList(dir / "t.zip", items);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].Name, "a.bin");
    // An entry at the top level gets Path "/", and a folder entry gets its folder as Path with an
    // empty Name.
    EXPECT_EQ(items[1].Path, "/");
    EXPECT_EQ(items[2].Path, "roms/");
    EXPECT_EQ(items[2].Name, "");
    EXPECT_EQ(items[3].GetFullName(), "roms/b.bin");
    // After the call, Items is expected to be back to null.
    EXPECT_EQ(zip.Items, nullptr);
}

TEST_F(QMZipTest, FailuresRaiseTheirClassWithTheArchiveName) {
    WriteFile(dir / "text.zip", "no zip here");
    WriteFile(dir / "ok.zip", RawZip({{"a.bin", "a"}}));
    // Runs call and requires an EArchiveException with exactly this message; klass only labels a
    // failure. Only the "No filename" failures may leave ArchiveName empty.
    auto expect = [&](auto&& call, const char* klass, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "nothing raised, expected " << klass;
        } catch (const archive::EArchiveException& e) {
            EXPECT_EQ(e.Message(), message) << klass;
            if (message.find("No filename") == std::string::npos) {
                EXPECT_FALSE(e.ArchiveName.empty()) << klass;
            }
        }
    };
    TArchiveItems items;
    // expect() catches the base class, so the EXPECT_THROW that follows pins the class itself.
    expect([&] { zip.GetFileList(dir / "none.zip", items); }, "EFileNotFound", "File Not Found.");
    EXPECT_THROW(zip.GetFileList(dir / "none.zip", items), archive::EFileNotFound);
    EXPECT_THROW(zip.GetFileList(dir / "text.zip", items), archive::EPK_NOZIP);
    EXPECT_THROW(zip.ExtractFile(dir / "ok.zip", "b.bin", dir / "out", false), archive::EPK_FIND);
    EXPECT_THROW(zip.ExtractFile(dir / "none.zip", "b.bin", dir / "out", false), archive::EFileNotFound);
    // The bracketed prefix tells which argument was blank, and a single space counts as blank.
    expect([&] { zip.AddFile(" ", "x"); }, "ENoFileSpecified", "[1] No filename specified");
    expect([&] { zip.AddFile(dir / "ok.zip", " "); }, "ENoFileSpecified", "[2] No filename specified");
    expect([&] { zip.AddFile(dir / "ok.zip", dir / "missing.bin"); }, "EZE_OPEN",
           "File not found or no read permission");
    expect([&] { zip.DeleteFile("", "a.bin"); }, "ENoFileSpecified", "[DE1] No filename specified");
    expect([&] { zip.DeleteFile(dir / "ok.zip", "nope.bin"); }, "EZE_NONE", "Nothing to do");
    // A level of -1 makes the option setting fail before text.zip is looked at. The level is set
    // back to 0 because the fixture's archiver is reused by the calls below.
    zip.CompressionLevel = -1;
    expect([&] { zip.AddFile(dir / "ok.zip", dir / "text.zip"); }, "EZE_CantSetZipOption",
           "Error setting Zip Options");
    zip.CompressionLevel = 0;
    // Extracting everything into the test's own folder, which already exists, raises ESystemError
    // with this text.
    expect([&] { zip.ExtractAll(dir / "ok.zip", dir.Path()); }, "ESystemError", "Unknown error n\u00b0 101");
    // A missing archive wins over an existing folder.
    EXPECT_THROW(zip.ExtractAll(dir / "none.zip", dir.Path()), archive::EFileNotFound);
    expect([&] { zip.AddDirectory(dir / "src", " "); }, "ENoFileSpecified", "[1] No filename specified");
    expect([&] { zip.AddDirectory(" ", dir / "n.zip"); }, "ENoFileSpecified", "[2] No filename specified");
    // The path is given with a trailing slash, and the message shows it without one.
    expect([&] { zip.AddDirectory(dir / "nodir/", dir / "n.zip"); }, "EPathExist",
           "[3] Path " + dir / "nodir" + " doesn't exist");
    // AddDirectory refuses to write into an existing archive, unlike AddFile, which adds to one.
    expect([&] { zip.AddDirectory(dir / "work", dir / "ok.zip"); }, "EFileExist",
           "[4] File " + dir / "ok.zip" + " already exist");
    try {
        // The backslash in the requested name comes back as a forward slash in the exception's
        // FileName.
        zip.ExtractFile(dir / "ok.zip", "dir\\b.bin", dir / "out", false);
    } catch (const archive::EPK_FIND& e) {
        EXPECT_EQ(e.ArchiveName, dir / "ok.zip");
        EXPECT_EQ(e.FileName, "dir/b.bin");
    }
}

TEST_F(QMZipTest, ExtractTakesNamesLiterallyAndKeepsOrDropsTheFolders) {
    WriteFile(dir / "x.zip", RawZip({{"dir/rom[1].bin", "one"},
                                      {"dir/rom1.bin", "plain"},
                                      {"a-b*.bin", "star"},
                                      {"a-bc.bin", "abc"},
                                      {"UP.BIN", "up"}}));
    // With false the entry's folder is dropped, and the missing destination folders out/new/ are
    // created.
    zip.ExtractFile(dir / "x.zip", "dir\\rom[1].bin", dir / "out/new/", false);
    EXPECT_EQ(ReadFile(dir / "out/new/rom[1].bin"), "one");
    // With true the entry keeps its folder dir/ under the destination.
    zip.ExtractFile(dir / "x.zip", "dir/rom[1].bin", dir / "kept", true);
    EXPECT_EQ(ReadFile(dir / "kept/dir/rom[1].bin"), "one");
    // '-' and '*' are taken literally: only a-b*.bin lands, not a-bc.bin, which a wildcard would
    // also match.
    zip.ExtractFile(dir / "x.zip", "a-b*.bin", dir / "star", false);
    EXPECT_EQ(test::Tree(dir / "star"), "a-b*.bin\n");
    // Letter case is ignored when no exact name exists; the file lands as asked.
    zip.ExtractFile(dir / "x.zip", "up.bin", dir / "case", false);
    // The file is named as asked (up.bin), not as stored (UP.BIN).
    EXPECT_EQ(test::Tree(dir / "case"), "up.bin\n");
    // An existing file is replaced.
    WriteFile(dir / "out/new/rom[1].bin", "stale");
    // The destination is given here without a trailing slash and still resolves to the same
    // folder.
    zip.ExtractFile(dir / "x.zip", "dir/rom[1].bin", dir / "out/new", false);
    EXPECT_EQ(ReadFile(dir / "out/new/rom[1].bin"), "one");
}

TEST_F(QMZipTest, AddDeleteAndCreateKeepTheArchiveValid) {
    WriteFile(dir / "src/a-1[2].bin", "alpha");
    WriteFile(dir / "src/b.bin", std::string(10000, 'b'));
    const std::string archive = dir / "new.zip";
    zip.CompressionLevel = 0;
    // Adding to a missing archive creates it, and level 0 stores the entry.
    zip.AddFile(archive, dir / "src/a-1[2].bin");  // created, stored bare
    zip.CompressionLevel = 9;
    zip.AddFile(archive, dir / "src/b.bin");
    EXPECT_EQ(test::UnzipTest(archive), 0);
    EXPECT_EQ(test::UnzipNames(archive), "a-1[2].bin\nb.bin\n");
    // The method codes come in entry order: 0 is stored and 8 is deflate, which matches the levels
    // 0 and 9 used above.
    EXPECT_EQ(test::PythonMethods(archive), "0\n8\n");
    // No extra fields: the local header ends with the name.
    const std::string bytes = ReadFile(archive);
    // Offsets 28 and 29 hold the low and high byte of the first local header's extra-field length,
    // and the archive starts with that header.
    EXPECT_EQ(bytes[28] | bytes[29], 0);

    // A name with '-' and brackets is deleted literally.
    zip.DeleteFile(archive, "a-1[2].bin");
    EXPECT_EQ(test::UnzipNames(archive), "b.bin\n");
    zip.DeleteFile(archive, "b.bin");
    // Deleting the last entry leaves the 22-byte empty archive rather than removing the file.
    EXPECT_EQ(ReadFile(archive), kEmptyArchive);

    zip.CreateEmptyArchive(dir / "empty.zip");
    EXPECT_EQ(ReadFile(dir / "empty.zip"), kEmptyArchive);
    // The empty archive is made without leaving a work file in TempDir.
    EXPECT_EQ(test::Tree(zip.TempDir), "");
    // On an archive with entries it only makes sure the archive is there.
    zip.AddFile(archive, dir / "src/b.bin");
    zip.CreateEmptyArchive(archive);
    EXPECT_EQ(test::UnzipNames(archive), "b.bin\n");
}

// In a batch the rewrites wait beside their archives and go in place together, yet
// every look at a waiting archive through the program's paths sees it new; a removal
// elsewhere waits for them; one that cannot go in place leaves its old archive, and the
// ones after it theirs, and is reported, never taken for done.
TEST_F(QMZipTest, BatchedRewritesGoInPlaceTogetherAndReadAsNew) {
    WriteFile(dir / "src/a.bin", "alpha");
    WriteFile(dir / "src/b.bin", "beta");
    WriteFile(dir / "loose.bin", "x");
    const std::string one = dir / "one.zip";
    const std::string two = dir / "two.zip";
    // Both archives are made before any batch exists, so their bytes are final and recorded as the
    // baseline.
    zip.AddFile(one, dir / "src/a.bin");
    zip.AddFile(two, dir / "src/a.bin");
    const std::string oneBefore = ReadFile(one);
    const std::string twoBefore = ReadFile(two);
    {
        // While the batch lives, rewrites are held back from their archives' places until Commit.
        TRewriteBatch batch;
        zip.AddFile(one, dir / "src/b.bin");
        zip.AddFile(two, dir / "src/b.bin");
        // The old bytes are still under both names: nothing has gone in place yet.
        EXPECT_EQ(ReadFile(one), oneBefore);
        EXPECT_EQ(ReadFile(two), twoBefore);
        TFileStat st;
        // Fs().Stat, the archiver's listing, unzip's names and file_size are all expected to
        // report the rewritten archive, for example b.bin with the 4 bytes of "beta".
        ASSERT_EQ(Fs().Stat(one, st), 0);
        EXPECT_NE(st.size, static_cast<int64_t>(oneBefore.size()));
        EXPECT_NE(Listing(one).find("b.bin 4 "), std::string::npos);
        EXPECT_EQ(test::UnzipNames(two), "a.bin\nb.bin\n");
        EXPECT_EQ(std::filesystem::file_size(one), static_cast<uintmax_t>(st.size));

        // A second rewrite of an archive that is waiting builds on the waiting version, so two
        // loses a.bin and keeps b.bin.
        zip.DeleteFile(two, "a.bin");
        ASSERT_EQ(Fs().Unlink(dir / "loose.bin"), 0);
        EXPECT_EQ(test::UnzipNames(two), "b.bin\n");
        // Commit returns the failures, so an empty list means every waiting archive went in place.
        EXPECT_TRUE(batch.Commit().empty());
    }
    // The faulty file system wraps the real one and stays installed for the rest of the test.
    // twoNow is read after the first commit, when two holds only b.bin.
    TFaultyFileSystem faulty(Fs());
    TScopedFileSystem scoped(faulty);
    const std::string twoNow = ReadFile(two);
    {
        TRewriteBatch batch;
        zip.DeleteFile(one, "a.bin");
        zip.AddFile(two, dir / "src/a.bin");
        // failAt one past the count so far makes the very next file-changing call fail, which is
        // the first change Flush makes.
        faulty.failAt = faulty.changingCalls + 1;
        batch.Flush();
        // The later rewrites may rely on the earlier one: they do not go in place either,
        // nor does any until the failure is heard of.
        EXPECT_ANY_THROW(zip.DeleteFile(two, "b.bin"));
        std::vector<std::string> names;
        // Both archives are reported in order: one whose change failed, and two, which was not put
        // in place after it.
        for (const TRewriteBatch::TFailure& f : batch.Commit()) names.push_back(f.name);
        EXPECT_EQ(names, (std::vector<std::string>{one, two}));
    }
    // one still holds what the first batch left, so the deletion of a.bin never took effect.
    EXPECT_EQ(test::UnzipNames(one), "a.bin\nb.bin\n");
    EXPECT_EQ(ReadFile(two), twoNow);
    // No work file named with ".qmtmp" is left anywhere in the folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".qmtmp"), std::string::npos) << e.path();
}

// Whichever of its steps fails, a new empty archive is made whole or not at all: never
// an archive that holds the work file under a set's name.
// Only a full disk is called one: any other failure to write carries the system's text.
TEST_F(QMZipTest, AnExtractionThatCannotWriteSaysWhy) {
    WriteFile(dir / "ok.zip", RawZip({{"a.bin", "a"}}));
    MakeDirs(dir / "out");
    // ENOSPC and EDQUOT are both expected as EADiskFull; EIO is expected as a plain ESystemError.
    for (const int err : {EIO, ENOSPC, EDQUOT}) {
        SCOPED_TRACE(err);
        TFaultyFileSystem faulty(Fs());
        // The first file-changing call, the output's creation or write, fails with err.
        faulty.failAt = 1;
        faulty.failErrno = err;
        TScopedFileSystem scope(faulty);
        try {
            zip.ExtractFile(dir / "ok.zip", "a.bin", dir / "out", false);
            ADD_FAILURE() << "nothing raised";
        } catch (const archive::EADiskFull& e) {
            EXPECT_NE(err, EIO) << e.Message();
            // The message is "Disk full: ", the output path, and the system's own text for err.
            EXPECT_EQ(e.Message(), "Disk full: " + (dir / "out/a.bin") + ": " + SysErrorMessage(err));
        } catch (const archive::ESystemError& e) {
            EXPECT_EQ(err, EIO);
            // Without the "Disk full" prefix the message is just the path and the system text, and
            // the archive's name is carried separately.
            EXPECT_EQ(e.Message(), (dir / "out/a.bin") + ": " + SysErrorMessage(EIO));
            EXPECT_EQ(e.ArchiveName, dir / "ok.zip");
        }
        // A failed write leaves no partial output file.
        EXPECT_FALSE(test::FileExists(dir / "out/a.bin"));
    }
}

// Where a system call or an entry that cannot be read is the cause, the message keeps
// its code's own text and adds the file and the reason.
TEST_F(QMZipTest, ZipFailuresNameTheFileAndTheReason) {
    WriteFile(dir / "a.bin", "a");
    WriteFile(dir / "b.bin", "b");
    const std::string one = dir / "one.zip";
    const std::string two = dir / "two.zip";
    int status = -1;
    // The -P option encrypts a.bin, for the "encrypted entry" case.
    test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && zip -q -P secret locked.zip a.bin", &status);
    ASSERT_EQ(status, 0);
    struct Case {
        const char* name;
        std::function<void(TFaultyFileSystem&)> fault;
        std::function<void()> call;
        const char* text;  // the code's own text
        std::string file;
        std::string reason;
    } cases[] = {
        {"unreadable zip", [&](TFaultyFileSystem& f) { f.failOpens = {{one, EACCES}}; },
         [&] { Listing(one); }, "Probably not a zip", one, SysErrorMessage(EACCES)},
        {"full disk", [&](TFaultyFileSystem& f) { f.fullPaths = {dir / ".one.zip"}; },
         [&] { zip.AddFile(one, dir / "b.bin"); }, "Output file write failure", one, SysErrorMessage(ENOSPC)},
        {"no free inodes", [&](TFaultyFileSystem& f) { f.failOpens = {{dir / ".one.zip", ENOSPC}}; },
         [&] { zip.AddFile(one, dir / "b.bin"); }, "Temporary file failure", one, SysErrorMessage(ENOSPC)},
        {"refused after an earlier failure", [](TFaultyFileSystem&) {},
         [&] {
             // By the time call runs, the loop has installed a TFaultyFileSystem as Fs(), so the
             // cast holds.
             TFaultyFileSystem& faulty = static_cast<TFaultyFileSystem&>(Fs());
             TRewriteBatch batch;
             zip.AddFile(one, dir / "b.bin");
             // one's rewrite fails during Flush with EIO. failAt is set back to 0 before two is
             // added, so two's refusal is expected to come from one's earlier failure.
             faulty.failAt = faulty.changingCalls + 1;
             faulty.failErrno = EIO;
             batch.Flush();
             faulty.failAt = 0;
             zip.AddFile(two, dir / "b.bin");
         },
         "Could not create output file", two, "not written, because writing " + one + " failed first"},
        {"encrypted entry", [](TFaultyFileSystem&) {}, [&] { zip.RecompressArchive(dir / "locked.zip"); },
         "Internal logic error", dir / "locked.zip", "a.bin is encrypted"},
    };
    // Every case starts from fresh one.zip and two.zip holding only a.bin, and a new faulty file
    // system per case keeps fault settings from carrying over. The sibling work file for one.zip
    // is .one.zip, which is the path the fault cases aim at.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(one, RawZip({{"a.bin", "a"}}));
        WriteFile(two, RawZip({{"a.bin", "a"}}));
        TFaultyFileSystem faulty(Fs());
        c.fault(faulty);
        TScopedFileSystem scope(faulty);
        try {
            c.call();
            ADD_FAILURE() << "nothing raised";
        } catch (const archive::EArchiveException& e) {
            // rfind at position 0 tests that the message starts with the code's text followed by
            // ": ".
            EXPECT_EQ(e.Message().rfind(std::string(c.text) + ": ", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find(c.file + ": "), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
        }
        // Whatever failed, both archives are expected to be left exactly as they were.
        EXPECT_EQ(test::UnzipNames(one), "a.bin\n");
        EXPECT_EQ(test::UnzipNames(two), "a.bin\n");
    }
    // The work file made where the archive's own name leaves no room names its machine
    // and process as the others do, so the sweeps that clear leftovers know it.
    const std::string longName = dir / (std::string(250, 'x') + ".zip");
    std::string temp;
    ASSERT_EQ(CreateSiblingTemp(longName, temp), 0);
    EXPECT_TRUE(IsSiblingTemp(temp.substr(temp.rfind('/') + 1))) << temp;
    // While this process lives, its own work file must not be taken for a leftover.
    EXPECT_FALSE(SiblingTempLeftOver(temp)) << temp;
    ::unlink(temp.c_str());
}

TEST_F(QMZipTest, AFailedEmptyArchiveLeavesNothingBehind) {
    bool reached = true;
    // Fails the 1st, 2nd, 3rd and later changing call in turn until failAt goes past the number of
    // calls the operation makes. For example, with 4 calls, failAt 5 sees changingCalls == 4,
    // reached turns false and the loop stops.
    for (int failAt = 1; reached && failAt < 20; ++failAt) {
        SCOPED_TRACE("failing changing call " + std::to_string(failAt));
        // Each round uses a new archive name, so a file left by an earlier round cannot hide or
        // fake a result.
        const std::string archive = dir / ("made" + std::to_string(failAt) + ".zip");
        TFaultyFileSystem faulty(Fs());
        faulty.failAt = failAt;
        TScopedFileSystem scope(faulty);
        try {
            zip.CreateEmptyArchive(archive);
            EXPECT_EQ(ReadFile(archive), kEmptyArchive);
        } catch (const Exception&) {
            EXPECT_FALSE(test::FileExists(archive)) << "a half-made archive is left";
        }
        reached = faulty.changingCalls >= failAt;
    }
    // The loop must end by running out of calls to fail, not by reaching the cap of 19.
    EXPECT_FALSE(reached);
}

TEST_F(QMZipTest, ExtractAllAndAddDirectoryRoundTrip) {
    WriteFile(dir / "game/a.bin", "a");
    WriteFile(dir / "game/.dot", "d");
    WriteFile(dir / "game/sub/b.bin", "b");
    // AddDirectory must leave the process's current directory as it found it.
    const auto cwd = std::filesystem::current_path();
    zip.CompressionLevel = 6;
    zip.AddDirectory(dir / "game/", dir / "game.zip");
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    // Names are relative to the given folder; dot files are included and sub/ gets a folder entry.
    EXPECT_EQ(test::UnzipNames(dir / "game.zip"), ".dot\na.bin\nsub/\nsub/b.bin\n");
    zip.ExtractAll(dir / "game.zip", dir / "again/");
    EXPECT_EQ(test::Tree(dir / "again"), test::Tree(dir / "game"));

    // Unsafe names are refused and nothing lands outside the folder.
    WriteFile(dir / "evil.zip", RawZip({{"../out.bin", "x"}, {"in.bin", "y"}}));
    // The entry climbing out with "../" raises EPK_ERR, yet the safe entry in.bin is still
    // extracted.
    EXPECT_THROW(zip.ExtractAll(dir / "evil.zip", dir / "evil"), archive::EPK_ERR);
    EXPECT_FALSE(test::FileExists(dir / "out.bin"));
    EXPECT_EQ(ReadFile(dir / "evil/in.bin"), "y");
}

TEST_F(QMZipTest, TestReportsDamageThroughOnError) {
    std::string bytes = RawZip({{"good.bin", "good"}, {"sub/bad.bin", "damaged"}, {"bad2.bin", "again"}});
    // Flipping one bit in the first stored byte of each of two entries makes their CRC checks fail
    // while every header stays readable.
    bytes[bytes.find("damaged")] ^= 1;
    bytes[bytes.find("again")] ^= 1;
    WriteFile(dir / "bad.zip", bytes);
    WriteFile(dir / "text.zip", "plain text");
    WriteFile(dir / "good.zip", RawZip({{"a.bin", "a"}}));

    std::vector<std::string> errors, messages;
    zip.OnError = [&](const std::string& a, const std::string& f, const std::string& m) {
        // Records the archive's base name, the entry and whether any message text came, so the
        // checks do not depend on the exact wording.
        errors.push_back(a.substr(a.rfind('/') + 1) + "|" + f + "|" + (m.empty() ? "" : "text"));
    };
    zip.OnMessage = [&](const std::string& m) { messages.push_back(m); };
    zip.TestArchive(dir / "good.zip");
    EXPECT_TRUE(errors.empty());
    zip.TestArchive(dir / "bad.zip");
    EXPECT_EQ(errors, (std::vector<std::string>{"bad.zip|sub/bad.bin|text", "bad.zip|bad2.bin|text"}));
    // The entry test mode is off again once TestArchive returns.
    EXPECT_FALSE(zip.EntryTestMode);
    // Cancel is heard between the entries: a poll that raises ends the test there.
    int polls = 0;
    // The second poll throws, and no error was reported before it, so the cancel ends the test
    // before the first damaged entry is reported.
    zip.OnPoll = [&] {
        if (++polls == 2) throw std::runtime_error("cancelled");
    };
    errors.clear();
    EXPECT_THROW(zip.TestArchive(dir / "bad.zip"), std::runtime_error);
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(errors.empty());
    zip.OnPoll = nullptr;
    zip.TestArchive(dir / "text.zip");
    // A file that is not a zip is reported once, with an empty entry name.
    EXPECT_EQ(errors, (std::vector<std::string>{"text.zip||text"}));

    messages.clear();
    EXPECT_THROW(zip.TestArchive(dir / "none.zip"), archive::EFileNotFound);
    // A missing archive produces these two messages, in this order, before EFileNotFound.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "File " + dir / "none.zip");
    EXPECT_EQ(messages[1], "File not found");

    // Without a handler damage raises nothing.
    zip.OnError = nullptr;
    zip.OnMessage = nullptr;
    EXPECT_NO_THROW(zip.TestArchive(dir / "bad.zip"));
    EXPECT_NO_THROW(zip.TestArchive(dir / "text.zip"));
}

TEST_F(QMZipTest, EventsRunOnTheCallingThread) {
    std::string bytes = RawZip({{"bad.bin", "damaged"}});
    bytes[bytes.find("damaged")] ^= 1;
    WriteFile(dir / "bad.zip", bytes);
    const auto caller = std::this_thread::get_id();
    int calls = 0;
    // Both handlers must run on the test's own thread even when the work runs on the worker.
    zip.OnError = [&](const std::string&, const std::string&, const std::string&) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++calls;
    };
    zip.OnMessage = [&](const std::string&) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++calls;
    };
    zip.TestArchive(dir / "bad.zip");
    // At least the error for bad.bin and some messages arrive, three calls or more.
    EXPECT_GE(calls, 3);

    // A handler that throws: the failure reaches the caller once the worker is done.
    zip.OnMessage = [](const std::string& m) {
        // The handler throws on the message containing "testing", and the exception must come out
        // of TestArchive.
        if (m.find("testing") != std::string::npos) throw std::runtime_error("handler");
    };
    EXPECT_THROW(zip.TestArchive(dir / "bad.zip"), std::runtime_error);
}

TEST_F(QMZipTest, DamagedArchivesRaiseThePartsMessages) {
    const std::string good = RawZip({{"a.bin", "alpha"}});
    std::string crc = good;
    // The stored CRC, in the local and the central header alike.
    crc[14] ^= 0x10;
    crc[crc.find("PK\x01\x02") + 16] ^= 0x10;
    struct Case {
        const char* name;
        std::string bytes;
        const char* listMessage;     // nullptr: lists
        const char* extractMessage;  // nullptr: extracts
    } cases[] = {
        {"flipped CRC byte", crc, nullptr, "Errors in zipfile"},
        {"cut end record", good.substr(0, good.size() - 5), "Probably not a zip", "Probably not a zip"},
        {"not a zip", "just some text, long enough to look at", "Probably not a zip", "Probably not a zip"},
        {"0 bytes", "", "Probably not a zip", "Probably not a zip"},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "d.zip", c.bytes);
        // Returns the archive exception's message, or "(none)" when the call succeeded.
        auto message = [](auto&& call) -> std::string {
            try {
                call();
            } catch (const archive::EArchiveException& e) {
                return e.Message();
            }
            return "(none)";
        };
        TArchiveItems items;
        EXPECT_EQ(message([&] { zip.GetFileList(dir / "d.zip", items); }),
                  c.listMessage ? c.listMessage : "(none)") << c.name;
        EXPECT_EQ(message([&] { zip.ExtractFile(dir / "d.zip", "a.bin", dir / "out", false); }),
                  c.extractMessage ? c.extractMessage : "(none)") << c.name;
        // None of the failures may leave a partial a.bin behind.
        EXPECT_FALSE(test::FileExists(dir / "out/a.bin")) << c.name;
    }

    // Deflated data that inflates past the size both headers declare: libzip reads on
    // without complaint, so the listing's size would be a lie that every size check
    // trusts. The extraction fails, naming why, and writes nothing.
    WriteFile(dir / "src/a.bin", std::string(100000, 'a'));
    // -X leaves out extra fields, so the header offsets used below hold. 100000 'a' bytes deflate
    // to very little.
    ASSERT_EQ(test::RunIn(dir / "src", "zip -q -X -9 ../deflated.zip a.bin"), 0);
    std::string lying = ReadFile(dir / "deflated.zip");
    const std::string five("\x05\0\0\0", 4);
    // Offset 22 of the local header and offset 24 past the central header's signature hold the
    // uncompressed size; both are set to 5, little-endian.
    lying.replace(22, 4, five);
    lying.replace(lying.find("PK\x01\x02") + 24, 4, five);
    WriteFile(dir / "d.zip", lying);
    // The listing trusts the headers and reports 5 bytes.
    EXPECT_EQ(Listing(dir / "d.zip").substr(0, 8), "a.bin 5 ");
    try {
        zip.ExtractFile(dir / "d.zip", "a.bin", dir / "out", false);
        ADD_FAILURE() << "extracted";
    } catch (const archive::EArchiveException& e) {
        EXPECT_EQ(e.Message(), "Errors in zipfile: " + (dir / "d.zip") +
                                   ": entry a.bin unpacks to more than the 5 bytes its headers declare");
    }
    EXPECT_FALSE(test::FileExists(dir / "out/a.bin"));
}

TEST_F(QMZipTest, RewrittenArchivesKeepTheirModeAndCallbacksFindTheirObject) {
    WriteFile(dir / "a.bin", "a");
    WriteFile(dir / "m.zip", RawZip({{"old.bin", "o"}}));
    ::chmod((dir / "m.zip").c_str(), 0640);
    { TQMZip other; }  // another archiver came and went
    std::vector<std::string> messages;
    zip.OnMessage = [&](const std::string& m) { messages.push_back(m); };
    zip.AddFile(dir / "m.zip", dir / "a.bin");
    // Exactly one message, naming the added file.
    EXPECT_EQ(messages, (std::vector<std::string>{"adding: a.bin"}));
    struct stat st;
    ASSERT_EQ(::stat((dir / "m.zip").c_str(), &st), 0);
    // The rewritten archive keeps the 0640 mode that was set before the rewrite.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A failure on the worker is the caller's failure, never a silent success.
class TFailingZip : public TQMZip {
protected:
    // Throws on the worker for the first entry processed.
    void EntryProcessed(const std::string&, uint64_t) override { throw std::runtime_error("worker failed"); }
};

TEST(QMZipThreads, AFailureOnTheWorkerReachesTheCaller) {
    TTempDir dir;
    WriteFile(dir / "a.zip", RawZip({{"a.bin", "a"}}));
    TFailingZip zip;
    EXPECT_THROW(zip.ExtractFile(dir / "a.zip", "a.bin", dir / "out", false), std::runtime_error);
    // The archiver is free again afterwards.
    TArchiveItems items;
    // After the failure, the archiver takes the next operation instead of refusing it as busy.
    EXPECT_NO_THROW(zip.GetFileList(dir / "a.zip", items));
}

// Blocks the worker inside a long extraction until the caller's event loop has run.
class TSlowZip : public TQMZip {
public:
    // Set by the caller's event loop and read by the worker, hence atomic.
    std::atomic<bool> released{false};
    std::atomic<bool> timedOut{false};

protected:
    // Holds the worker in 1 ms sleeps until the caller releases it, or for 10 s at most, and
    // records a timeout when the release never comes.
    void EntryProcessed(const std::string&, uint64_t) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!released) timedOut = true;
    }
};

class TQtHooks : public TScriptedUiHooks {
public:
    void ProcessMessages() override {
        TScriptedUiHooks::ProcessMessages();
        // Also runs Qt's pending events, so a QTimer can fire while the archiver waits.
        QCoreApplication::processEvents();
    }
};

// Long writes run on the worker; reads (listing, one entry, a test) run on the calling
// thread.
TEST(QMZipThreads, WindowMessagesAreProcessedWhileAnExtractionRuns) {
    test::EnsureQtApp();
    TTempDir dir;
    WriteFile(dir / "big.zip", RawZip({{"big.bin", std::string(1 << 20, 'x')}}));
    TQtHooks hooks;
    TScopedUiHooks scope(hooks);
    TSlowZip zip;
    bool firedDuringCall = false;
    bool inCall = true;
    // A zero-delay timer only fires when events are processed, and inCall stays true until
    // ExtractAll returns. A firing therefore proves events ran during the extraction.
    QTimer::singleShot(0, [&] {
        firedDuringCall = inCall;
        zip.released = true;
    });
    zip.ExtractAll(dir / "big.zip", dir / "out");
    inCall = false;
    EXPECT_TRUE(firedDuringCall);
    EXPECT_FALSE(zip.timedOut);
    EXPECT_GT(hooks.processMessagesCalls, 0);
    // The whole entry, 1 << 20 = 1048576 bytes, is still written after the wait.
    EXPECT_EQ(ReadFile(dir / "out/big.bin").size(), 1u << 20);
}

TEST(QMZipThreads, AnotherOperationWhileOneWaitsIsRefused) {
    TTempDir dir;
    WriteFile(dir / "a.zip", RawZip({{"a.bin", std::string(1000, 'a')}}));
    TScriptedUiHooks hooks;
    TScopedUiHooks scope(hooks);
    TSlowZip zip;
    bool refused = false;
    // While the extraction waits, the message hook tries a listing on the same archiver, which
    // must be refused with EError, and then releases the worker. Once released, later hook calls
    // do nothing.
    hooks.onProcessMessages = [&] {
        if (zip.released) return;
        TArchiveItems items;
        try {
            zip.GetFileList(dir / "a.zip", items);
        } catch (const archive::EError&) {
            refused = true;
        }
        zip.released = true;
    };
    zip.ExtractAll(dir / "a.zip", dir / "out");
    EXPECT_TRUE(refused);
    // The refused call does not disturb the extraction, which still writes all 1000 bytes.
    EXPECT_EQ(ReadFile(dir / "out/a.bin"), std::string(1000, 'a'));
}

}  // namespace
}  // namespace qm
