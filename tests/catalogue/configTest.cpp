#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "archive/FilesTools.h"
#include "catalogue/config.h"
#include "platform/FileSystem.h"
#include "platform/UiHooks.h"
#include "support/TestSupport.h"

using namespace qm;
using qm::test::FileExists;
using qm::test::ReadFile;
using qm::test::TTempDir;
using qm::test::TTempFolder;
using qm::test::WriteFile;

namespace {

using qm::test::TScopedEnv;

bool IsDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test has its own home (the ini file lives there) and its own system temporary
// folder.
class ConfigTest : public ::testing::Test {
protected:
    ConfigTest() : homeEnv_("QUARMELLE_HOME", home_.Path().c_str()) {}

    std::string Home() const { return home_.Path(); }
    std::string Tmp() const { return tmp_.Path(); }
    std::string IniName() const { return Home() + "quarmelle.ini"; }
    std::string Ini() const { return ReadFile(IniName()); }
    static std::string Program() { return "/opt/quarmelle/bin/quarmelle"; }
    void Store(const std::string& lines) { WriteFile(IniName(), "[quarmelle]\n" + lines); }

    TTempDir home_;
    TTempFolder tmp_;
    TScopedEnv homeEnv_;
};

}  // namespace

TEST_F(ConfigTest, FirstRunWritesTheDefaults) {
    TConfig config(Program());
    EXPECT_EQ(config.IniFileName, IniName());
    EXPECT_TRUE(config.FirstRun);
    EXPECT_TRUE(config.VersionChanged);
    EXPECT_FALSE(config.DataFileOpen);
    const std::string ini = Ini();
    for (const char* line :
         {"[quarmelle]\n", "Version=2.70 beta 5\n", "DBLevel=0\n", "DBPlayable=1\n", "DBIncomplete=1\n",
          "DBMissing=1\n", "TVGood=1\n", "TVUnknown=1\n", "TVBadName=1\n", "TVMissing=1\n", "TVIncomplete=1\n",
          "Datutil_cm_to_qm=-o %qm %cm\n", "Datutil_exe=datutil\n"})
        EXPECT_TRUE(Has(ini, line)) << line;
    EXPECT_FALSE(Has(ini, "CompLevel"));
    EXPECT_EQ(config.CompLevel(), 9);
    EXPECT_FALSE(config.DBLevel());
    EXPECT_TRUE(config.DBPlayable() && config.DBIncomplete() && config.DBMissing() && config.TVGood() &&
                config.TVUnknown() && config.TVBadName() && config.TVMissing() && config.TVIncomplete());
    EXPECT_EQ(config.DatUtil->CommandTemplate, "-o %qm %cm");
    EXPECT_EQ(config.DatUtil->DatutilExe(), Home() + "datutil");
    EXPECT_EQ(config.GetLastDataFile(), "");
    EXPECT_EQ(config.GetLastZippedDataFile(), "");
}

TEST_F(ConfigTest, VersionOfAnOlderRelease) {
    Store("Version=2.60\n");
    {
        TConfig config(Program());
        EXPECT_FALSE(config.FirstRun);
        EXPECT_TRUE(config.VersionChanged);
    }
    EXPECT_TRUE(Has(Ini(), "Version=2.70 beta 5\n"));
    TConfig again(Program());
    EXPECT_FALSE(again.FirstRun);
    EXPECT_FALSE(again.VersionChanged);
}

TEST_F(ConfigTest, StoredFlagsAndLevels) {
    const struct {
        const char* stored;
        bool dbLevel, dbPlayable;
        int compLevel;
    } cases[] = {
        {"DBLevel=1\nDBPlayable=0\nCompLevel=3\n", true, false, 3},
        // A level is on only at exactly 1; a switch is on at any non-zero number.
        {"DBLevel=2\nDBPlayable=2\nCompLevel=0\n", false, true, 0},
        {"DBLevel=yes\nDBPlayable=no\nCompLevel=fast\n", false, true, 9},
        {"DBLevel=-1\nDBPlayable=-1\nCompLevel=42\n", false, true, 9},
    };
    for (const auto& c : cases) {
        Store(c.stored);
        TConfig config(Program());
        EXPECT_EQ(config.DBLevel(), c.dbLevel) << c.stored;
        EXPECT_EQ(config.DBPlayable(), c.dbPlayable) << c.stored;
        EXPECT_EQ(config.CompLevel(), c.compLevel) << c.stored;
    }
}

