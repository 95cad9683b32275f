/*
 * Tests how the configuration opens a datafile: a plain file, an entry of a zip archive, or a
 * ClrMamePro file converted through datutil. In every case the tests expect the open to work on a
 * copy in the private temporary folder and leave the user's file unchanged in bytes and
 * modification time. Helpers build datafiles of the program's own format from a header text plus
 * one game line, and snapshot files to compare them afterwards. The fixture wires an archive
 * manager, a rom database and scripted UI hooks into the configuration. ClrMameTest adds
 * environment variables that steer a fake datutil executable.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/DiskInfo.h"
#include "archive/archivemanager.h"
#include "catalogue/DataFile.h"
#include "catalogue/DatUtil.h"
#include "catalogue/RomsBd.h"
#include "catalogue/config.h"
#include "platform/FileSystem.h"
#include "platform/UiHooks.h"
#include "ProfileTestSupport.h"

using namespace qm;
using namespace qm::test;

namespace {

// Field separator of a game line; GameLine puts one before the first field and after every field,
// the last included.
const char kSep = '\xAC';

std::string GameLine(const std::string& game) {
    // The game name fills the first four fields and names the rom in the fifth, followed by two
    // fixed fields and two empty ones. For "pacman" this gives sep pacman sep pacman sep pacman
    // sep pacman sep pacman.rom sep 12345678 sep 1024 sep sep sep.
    return std::string(1, kSep) + game + kSep + game + kSep + game + kSep + game + kSep + game + ".rom" + kSep +
           "12345678" + kSep + "1024" + kSep + kSep + kSep;
}

// A datafile of our own format with the header given; lines end with CR LF.
std::string Datafile(const std::string& header, const std::string& game = "pacman") {
    std::string text;
    size_t start = 0;
    // Each '\n'-ended header line is rewritten with CR LF. Text after the last '\n' is dropped, so
    // every header line must end with '\n': "[DAT]\nx" yields only "[DAT]\r\n".
    for (;;) {
        const size_t end = header.find('\n', start);
        if (end == std::string::npos) break;
        text += header.substr(start, end - start) + "\r\n";
        start = end + 1;
    }
    // The trailing "comment=not a comment" line sits among the games so the tests can check that
    // it never becomes the datafile's comment.
    return text + "[GAMES]\r\n" + GameLine(game) + "\r\n" + "comment=not a comment\r\n";
}

// All three header sections. The Comment value runs on over two keyless lines, which the reader is
// expected to join into a three-line comment ending at "[DAT]".
const std::string kHeader =
    "[CREDITS]\nAuthor=Someone\nEmail=a@b.example\nHomePage=http://home.example\nUrl=http://url.example\n"
    "Version=0.104\nDate=2006-01-01\nComment=first line\nsecond line\nthird line\n"
    "[DAT]\nversion=2.00\nplugin=arcade\nsplit=0\nmerge=1\n"
    "[EMULATOR]\nrefname=Mame\nversion=0.104u5\n";

// The defaulted == compares both the content and the modification time, so a rewrite with the same
// bytes still counts as a change.
struct TFileSnapshot {
    std::string bytes;
    int64_t mtime = 0;
    bool operator==(const TFileSnapshot&) const = default;
};

TFileSnapshot Snapshot(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The modification time is folded into nanoseconds: 2 s plus 5 ns gives 2000000005.
    return {ReadFile(path), static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

class OpenDataFileTest : public ProfileTest {
protected:
    // The manager extracts into the private temporary path, and the configuration uses this
    // fixture's manager and rom database, so tests can read romsBd_.CheckSize directly.
    OpenDataFileTest() : hooksScope_(hooks_) {
        manager_.SetTempDir(Cfg().GetPrivateTempPath());
        Cfg().ArchiveManager = &manager_;
        Cfg().RomsBd = &romsBd_;
    }
    std::string Private() { return Cfg().GetPrivateTempPath(); }
    TDataFile& Dat() { return *Cfg().DataFile; }
    void Open(const std::string& file, const std::string& entry = "") {
        // Each open starts from an emptied rom path list of the current emulator. An empty entry
        // means a plain file; otherwise it names the member inside an archive.
        Cfg().Emulator->RomPaths().Clear();
        Cfg().OpenDataFile(file, entry);
    }
    // A zip archive made by Info-ZIP holding the files given, named relative to folder.
    std::string Zip(const std::string& folder, const std::string& names) {
        // The archive is always data_/dats.zip. The names are passed unquoted, so several
        // space-separated paths can be given, and they are stored relative to folder. A nonzero
        // exit marks the test failed but lets it go on.
        const std::string archive = data_.Path() + "dats.zip";
        int code = -1;
        RunCommand("cd " + ShellQuote(folder) + " && zip -q -X " + ShellQuote(archive) + " " + names, &code);
        EXPECT_EQ(code, 0);
        return archive;
    }
    template <class E>
    std::string Failure(const std::string& file, const std::string& entry = "") {
        // Only an exception of type E is caught and its message returned; other exceptions
        // propagate. When nothing is thrown the result is "(no error)", so a comparison fails and
        // shows that text.
        try {
            Open(file, entry);
        } catch (const E& e) {
            return e.Message();
        }
        return "(no error)";
    }

    // hooks_ must stay declared before hooksScope_: members are built in declaration order, and
    // the constructor hands hooks_ to the scope.
    TScriptedUiHooks hooks_;
    TScopedUiHooks hooksScope_;
    TArchiveManager manager_;
    TRomsBd romsBd_;
};

}  // namespace

TEST_F(OpenDataFileTest, APlainDatafile) {
    const std::string source = data_.Path() + "Dat/Mame.DAT";
    WriteFile(source, Datafile(kHeader));
    const TFileSnapshot before = Snapshot(source);
    // Both values are set to what the open must reset: the sublist name is cleared, and CheckSize
    // becomes true for the arcade plugin.
    Cfg().SubListFileName = "old.lst";
    romsBd_.CheckSize = false;
    Open(source);

    EXPECT_TRUE(Cfg().DataFileOpen);
    // The working copy takes the source's base name inside the private folder.
    EXPECT_EQ(Dat().FileName, Private() + "Mame.DAT");
    EXPECT_EQ(ReadFile(Dat().FileName), before.bytes);
    EXPECT_EQ(Dat().SourceName, source);  // its letter case kept
    EXPECT_EQ(Dat().GetName(), "Mame");
    EXPECT_EQ(Cfg().SubListFileName, "");
    EXPECT_EQ(Dat().Author, "Someone");
    EXPECT_EQ(Dat().Email, "a@b.example");
    EXPECT_EQ(Dat().HomePage, "http://home.example");
    EXPECT_EQ(Dat().Url, "http://url.example");
    EXPECT_EQ(Dat().CreditsVersion, "0.104");
    EXPECT_EQ(Dat().Date, "2006-01-01");
    EXPECT_EQ(Dat().Version, "2.00");
    // A plugin named without an extension gains ".dll".
    EXPECT_EQ(Dat().PlugIn, "arcade.dll");
    EXPECT_TRUE(romsBd_.CheckSize);
    EXPECT_FALSE(Dat().Split);
    EXPECT_TRUE(Dat().Merge);
    EXPECT_EQ(Dat().RefName, "Mame");
    EXPECT_EQ(Dat().EmuVersion, "0.104u5");
    EXPECT_EQ(Dat().Comment, (std::vector<std::string>{"first line", "second line", "third line"}));
    EXPECT_EQ(Cfg().EmulatorSection, "Mame");
    EXPECT_EQ(Cfg().GetLastDataFile(), source);
    EXPECT_EQ(Cfg().GetLastZippedDataFile(), "");
    EXPECT_TRUE(hooks_.shown.empty());

    // The profile: the datafile's split and merge are the defaults of a new emulator.
    EXPECT_TRUE(Has(Ini(),
                    "[Mame]\nExe=\nRunParam=\nSplit=0\nMerge=1\nSetsCase=4\nRomsCase=4\nFixExtension=1\n"
                    "DoRenameFiles=1\nDoRenameRoms=1\nDoRemoveFiles=0\nDoRemoveRoms=1\nDoFindRoms=1\n"
                    "DoCreateDummy=0\nDoReZip=0\n"))
        << Ini();
    EXPECT_FALSE(Cfg().Emulator->Split());
    EXPECT_TRUE(Cfg().Emulator->Merge());

    // Opening again, closing, and the end of the program never touch the user's file.
    const std::string copy = Dat().FileName;
    // A close clears RefName but keeps PlugIn. After Restart the working copy is gone, and the
    // snapshot shows the source was neither rewritten nor touched.
    Open(source);
    Cfg().CloseDataFile();
    EXPECT_FALSE(Cfg().DataFileOpen);
    EXPECT_EQ(Dat().PlugIn, "arcade.dll");  // kept by a close
    EXPECT_EQ(Dat().RefName, "");
    Open(source);
    Restart();
    EXPECT_FALSE(FileExists(copy));
    EXPECT_TRUE(Snapshot(source) == before);
}

TEST_F(OpenDataFileTest, ADatafileInTheUsersTemporaryFolderIsNeverItsOwnCopy) {
    // tmp_ is the user's temporary folder; the copy must still be a different file from the
    // source.
    const std::string source = tmp_.Path() + "mame.dat";
    WriteFile(source, Datafile(kHeader));
    const TFileSnapshot before = Snapshot(source);
    Open(source);
    EXPECT_NE(Dat().FileName, source);
    Open(source);
    // Opening the working copy itself neither deletes nor overwrites it.
    const std::string copy = Dat().FileName;
    Open(copy);
    EXPECT_TRUE(FileExists(copy));
    EXPECT_EQ(Dat().RefName, "Mame");
    // Restart must not remove or alter the source even after its working copy was itself opened.
    Restart();
    EXPECT_TRUE(Snapshot(source) == before);
}

TEST_F(OpenDataFileTest, ZippedDatafiles) {
    WriteFile(data_.Path() + "src/sub/dir/Mame.dat", Datafile(kHeader));
    WriteFile(data_.Path() + "src/snes.dat", Datafile("[DAT]\nplugin=snes.dll\n[EMULATOR]\nrefname=snes\n"));
    // Entries keep their folder paths relative to src, so one entry is "sub/dir/Mame.dat".
    const std::string archive = Zip(data_.Path() + "src", "sub/dir/Mame.dat snes.dat");
    const TFileSnapshot before = Snapshot(archive);

    Open(archive, "sub/dir/Mame.dat");
    // The entry's folder path is recreated under the private folder.
    EXPECT_EQ(Dat().FileName, Private() + "sub/dir/Mame.dat");
    EXPECT_EQ(ReadFile(Dat().FileName), Datafile(kHeader));
    EXPECT_EQ(Dat().SourceName, archive);
    EXPECT_EQ(Dat().GetName(), "Mame");
    EXPECT_EQ(Dat().RefName, "Mame");
    EXPECT_EQ(Cfg().GetLastDataFile(), archive);
    EXPECT_EQ(Cfg().GetLastZippedDataFile(), "sub/dir/Mame.dat");

    // A name with the other separator is the same entry.
    Open(archive, "sub\\dir\\Mame.dat");
    EXPECT_EQ(Dat().FileName, Private() + "sub/dir/Mame.dat");

    // Switching entries deletes the previous copy, and the snes.dll plugin turns CheckSize off.
    Open(archive, "snes.dat");
    EXPECT_EQ(Dat().PlugIn, "snes.dll");
    EXPECT_FALSE(romsBd_.CheckSize);
    EXPECT_FALSE(FileExists(Private() + "sub/dir/Mame.dat"));  // the previous copy went

    // Without an entry: refused, and the previous copy is already gone.
    const std::string previous = Dat().FileName;
    // An empty entry raises EDataFileNotFound with this message, after the previous copy has
    // already been removed.
    EXPECT_EQ(Failure<EDataFileNotFound>(archive), "Datafile not specified.");
    EXPECT_FALSE(FileExists(previous));

    // An entry the archive does not hold is an error, whatever copy was there before.
    WriteFile(Private() + "missing.dat", Datafile(kHeader));
    // A file already at the missing entry's copy path is removed as well.
    EXPECT_THROW(Open(archive, "missing.dat"), Exception);
    EXPECT_FALSE(FileExists(Private() + "missing.dat"));

    // The settings find an archive without the main window's manager too.
    Cfg().ArchiveManager = nullptr;
    // With no manager set, the open still reads the archive.
    Open(archive, "snes.dat");
    EXPECT_EQ(Dat().RefName, "snes");
    Restart();
    EXPECT_TRUE(Snapshot(archive) == before);
}

TEST_F(OpenDataFileTest, AnEntryThatWouldLandOutsideIsRefused) {
    const std::string archive = data_.Path() + "evil.zip";
    int code = -1;
    // Python's zipfile writes entry names that would resolve above or outside the extraction
    // folder: a parent reference, an absolute path and a nested parent reference.
    RunCommand("python3 -c " +
                   ShellQuote("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                              "z.writestr('../evil.dat','[EMULATOR]\\nrefname=x\\n')\n"
                              "z.writestr('/abs.dat','x')\nz.writestr('sub/../../up.dat','x')\nz.close()") +
                   " " + ShellQuote(archive),
               &code);
    ASSERT_EQ(code, 0);
    // Two more names the archive lacks are tried: a drive-letter path and a folder name. Every
    // name, stored in the archive or not, must raise EBadDataFile with a message naming that
    // entry.
    for (const char* entry : {"../evil.dat", "/abs.dat", "sub/../../up.dat", "C:\\evil.dat", "sub/"}) {
        const std::string message = Failure<EBadDataFile>(archive, entry);
        EXPECT_TRUE(Has(message, entry)) << message;
    }
    EXPECT_FALSE(FileExists(tmp_.Path() + "evil.dat"));
    EXPECT_FALSE(FileExists(tmp_.Path() + "up.dat"));
    // No refused entry may leave a datafile open.
    EXPECT_FALSE(Cfg().DataFileOpen);
}

TEST_F(OpenDataFileTest, AMissingFile) {
    // Preset state that a failed open must clear: SourceName and SubListFileName both end empty.
    Dat().SourceName = "/before.dat";
    Cfg().SubListFileName = "a.lst";
    EXPECT_EQ(Failure<EDataFileNotFound>(data_.Path() + "none.dat"), "File Not Found.");
    EXPECT_EQ(Dat().SourceName, "");
    EXPECT_EQ(Cfg().SubListFileName, "");
    // A folder path is reported as a missing file too.
    EXPECT_EQ(Failure<EDataFileNotFound>(data_.Path()), "File Not Found.");  // a folder
    // A failed open records no last datafile in the profile.
    EXPECT_FALSE(Has(Ini(), "LastDataFile"));
}

TEST_F(OpenDataFileTest, PlugInNames) {
    const struct {
        const char* lines;
        const char* plugIn;
        bool checkSize;
    } cases[] = {
        {"plugin=arcade\n", "arcade.dll", true},
        {"plugin=ARCADE.DLL\n", "ARCADE.DLL", true},
        {"plugin=snes.dll\n", "snes.dll", false},
        {"plugin=nes\n", "nes.dll", false},
        {"", "arcade.dll", true},
        {"plugin=\n", "arcade.dll", true},
    };
    const std::string source = data_.Path() + "p.dat";
    for (const auto& c : cases) {
        WriteFile(source, Datafile(std::string("[DAT]\nversion=2.00\n") + c.lines + "[EMULATOR]\nrefname=p\n"));
        // CheckSize is preset to the opposite of the expected value, so each case proves that the
        // open sets it.
        romsBd_.CheckSize = !c.checkSize;
        Open(source);
        EXPECT_EQ(Dat().PlugIn, c.plugIn) << c.lines;
        EXPECT_EQ(romsBd_.CheckSize, c.checkSize) << c.lines;
    }
    EXPECT_TRUE(hooks_.shown.empty());
}

TEST_F(OpenDataFileTest, AnOldFormatDatafileIsRefusedButRemembered) {
    const std::string source = data_.Path() + "old snes.dat";
    WriteFile(source, Datafile("[DAT]\nversion=1.00\n[EMULATOR]\nrefname=snes\ncrcformat=SNES\n"));
    // A version 1.00 header with a SNES crc format is aborted after exactly one OK-only warning.
    // The path is already recorded as the last datafile, but no emulator section is written.
    EXPECT_EQ(Failure<EAbortOperation>(source), "Operation aborted.");
    ASSERT_EQ(hooks_.shown.size(), 1u);
    EXPECT_EQ(hooks_.shown[0].text,
              "Old snes and nes datafiles are no more compatible with this \r\nversion of Quarmelle.\r\n"
              "Please use new datafiles.");
    EXPECT_EQ(hooks_.shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_EQ(hooks_.shown[0].buttons, static_cast<unsigned>(mbOK));
    EXPECT_FALSE(Cfg().DataFileOpen);
    EXPECT_EQ(Cfg().GetLastDataFile(), source);  // reopened at the next start all the same
    EXPECT_FALSE(Has(Ini(), "[snes]"));
}

TEST_F(OpenDataFileTest, TheEmulatorSection) {
    const std::string source = data_.Path() + "Odd.dat";
    WriteFile(source, Datafile("[DAT]\nversion=2.00\n[EMULATOR]\nrefname=\n"));
    // An empty refname becomes "no name". The warning names the datafile by its base name without
    // the extension.
    Open(source);
    EXPECT_EQ(Dat().RefName, "no name");
    EXPECT_EQ(Cfg().EmulatorSection, "no name");
    ASSERT_EQ(hooks_.shown.size(), 1u);
    EXPECT_EQ(hooks_.shown[0].text,
              "Field 'refname' is empty in the datafile Odd.\r\nIt is recommended to set a correct value in this "
              "field.");
    EXPECT_EQ(hooks_.shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(Cfg().DataFileOpen);
    // With no split or merge keys, Split defaults to true and Merge to false.
    EXPECT_TRUE(Dat().Split);   // the defaults of a header that says nothing
    EXPECT_FALSE(Dat().Merge);

    // In the section name each "[" becomes "{{" and each "]" becomes "}}", so "Mame [beta] ]x["
    // gives "Mame {{beta}} }}x{{".
    WriteFile(source, Datafile("[EMULATOR]\nrefname=Mame [beta] ]x[\n"));
    Open(source);
    EXPECT_EQ(Cfg().EmulatorSection, "Mame {{beta}} }}x{{");
    EXPECT_TRUE(Has(Ini(), "[Mame {{beta}} }}x{{]\nExe=\n"));
}

TEST_F(OpenDataFileTest, TheProfileAndItsRomPathsComeBack) {
    // A fake volume list with one mounted usb disk, installed for the whole test through
    // volumeScope.
    TStaticVolumeProvider volumes;
    TVolumeFacts usb;
    usb.root = "/media/usb";
    usb.source = "/dev/sdb1";
    usb.fsType = "vfat";
    usb.uuid = "28E6-ADE1";
    usb.label = "ROMS";
    volumes.volumes = {usb};
    TScopedVolumeProvider volumeScope(volumes);

    const std::string source = data_.Path() + "mame.dat";
    WriteFile(source, Datafile(kHeader));
    Open(source);
    TEmulator& emu = *Cfg().Emulator;
    emu.SetExe("/opt/mame/mame");
    emu.SetRunParam("%1");
    emu.SetRomsCase(coLowercase);
    emu.SetDoReZip(true);
    // A path given without a trailing slash is stored with one. Paths on the usb disk take its
    // label and uuid, stored lowercased.
    ASSERT_NE(emu.RomPaths().AddPath("/media/usb/roms", "", ""), nullptr);
    ASSERT_NE(emu.RomPaths().AddPath("/media/usb/bios/", "", ""), nullptr);
    // A path on a volume not in the list keeps the volume name and serial given here.
    ASSERT_NE(emu.RomPaths().AddPath("/media/dvd/roms/", "mame disc 2", "0badf00d"), nullptr);
    emu.RomPaths().SaveToIni();

    // At the next start the disc and the usb disk are gone.
    volumes.volumes.clear();
    Restart();
    // The manager is set again after Restart, as the fixture's constructor did.
    Cfg().ArchiveManager = &manager_;
    Open(source);
    const TEmulator& again = *Cfg().Emulator;
    EXPECT_EQ(again.Exe(), "/opt/mame/mame");
    EXPECT_EQ(again.RunParam(), "%1");
    EXPECT_EQ(again.RomsCase(), coLowercase);
    // SetsCase was never changed, so it comes back as coDontCare.
    EXPECT_EQ(again.SetsCase(), coDontCare);
    EXPECT_TRUE(again.DoReZip());
    EXPECT_FALSE(again.Split());  // written from the datafile's header at the first open
    ASSERT_EQ(again.RomPaths().Count(), 3u);
    const TRomPath& a = again.RomPaths().Items(0);
    EXPECT_EQ(a.Path, "/media/usb/roms/");
    EXPECT_EQ(a.VolumeName, "roms");
    EXPECT_EQ(a.Serial, "28e6-ade1");
    EXPECT_EQ(again.RomPaths().Items(1).Path, "/media/usb/bios/");
    const TRomPath& c = again.RomPaths().Items(2);
    EXPECT_EQ(c.VolumeName, "mame disc 2");
    EXPECT_EQ(c.Serial, "0badf00d");
    EXPECT_TRUE(hooks_.shown.empty());
}

TEST_F(OpenDataFileTest, Comments) {
    const struct {
        const char* name;
        std::string header;
        std::vector<std::string> comment;
    } cases[] = {
        {"key alone", "[CREDITS]\nAuthor=x\ncomment=\nline one\n  line two\n[DAT]\nversion=2.00\n",
         {"line one", "  line two"}},
        {"any case", "[CREDITS]\nCOMMENT=Hello Comment=again\nnext\n[dat]\n", {"Hello Comment=again", "next"}},
        {"every line loses its first key", "[CREDITS]\nComment=a\nb comment=c\n[DAT]\n", {"a", "b c"}},
        // Without a "[dat]" line the run goes on to the games, never into them.
        {"ends at the games", "[CREDITS]\nComment=a\nb\n", {"a", "b", "[EMULATOR]", "refname=c"}},
        // A game line that holds "comment=" is never taken for the comment.
        {"none", "[CREDITS]\nAuthor=x\n[DAT]\nversion=2.00\n", {}},
    };
    // Every case appends an [EMULATOR] section. In "ends at the games" no [DAT] line stops the
    // run, so those lines become comment lines up to [GAMES].
    const std::string source = data_.Path() + "c.dat";
    for (const auto& c : cases) {
        WriteFile(source, Datafile(c.header + "[EMULATOR]\nrefname=c\n"));
        Open(source);
        EXPECT_EQ(Dat().Comment, c.comment) << c.name;
    }
}

TEST_F(OpenDataFileTest, ADatafileOfOurOwnWriter) {
    TDatafile writer;
    writer.Author = "me";
    writer.Web = "http://web.example";
    writer.Comment = "made here\nsecond";
    writer.Refname = "mame";
    writer.EmuVersion = "0.99";
    writer.GameItems.Add("", "", "pacman", "Pac-Man", "pacman.6e", "c1e6ab10", 4096, "", "");
    const std::string source = data_.Path() + "written.dat";
    // A file saved by the program's own TDatafile writer is read back through the normal open. Its
    // two-line comment comes back as two entries.
    writer.SaveToFile(source);
    Open(source);
    EXPECT_EQ(Dat().Author, "me");
    EXPECT_EQ(Dat().HomePage, "");  // the writer names its address Web
    EXPECT_EQ(Dat().Url, "");
    EXPECT_EQ(Dat().Comment, (std::vector<std::string>{"made here", "second"}));
    EXPECT_EQ(Dat().RefName, "mame");
    EXPECT_EQ(Dat().EmuVersion, "0.99");
}

TEST_F(OpenDataFileTest, AnEmptyFile) {
    const std::string source = data_.Path() + "empty.dat";
    WriteFile(source, "");
    // An empty file opens without an error and falls back to the defaults.
    Open(source);
    EXPECT_EQ(Dat().RefName, "no name");
    EXPECT_EQ(Dat().PlugIn, "arcade.dll");
}

// ---- ClrMamePro datafiles go through datutil

namespace {

class ClrMameTest : public OpenDataFileTest {
protected:
    // The fake datutil runs in mode "ok", answers with converted.dat, and copies its input to
    // seen.dat. QM_FAKE_LOG gets no value.
    ClrMameTest()
        : mode_("QM_FAKE_MODE", "ok"),
          canned_("QM_FAKE_CANNED", (data_.Path() + "converted.dat").c_str()),
          input_("QM_FAKE_INPUT", (data_.Path() + "seen.dat").c_str()),
          log_("QM_FAKE_LOG", nullptr) {
        // What datutil writes is a whole datafile: rom lines only after [GAMES].
        std::string converted = Datafile(kHeader);
        // Everything from the keyless game-area line onward is cut, leaving the header, [GAMES]
        // and one game line.
        converted.erase(converted.find("comment=not a comment"));
        WriteFile(data_.Path() + "converted.dat", converted);
        // QM_FAKE_DATUTIL is a macro giving the path of the fake executable.
        Cfg().DatUtil->SetDatutilExe(QM_FAKE_DATUTIL);
        WriteFile(source_, kClrMame);
    }
    // The blank lines before "ClrMamePro (" hold nothing, so detection reaches that line.
    const std::string kClrMame = "\r\n\nClrMamePro (\n\tname \"MAME\"\n)\ngame ( name pacman )\n";
    const std::string source_ = data_.Path() + "cm/mame.dat";
    TProfileEnv mode_, canned_, input_, log_;
};

}  // namespace

TEST_F(ClrMameTest, IsConvertedIntoTheWorkingCopy) {
    const TFileSnapshot before = Snapshot(source_);
    Open(source_);
    EXPECT_EQ(ReadFile(data_.Path() + "seen.dat"), kClrMame);  // datutil read the copy
    EXPECT_EQ(ReadFile(Dat().FileName), ReadFile(data_.Path() + "converted.dat"));
    // After a successful conversion no "_tmp" input is left beside the copy.
    EXPECT_FALSE(FileExists(Dat().FileName + "_tmp"));
    EXPECT_EQ(Dat().RefName, "Mame");
    EXPECT_TRUE(Cfg().DataFileOpen);
    EXPECT_TRUE(Snapshot(source_) == before);
}

// A datutil that fails, or that writes what is no datafile and exits 0, is told as
// datutil's failure, not as a datafile of a version the program does not read.
TEST_F(ClrMameTest, AFailedConversionIsRaisedAndLeavesItsInput) {
    // "exit3" makes the fake fail, while "garbage" makes it exit 0 with output that is no
    // datafile; both must raise datutil::EFileNotFound.
    for (const char* mode : {"exit3", "garbage"}) {
        SCOPED_TRACE(mode);
        TProfileEnv failing("QM_FAKE_MODE", mode);
        try {
            Open(source_);
            FAIL() << "converted";
        } catch (const datutil::EFileNotFound& e) {
            EXPECT_TRUE(Has(e.Message(), "Error during clrmame conversion on command")) << e.Message();
            EXPECT_FALSE(Has(FailureText(e), "not supported")) << FailureText(e);
        }
        // After a failure the conversion's input, the renamed copy "mame.dat_tmp", stays in the
        // private folder with the original text.
        EXPECT_EQ(ReadFile(Private() + "mame.dat_tmp"), kClrMame);
        EXPECT_FALSE(Cfg().DataFileOpen);
        EXPECT_EQ(ReadFile(source_), kClrMame);
    }
}

TEST_F(ClrMameTest, ALeftoverOfAnEarlierFailureIsReplaced) {
    // A stale "_tmp" file is replaced by the fresh copy: datutil sees the real text, and nothing
    // is left behind afterwards.
    WriteFile(Private() + "mame.dat_tmp", "stale leftover\n");
    Open(source_);
    EXPECT_EQ(ReadFile(data_.Path() + "seen.dat"), kClrMame);
    EXPECT_FALSE(FileExists(Private() + "mame.dat_tmp"));
    EXPECT_TRUE(Cfg().DataFileOpen);
}

TEST_F(ClrMameTest, OnlyTheFirstLineThatHoldsAnythingCounts) {
    // A line of blanks holds something: the name on the next line is not looked at.
    WriteFile(source_, "  \r\nclrmamepro (\r\n");
    EXPECT_NO_THROW(Open(source_));
    // No seen.dat means datutil never ran. The text was read as the program's own format with no
    // refname, hence "no name".
    EXPECT_FALSE(FileExists(data_.Path() + "seen.dat"));
    EXPECT_EQ(Dat().RefName, "no name");
}

TEST_F(ClrMameTest, FailingFileStepsAreRaisedAndTheUsersFileStays) {
    // The first changing call is the copy, the second the rename before the conversion.
    for (const int failAt : {1, 2}) {
        // The faulty file system wraps the real one and fails the changing call numbered failAt
        // with ENOSPC. Each failure must raise config::EFileError naming the failed step.
        TFaultyFileSystem faulty(Fs());
        faulty.failAt = failAt;
        faulty.failErrno = ENOSPC;
        {
            TScopedFileSystem scope(faulty);
            try {
                Open(source_);
                FAIL() << "opened with call " << failAt << " failing";
            } catch (const config::EFileError& e) {
                EXPECT_TRUE(Has(e.Message(), failAt == 1 ? "Cannot copy" : "Cannot rename")) << e.Message();
            }
        }
        // The scope has ended, so these reads go through the real file system: nothing is open,
        // and the user's file is intact.
        EXPECT_FALSE(Cfg().DataFileOpen);
        EXPECT_EQ(ReadFile(source_), kClrMame);
    }
}