TEST_F(ConfigTest, EverySetterIsOnDiskWhenItReturns) {
    TConfig config(Program());
    const struct {
        const char* key;
        void (TConfig::*set)(bool);
        bool (TConfig::*get)() const;
    } flags[] = {
        {"DBLevel", &TConfig::SetDBLevel, &TConfig::DBLevel},
        {"DBPlayable", &TConfig::SetDBPlayable, &TConfig::DBPlayable},
        {"DBIncomplete", &TConfig::SetDBIncomplete, &TConfig::DBIncomplete},
        {"DBMissing", &TConfig::SetDBMissing, &TConfig::DBMissing},
        {"TVGood", &TConfig::SetTVGood, &TConfig::TVGood},
        {"TVUnknown", &TConfig::SetTVUnknown, &TConfig::TVUnknown},
        {"TVBadName", &TConfig::SetTVBadName, &TConfig::TVBadName},
        {"TVMissing", &TConfig::SetTVMissing, &TConfig::TVMissing},
        {"TVIncomplete", &TConfig::SetTVIncomplete, &TConfig::TVIncomplete},
    };
    for (const bool value : {true, false, true}) {
        for (const auto& f : flags) {
            (config.*f.set)(value);
            EXPECT_EQ((config.*f.get)(), value) << f.key;
            EXPECT_TRUE(Has(Ini(), std::string(f.key) + "=" + (value ? "1" : "0") + "\n")) << f.key;
        }
    }
    config.SetCompLevel(4);
    EXPECT_TRUE(Has(Ini(), "CompLevel=4\n"));
    config.SetCompLevel(12);
    EXPECT_EQ(config.CompLevel(), 9);
    EXPECT_TRUE(Has(Ini(), "CompLevel=9\n"));

    config.SetArchivePath(Tmp() + "Archive");
    EXPECT_TRUE(Has(Ini(), "ArchivePath=" + Tmp() + "Archive/\n"));
    config.SetTempPath(Tmp());
    EXPECT_TRUE(Has(Ini(), "TempPath=" + Tmp() + "\n"));
    config.SetArchivePath("");  // no text: the default again, never the root folder
    EXPECT_TRUE(Has(Ini(), "ArchivePath=\n"));
    EXPECT_EQ(config.GetArchivePath(), Home() + "archive/");

    // Another settings object of the same file reads it all back.
    TConfig again(Program());
    EXPECT_EQ(again.CompLevel(), 9);
    EXPECT_TRUE(again.DBLevel());
}

TEST_F(ConfigTest, FolderGettersStoreAndCreateTheirDefaults) {
    Store("CachePath=" + Tmp() + "gone/\nSkinPath=" + Tmp() + "\nXmlPath=relative/xml/\n");
    TConfig config(Program());
    const struct {
        std::string (TConfig::*get)();
        const char* key;
        std::string expected;
    } folders[] = {
        {&TConfig::GetHomePath, "HomePath", Home()},
        {&TConfig::GetArchivePath, "ArchivePath", Home() + "archive/"},
        {&TConfig::GetCachePath, "CachePath", Home() + "cache/"},  // the stored folder does not exist
        {&TConfig::GetPluginPath, "PlugInPath", Home() + "plugin/"},
        {&TConfig::GetXmlPath, "XmlPath", Home() + "xml/"},  // a relative name is not used
        {&TConfig::GetSkinPath, "SkinPath", Tmp()},          // an existing folder is kept
        {&TConfig::GetDatafilePath, "DatafilePath", Home() + "datas/"},
        {&TConfig::GetSubListPath, "SubListPath", Home() + "sublist/"},
    };
    for (const auto& f : folders) {
        EXPECT_EQ((config.*f.get)(), f.expected) << f.key;
        EXPECT_TRUE(IsDir(f.expected)) << f.key;
        EXPECT_TRUE(Has(Ini(), std::string(f.key) + "=" + f.expected + "\n")) << f.key;
    }
    // Written as "PlugInPath", read as "PluginPath": one entry.
    config.SetPluginPath(Tmp() + "plugins");
    EXPECT_EQ(Ini().find("PluginPath"), std::string::npos);
    ::mkdir((Tmp() + "plugins").c_str(), 0755);
    EXPECT_EQ(config.GetPluginPath(), Tmp() + "plugins/");
    // A home folder chosen by the user carries the other defaults.
    config.SetHomePath(Tmp());
    config.SetSubListPath(Tmp() + "nowhere");
    EXPECT_EQ(config.GetSubListPath(), Tmp() + "sublist/");
}

TEST_F(ConfigTest, TemporaryFolders) {
    ::mkdir((Tmp() + "Mixed Case").c_str(), 0755);
    Store("TempPath=" + Tmp() + "Mixed Case\n");
    {
        std::optional<TConfig> owner;
        owner.emplace(Program());
        TConfig& config = *owner;
        // The name keeps its case and is never lower-cased.
        EXPECT_EQ(config.GetTempPath(), Tmp() + "Mixed Case/");

        // The process's own folder is made inside it at start-up.
        const std::string mine = config.GetPrivateTempPath();
        EXPECT_EQ(mine.rfind(Tmp() + "Mixed Case/quarmelle-", 0), 0u) << mine;
        EXPECT_EQ(config.DatUtil->TempDir, mine);
        struct stat st;
        ASSERT_EQ(::stat(mine.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(config.GetPrivateTempPath(), mine);

        // A stored folder that vanished: the system's folder, stored, nothing created;
        // the private folder stays where the working copies are.
        config.SetTempPath(Tmp() + "vanished");
        EXPECT_EQ(config.GetTempPath(), Tmp());
        EXPECT_TRUE(Has(Ini(), "TempPath=" + Tmp() + "\n"));
        EXPECT_FALSE(IsDir(Tmp() + "vanished"));
        EXPECT_EQ(config.GetPrivateTempPath(), mine);

        WriteFile(mine + "Mame.DAT", "x");
        config.DataFile->FileName = mine + "Mame.DAT";
        config.DataFile->SourceName = "/Dat/Mame.DAT";
        owner.reset();
        EXPECT_FALSE(FileExists(mine + "Mame.DAT"));  // the working copy goes with the settings
    }
    EXPECT_TRUE(Has(Ini(), "LastDataFile=/Dat/Mame.DAT\n"));  // its case kept
}

TEST_F(ConfigTest, DatutilIsTakenInTheHomeFolder) {
    const struct {
        const char* stored;
        std::string expected;
    } cases[] = {
        {"Datutil_exe=tools/datutil\n", Home() + "tools/datutil"},
        {"Datutil_exe=/usr/bin/datutil\n", "/usr/bin/datutil"},  // an absolute name stands as it is
        {"Datutil_cm_to_qm=-f cm %cm\n", Home() + "datutil"},
    };
    for (const auto& c : cases) {
        Store(c.stored);
        TConfig config(Program());
        EXPECT_EQ(config.DatUtil->DatutilExe(), c.expected) << c.stored;
    }
    TConfig config(Program());
    EXPECT_EQ(config.DatUtil->CommandTemplate, "-f cm %cm");
}

TEST_F(ConfigTest, HomeFolder) {
    TTempDir programs;
    TTempDir data;
    TScopedEnv noHome("QUARMELLE_HOME", nullptr);
    TScopedEnv xdg("XDG_DATA_HOME", data.Path().c_str());
    const std::string program = programs / "quarmelle";
    // A writable program folder (a build folder) is not a home: deleting the build must
    // not take the settings, caches and backed-up roms with it.
    EXPECT_EQ(TConfig::HomeFolderFor(program), data.Path() + "quarmelle/");
    EXPECT_TRUE(IsDir(data.Path() + "quarmelle"));
    {
        TConfig config(program);
        EXPECT_EQ(config.IniFileName, data.Path() + "quarmelle/quarmelle.ini");
        EXPECT_TRUE(FileExists(config.IniFileName));
        EXPECT_TRUE(config.HomeError.empty());
    }
    EXPECT_FALSE(FileExists(programs / "quarmelle.ini"));

    // A portable install: the ini file the user put beside the program.
    WriteFile(programs / "quarmelle.ini", "[quarmelle]\n");
    EXPECT_EQ(TConfig::HomeFolderFor(program), programs.Path());

    // A home that cannot be made is an error with its reason.
    TScopedEnv blocked("QUARMELLE_HOME", (programs / "quarmelle.ini/home").c_str());
    TConfig config(program);
    EXPECT_EQ(config.HomeError, "The home folder " + programs / "quarmelle.ini/home/" +
                                    " cannot be created: " + SysErrorMessage(ENOTDIR));
}

TEST_F(ConfigTest, AFailingSettingsFileIsReportedOnceAndNeverCrashes) {
    TScriptedUiHooks hooks;
    TScopedUiHooks uiScope(hooks);
    TFaultyFileSystem faulty(Fs());
    faulty.failAt = 1;
    faulty.sticky = true;
    faulty.failErrno = ENOSPC;
    {
        TScopedFileSystem scope(faulty);
        TConfig config(Program());
        config.SetDBLevel(true);
        config.SetCompLevel(5);
        EXPECT_TRUE(config.DBLevel());
        EXPECT_EQ(config.IniFile().ReadInteger("quarmelle", "CompLevel", 0), 5);
    }
    ASSERT_EQ(hooks.shown.size(), 1u);
    EXPECT_TRUE(Has(hooks.shown[0].text, IniName()));
    EXPECT_EQ(hooks.shown[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(FileExists(IniName()));
}

TEST_F(ConfigTest, GameUrlLivesInTheEmulatorSection) {
    TConfig config(Program());
    config.SetGameUrl("ignored");
    EXPECT_EQ(config.GetGameUrl(), "");
    EXPECT_FALSE(Has(Ini(), "GameUrl"));
    config.EmulatorSection = "mame";
    config.SetGameUrl("Arcade History");
    EXPECT_EQ(config.GetGameUrl(), "Arcade History");
    EXPECT_TRUE(Has(Ini(), "[mame]\nGameUrl=Arcade History\n"));
}

TEST_F(ConfigTest, WorkingCopyOfTheDatafile) {
    TConfig config(Program());
    const std::string copy = config.GetPrivateTempPath() + "mame.dat";
    WriteFile(copy, "x");
    config.DataFile->FileName = copy;
    config.DataFile->SourceName = "/dat/mame.dat";
    config.DataFileOpen = true;
    config.DeleteWorkDataFile();
    EXPECT_FALSE(FileExists(copy));
    config.DeleteWorkDataFile();  // already gone: nothing happens
    config.CloseDataFile();
    EXPECT_FALSE(config.DataFileOpen);
    EXPECT_EQ(config.DataFile->SourceName, "");
    EXPECT_EQ(config.DataFile->FileName, "");
}

TEST_F(ConfigTest, ProxyFromTheEnvironment) {
    const struct {
        const char* lower;
        const char* upper;
        const char* expected;
    } cases[] = {
        {"http://proxy.example.net:3128/", nullptr, "proxy.example.net:3128"},
        {"http://user:secret@Proxy.Example.net:8080", nullptr, "proxy.example.net:8080"},
        {"10.1.2.3:8000", nullptr, "10.1.2.3:8000"},
        {nullptr, "http://upper.example:81/", "upper.example:81"},
        {"", "", ""},
        {nullptr, nullptr, ""},
    };
    TConfig config(Program());
    for (const auto& c : cases) {
        TScopedEnv lower("http_proxy", c.lower);
        TScopedEnv upper("HTTP_PROXY", c.upper);
        EXPECT_EQ(config.GetProxyServer(), c.expected);
    }
}

TEST_F(ConfigTest, GlobalConfig) {
    EXPECT_EQ(Config, nullptr);
    {
        TGlobalConfig global(Program());
        ASSERT_NE(Config, nullptr);
        EXPECT_EQ(Config->Section, "quarmelle");
    }
    EXPECT_EQ(Config, nullptr);
}

// ---- window geometry

namespace {

class TFakeWindow : public IWindowPlace {
public:
    TWindowPlacement current{0, 640, 480, 10, 20};
    std::vector<TWindowPlacement> restored;
    int centred = 0;
    bool failRestore = false;

    TWindowPlacement Placement() const override { return current; }
    void Restore(const TWindowPlacement& p) override {
        if (failRestore) throw std::runtime_error("window gone");
        restored.push_back(p);
    }
    void Centre() override { ++centred; }
};

class TFakeSplit : public ISplitPlace {
public:
    int position = 150;
    int Position() const override { return position; }
    void SetPosition(int p) override { position = p; }
};

}  // namespace

TEST_F(ConfigTest, WindowGeometryNothingStored) {
    TConfig config(Program());
    TFakeWindow main, dat, scan;
    TFakeSplit split;
    config.LoadFormPositions(&main, &split, &dat);
    config.LoadScanFormPosition(&scan);
    EXPECT_EQ(main.centred, 1);
    EXPECT_EQ(dat.centred, 1);
    EXPECT_EQ(scan.centred, 1);
    EXPECT_TRUE(main.restored.empty());
    EXPECT_EQ(split.position, 150);
    config.LoadFormPositions(nullptr, nullptr, nullptr);  // windows that do not exist
}

TEST_F(ConfigTest, WindowGeometrySavedAndRestored) {
    TConfig config(Program());
    TFakeWindow main, dat, scan;
    TFakeSplit split;
    main.current = {0, 800, 600, 30, 40};
    dat.current = {1, 300, 200, 5, 6};
    scan.current = {0, 500, 400, 7, 8};
    split.position = 222;
    TFaultyFileSystem counting(Fs());
    {
        TScopedFileSystem scope(counting);
        config.SaveFormPositions(&main, &split, &dat, &scan);
    }
    EXPECT_EQ(counting.changingCalls, 1);  // one rewrite for every key
    for (const char* line : {"MainWindowState=0\n", "MainWidth=800\n", "MainHeight=600\n", "MainTop=30\n",
                             "MainLeft=40\n", "MainSplitPos=222\n", "DatFormWindowState=1\n", "DatFormWidth=300\n",
                             "ScanFormWindowState=0\n", "ScanFormLeft=8\n"})
        EXPECT_TRUE(Has(Ini(), line)) << line;

    // Maximised: only the state (and the splitter); the normal geometry stays stored.
    main.current = {2, 1920, 1080, 0, 0};
    split.position = 300;
    config.SaveFormPositions(&main, &split, nullptr, nullptr);
    EXPECT_TRUE(Has(Ini(), "MainWindowState=2\nMainWidth=800\n"));
    EXPECT_TRUE(Has(Ini(), "MainSplitPos=300\n"));

    TFakeWindow main2, dat2, scan2;
    TFakeSplit split2;
    config.LoadFormPositions(&main2, &split2, &dat2);
    config.LoadScanFormPosition(&scan2);
    ASSERT_EQ(main2.restored.size(), 1u);
    const TWindowPlacement& m = main2.restored[0];
    EXPECT_EQ(m.WindowState, 2);
    EXPECT_EQ(m.Width, 800);
    EXPECT_EQ(m.Height, 600);
    EXPECT_EQ(m.Top, 30);
    EXPECT_EQ(m.Left, 40);
    EXPECT_EQ(split2.position, 300);
    ASSERT_EQ(dat2.restored.size(), 1u);
    EXPECT_EQ(dat2.restored[0].WindowState, 1);
    ASSERT_EQ(scan2.restored.size(), 1u);
    EXPECT_EQ(scan2.restored[0].Width, 500);
}

TEST_F(ConfigTest, WindowGeometryStepsFailOnTheirOwn) {
    Store("MainWindowState=7\nMainWidth=wide\nMainSplitPos=99\nDatFormWindowState=0\nDatFormHeight=111\n"
          "ScanFormWindowState=2\n");
    TConfig config(Program());
    TFakeWindow main, dat, scan;
    TFakeSplit split;
    main.failRestore = true;
    config.LoadFormPositions(&main, &split, &dat);
    EXPECT_EQ(split.position, 99);
    ASSERT_EQ(dat.restored.size(), 1u);
    EXPECT_EQ(dat.restored[0].Height, 111);
    EXPECT_EQ(dat.restored[0].Width, 640);  // missing keys: the window's own values

    main.failRestore = false;
    config.LoadFormPositions(&main, nullptr, nullptr);
    ASSERT_EQ(main.restored.size(), 1u);
    EXPECT_EQ(main.restored[0].WindowState, -1);  // an unknown state leaves the state alone
    EXPECT_EQ(main.restored[0].Width, 640);       // not a number: the current value

    // The scan window is looked for by its width.
    config.LoadScanFormPosition(&scan);
    EXPECT_EQ(scan.centred, 1);
    EXPECT_TRUE(scan.restored.empty());
}
