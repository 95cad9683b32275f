// The text reports on a small collection in the three set modes: every report's text
// byte for byte, the empty cases, the proposed names and folders, and the file writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/UiHooks.h"
#include "ui/commands/Reports.h"
#include "commands/ReportTestSupport.h"

namespace qm::test {
namespace {

// Joins report lines the same way the file writer does, so the goldens below match the bytes saved
// to disk. Every line ends in CRLF, the last one included.
std::string Text(const std::vector<std::string>& lines) { return ReportFileText(lines); }

// Lists every clone the collection lists. The fixed totals of 9 roms and 5 games show up in the
// headers as "of 9 known test roms (5 games)".
TReportScope Scope(const TReportCollection& c) {
    TReportScope scope;
    scope.ListedClones = c.Listed();
    scope.RomCount = 9;
    scope.CloneCount = 5;
    return scope;
}

// One row per mode, holding the exact text of the missing-games, have-games, missing-roms and
// missing-CRCs reports. An empty string means the report yields no lines at all.
struct TGolden {
    const char* mode;
    const char* miss;
    const char* have;
    const char* missRoms;
    const char* missCrcs;
};

// The reports as the user gets them; merged mode lists the parent sets only, and in
// split mode puckman shows only its own rom, so nothing of it is found.
const TGolden kGolden[] = {
    {"merged",
     "You are missing 4 of 4 known test ROMS\r\n\r\ndigdug\r\ngalaga\r\nmappy\r\npacman\r\n",
     "",
     "You are missing 5 roms (4 games) of 9 known test roms (5 games)\r\n\r\n"
     "digdug\r\n   dd2.bin (66666666)\r\n"
     "galaga\r\n   gg2.bin (00000000)\r\n"
     "mappy (all roms)\r\n   mp1.bin (77777777)\r\n   mp2.bin (66666666)\r\n"
     "pacman\r\n   pk2.bin (33333333)\r\n",
     "Datafile test\r\nYou are missing 4 roms.\r\nBuilt by Quarmelle on NOW.\r\n\r\n[crc]\r\n"
     "33333333\r\n66666666\r\n77777777\r\n"},
    {"split",
     "You are missing 4 of 5 known test ROMS\r\n\r\ndigdug\r\ngalaga\r\nmappy\r\npuckman\r\n",
     "You have 1 of 5 known test games\r\n\r\npacman\r\n",
     "You are missing 5 roms (4 games) of 9 known test roms (5 games)\r\n\r\n"
     "digdug\r\n   dd2.bin (66666666)\r\n"
     "galaga\r\n   gg2.bin (00000000)\r\n"
     "mappy (all roms)\r\n   mp1.bin (77777777)\r\n   mp2.bin (66666666)\r\n"
     "puckman (all roms)\r\n   pk2.bin (33333333)\r\n",
     "Datafile test\r\nYou are missing 4 roms.\r\nBuilt by Quarmelle on NOW.\r\n\r\n[crc]\r\n"
     "33333333\r\n66666666\r\n77777777\r\n"},
    {"unmerged",
     "You are missing 4 of 5 known test ROMS\r\n\r\ndigdug\r\ngalaga\r\nmappy\r\npuckman\r\n",
     "You have 1 of 5 known test games\r\n\r\npacman\r\n",
     "You are missing 5 roms (4 games) of 9 known test roms (5 games)\r\n\r\n"
     "digdug\r\n   dd2.bin (66666666)\r\n"
     "galaga\r\n   gg2.bin (00000000)\r\n"
     "mappy (all roms)\r\n   mp1.bin (77777777)\r\n   mp2.bin (66666666)\r\n"
     "puckman\r\n   pk2.bin (33333333)\r\n",
     "Datafile test\r\nYou are missing 4 roms.\r\nBuilt by Quarmelle on NOW.\r\n\r\n[crc]\r\n"
     "33333333\r\n66666666\r\n77777777\r\n"},
};

// A fresh collection is built for each mode, so nothing from one mode leaks into the next. The CRC
// report gets the fixed time "NOW" so its "Built by" line is stable.
TEST(Reports, EveryReportInEveryMode) {
    for (const TGolden& g : kGolden) {
        SCOPED_TRACE(g.mode);
        TReportCollection c(g.mode);
        const TReportScope scope = Scope(c);
        EXPECT_EQ(Text(BuildMissingGamesReport(c.roms, scope, "test")), g.miss);
        EXPECT_EQ(Text(BuildHaveGamesReport(c.roms, scope, "test")), g.have);
        EXPECT_EQ(Text(BuildMissingRomsReport(c.roms, scope, "test")), g.missRoms);
        // The CRC header counts dumped roms, not distinct CRCs. The missing-roms report lists 5
        // roms, one with CRC 00000000. That leaves 4 dumped roms (66666666 appears twice), which
        // gives "missing 4 roms" over three CRC lines.
        EXPECT_EQ(Text(BuildMissingCrcsReport(c.roms, scope, "test", "NOW")), g.missCrcs);
    }
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// Members are built in declaration order, so collection and prompt exist before writer is given
// references to them, and hooks exists before hooksScope installs it for the harness's lifetime.
struct TWriterHarness {
    explicit TWriterHarness(const std::string& mode, const std::string& refName = "test")
        : collection(mode), writer(collection.roms, collection.files, prompt, refName), hooksScope(hooks) {
        // A fixed clock, so the "Built by" line of a written CRC report is predictable.
        writer.Now = [] { return std::string("5/3/2024 10:00"); };
    }
    TReportCollection collection;
    TScriptedSavePrompt prompt;
    TReportWriter writer;
    TScriptedUiHooks hooks;
    TScopedUiHooks hooksScope;
    // Temporary folder the tests save their reports into.
    TTempDir out;
};

// Each command runs on its own harness, so the counts of prompt requests and shown messages belong
// to that command alone. Three of the four commands share the "Files 'miss' saved." message.
TEST(ReportWriter, SavesTheChosenFileAndSaysSo) {
    struct TCommand {
        // Member-function pointer, called through .* below so that one loop drives all four
        // commands.
        void (TReportWriter::*act)(const TReportScope&);
        const char* defaultName;
        const char* message;
        const char* firstLine;
    } commands[] = {
        {&TReportWriter::ActMiss, "testmiss.txt", "Files 'miss' saved.", "You are missing 4 of 5 known test ROMS"},
        {&TReportWriter::ActHave, "testhave.txt", "Files 'have' saved.", "You have 1 of 5 known test games"},
        {&TReportWriter::ActMissRoms, "testmissrom.txt", "Files 'miss' saved.",
         "You are missing 5 roms (4 games) of 9 known test roms (5 games)"},
        {&TReportWriter::ActMissCrc, "testmisscrc.txt", "Files 'miss' saved.", "Datafile test"},
    };
    for (const TCommand& command : commands) {
        SCOPED_TRACE(command.defaultName);
        TWriterHarness h("unmerged");
        // The path the scripted prompt hands back as the user's choice of file.
        h.prompt.answer = h.out / "report.txt";
        (h.writer.*command.act)(Scope(h.collection));
        ASSERT_EQ(h.prompt.requests.size(), 1u);
        const TSaveFileRequest& request = h.prompt.requests[0];
        EXPECT_EQ(request.DefaultName, command.defaultName);
        EXPECT_EQ(request.Filter, "Text files (*.txt *.TXT)");
        EXPECT_EQ(request.DefaultSuffix, "txt");
        // The dialog opens in the same folder ReportInitialFolder works out from the rom paths.
        EXPECT_EQ(request.InitialFolder, ReportInitialFolder(h.collection.files));
        ASSERT_EQ(h.hooks.shown.size(), 1u);
        EXPECT_EQ(h.hooks.shown[0].text, command.message);
        EXPECT_EQ(h.hooks.shown[0].type, TMsgDlgType::mtInformation);
        EXPECT_EQ(h.hooks.shown[0].buttons, static_cast<unsigned>(mbOK));
        const std::string text = ReadFile(h.out / "report.txt");
        // Only the first line is compared here, since EveryReportInEveryMode already checks the
        // full texts.
        EXPECT_EQ(text.substr(0, text.find("\r\n")), command.firstLine);
    }
}

// The written file takes its time from writer.Now, so the "NOW" of the goldens becomes the
// harness's fixed clock.
TEST(ReportWriter, CrcReportCarriesTheTimeOfWriting) {
    TWriterHarness h("split");
    h.prompt.answer = h.out / "crc.txt";
    h.writer.ActMissCrc(Scope(h.collection));
    EXPECT_EQ(ReadFile(h.out / "crc.txt"),
              "Datafile test\r\nYou are missing 4 roms.\r\nBuilt by Quarmelle on 5/3/2024 10:00.\r\n\r\n[crc]\r\n"
              "33333333\r\n66666666\r\n77777777\r\n");
}

TEST(ReportWriter, NothingToReport) {
    // Every set complete: the game and rom reports say so and write nothing, the CRC
    // report still writes its header.
    TWriterHarness h("split", "a:b?c");
    // Only pacman is listed, and in split mode it is complete. So the missing-games and
    // missing-roms reports are empty, and no save dialog opens for them even though an answer is
    // ready.
    TReportScope scope;
    scope.ListedClones = {h.collection.roms.Games().FindClone("pacman")};
    h.prompt.answer = h.out / "r.txt";
    h.writer.ActMiss(scope);
    h.writer.ActMissRoms(scope);
    EXPECT_TRUE(h.prompt.requests.empty());
    // Nothing is written when a report is empty; the prepared answer is never used.
    EXPECT_FALSE(FileExists(h.out / "r.txt"));
    // Listing only mappy, which is missing, leaves the have report empty.
    scope.ListedClones = {h.collection.roms.Games().FindClone("mappy")};
    h.writer.ActHave(scope);
    // Three notices and no "saved" message, because nothing was written.
    ASSERT_EQ(h.hooks.shown.size(), 3u);
    EXPECT_EQ(h.hooks.shown[0].text, "No games missing");
    EXPECT_EQ(h.hooks.shown[1].text, "No games missing");
    EXPECT_EQ(h.hooks.shown[2].text, "No games available");

    // Unlike the other reports, the CRC report is saved even with nothing missing. It keeps a zero
    // count and an empty [crc] section.
    scope.ListedClones = {h.collection.roms.Games().FindClone("pacman")};
    h.writer.ActMissCrc(scope);
    ASSERT_EQ(h.prompt.requests.size(), 1u);
    // The default file name replaces ':' and '?' in the ref name with '_', turning "a:b?c" into
    // "a_b_cmisscrc.txt". The header keeps the name as given.
    EXPECT_EQ(h.prompt.requests[0].DefaultName, "a_b_cmisscrc.txt");
    EXPECT_EQ(ReadFile(h.out / "r.txt"),
              "Datafile a:b?c\r\nYou are missing 0 roms.\r\nBuilt by Quarmelle on 5/3/2024 10:00.\r\n\r\n[crc]\r\n");
}

// No answer is set on the prompt, so the save is cancelled. One request is made, but no notice
// follows.
TEST(ReportWriter, CancelWritesNothing) {
    TWriterHarness h("split");
    h.writer.ActMiss(Scope(h.collection));
    EXPECT_EQ(h.prompt.requests.size(), 1u);
    EXPECT_TRUE(h.hooks.shown.empty());
}

TEST(ReportWriter, FailedWriteKeepsTheOldFile) {
    TWriterHarness h("split");
    h.prompt.answer = h.out / "old.txt";
    WriteFile(h.out / "old.txt", "what the user had");
    TRealFileSystem real;
    // The faulty file system wraps the real one and is installed only for this scope.
    TFaultyFileSystem faulty(real);
    faulty.failAt = 1;
    faulty.failErrno = 28;  // ENOSPC
    TScopedFileSystem fsScope(faulty);
    // The writer throws Exception, the file the user already had keeps its content, and no success
    // notice is shown.
    EXPECT_THROW(h.writer.ActHave(Scope(h.collection)), Exception);
    EXPECT_EQ(ReadFile(h.out / "old.txt"), "what the user had");
    EXPECT_TRUE(h.hooks.shown.empty());
}

TEST(ReportWriter, StartsBesideTheFirstPresentRomPathNeverInsideOne) {
    TReportCollection c("split");
    std::string beside = c.dir.Path();
    // Drops the last folder of the path but keeps the slash before it. The search starts at
    // size()-2 to skip a trailing '/', so "/tmp/q/roms/" becomes "/tmp/q/".
    beside.erase(beside.find_last_of('/', beside.size() - 2) + 1);
    EXPECT_EQ(ReportInitialFolder(c.files), beside);
    // A rom path that holds the first one as well: never inside either.
    ASSERT_NE(c.files.Paths().AddPath(beside, "", ""), nullptr);
    EXPECT_NE(ReportInitialFolder(c.files).rfind(beside, 0), 0u);
    // No rom path: the home folder.
    TFilesBd none;
    const std::string folder = ReportInitialFolder(none);
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
}

TEST(Reports, MergedModeReportsEachSetOnceUnderItsParent) {
    TReportCollection c("merged");
    TGamesList& games = c.roms.Games();
    const std::vector<TClone*> listed = {games.FindClone("puckman"), games.FindClone("mappy"),
                                         games.FindClone("pacman")};
    // In merged mode each clone is replaced by its parent, and repeats are dropped in first-seen
    // order. So puckman, mappy, pacman becomes pacman, mappy.
    EXPECT_EQ(ReportClones(c.roms, listed), (std::vector<TClone*>{games.FindClone("pacman"), games.FindClone("mappy")}));
    TReportScope scope;
    scope.ListedClones = {games.FindClone("puckman")};
    // Listing puckman alone reports its parent pacman, as 1 of 1.
    EXPECT_EQ(Text(BuildMissingGamesReport(c.roms, scope, "test")),
              "You are missing 1 of 1 known test ROMS\r\n\r\npacman\r\n");
    c.roms.Split = true;
    // With Split set, the list comes back exactly as given.
    EXPECT_EQ(ReportClones(c.roms, listed), listed);
}

// mappyj takes every rom from mappy, which is missing: it needs nothing of its own,
// yet the tree shows it missing, and so must the reports.
TEST(Reports, EachSetIsReportedInTheStateTheTreeShows) {
    // Adds mappyj, whose only rom comes from mappy.
    const std::string catalogue = std::string(kReportCatalogue) + "mappy|mappyj|mp1.bin|77777777|16|mappy|mp1.bin\n";
    for (const char* mode : {"merged", "split", "unmerged"}) {
        SCOPED_TRACE(mode);
        TReportCollection c(mode, catalogue.c_str());
        TReportScope scope = Scope(c);
        const auto miss = BuildMissingGamesReport(c.roms, scope, "test");
        const auto have = BuildHaveGamesReport(c.roms, scope, "test");
        for (const TClone* clone : ReportClones(c.roms, scope.ListedClones)) {
            const int status = clone->GetStatus();
            // The test counts status 2 or 6 as complete, the same split the reports make between
            // have and missing.
            const bool complete = status == 2 || status == 6;
            const std::string name = clone->GetDisplayName();
            // std::count matches whole lines, so each set must appear exactly once, in exactly one
            // of the two reports.
            EXPECT_EQ(std::count(have.begin(), have.end(), name), complete ? 1 : 0) << name;
            EXPECT_EQ(std::count(miss.begin(), miss.end(), name), complete ? 0 : 1) << name;
        }
        // In merged mode mappyj is folded under its parent, so it is checked by name only in the
        // other modes.
        if (std::string(mode) != "merged") {
            EXPECT_EQ(std::count(have.begin(), have.end(), "mappyj"), 0);
            EXPECT_EQ(std::count(miss.begin(), miss.end(), "mappyj"), 1);
        }
    }
}

// mappyb lists mappy's mp1.bin under its complement (a bad dump); xevious takes sp1.bin
// from the bios set neo. The CRC report holds exactly the CRCs with a dump that the
// missing-roms report lists, each once, and its header counts the roms they stand for.
TEST(Reports, TheCrcReportListsWhatTheMissingRomsReportLists) {
    // The catalogue gains a [RESOURCES] section holding neo, plus mappyb and xevious as described
    // above.
    const std::string catalogue = std::string("[RESOURCES]\nneo|neo|sp1.bin|99999999|16||\n[GAMES]\n") +
                                  kReportCatalogue + "mappy|mappyb|mp1.bin|88888888|16|mappy|\n" +
                                  "xevious|xevious|sp1.bin|99999999|16|neo|sp1.bin\n" +
                                  "xevious|xevious|xv1.bin|aaaaaaaa|16|neo|\n";
    for (const char* mode : {"merged", "split", "unmerged"}) {
        SCOPED_TRACE(mode);
        TReportCollection c(mode, catalogue.c_str());
        const TReportScope scope = Scope(c);
        const auto roms = BuildMissingRomsReport(c.roms, scope, "test");
        ASSERT_GT(roms.size(), 2u);
        std::vector<std::string> crcs;
        size_t romLines = 0, dumped = 0;
        // Starts at index 2, past the header and blank line. Rom lines begin with three spaces;
        // every other line names a game.
        for (size_t i = 2; i < roms.size(); ++i) {
            if (roms[i].rfind("   ", 0) != 0) continue;
            ++romLines;
            const size_t open = roms[i].rfind('(');
            // Takes the eight characters after the last '('. A CRC of 00000000 counts as having no
            // dump.
            const std::string crc = roms[i].substr(open + 1, 8);
            if (crc != "00000000") crcs.push_back(crc);
        }
        dumped = crcs.size();
        std::sort(crcs.begin(), crcs.end());
        crcs.erase(std::unique(crcs.begin(), crcs.end()), crcs.end());
        // Game lines are everything after the two header lines that is not a rom line.
        EXPECT_EQ(roms[0].rfind("You are missing " + std::to_string(romLines) + " roms (" +
                                    std::to_string(roms.size() - 2 - romLines) + " games)",
                                0),
                  0u)
            << roms[0];
        // mappy's 77777777 must show up in every mode.
        EXPECT_NE(std::find(crcs.begin(), crcs.end(), "77777777"), crcs.end());

        const auto report = BuildMissingCrcsReport(c.roms, scope, "test", "NOW");
        // The count includes duplicate CRCs, while the list is sorted with each CRC once.
        EXPECT_EQ(report[1], "You are missing " + std::to_string(dumped) + " roms.");
        // The CRC list starts at index 5, after the title, count, built-by line, blank line and
        // "[crc]".
        EXPECT_EQ(std::vector<std::string>(report.begin() + 5, report.end()), crcs);
    }
}

// An empty file name gives no suffix whatever the flag. Otherwise the file's base name without
// extension goes in parentheses, with "all except " in front when the flag is set.
TEST(Reports, SubListSuffixAndHeader) {
    EXPECT_EQ(SubListSuffix("", false), "");
    EXPECT_EQ(SubListSuffix("", true), "");
    EXPECT_EQ(SubListSuffix("/home/u/sublists/shooters.lst", false), " (shooters)");
    EXPECT_EQ(SubListSuffix("/home/u/sublists/shooters.lst", true), " (all except shooters)");
    TReportCollection c("split");
    TReportScope scope = Scope(c);
    // The suffix is added to the first line of each report.
    scope.SubListFileName = "/s/best.lst";
    scope.AllExcept = true;
    EXPECT_EQ(BuildHaveGamesReport(c.roms, scope, "test")[0], "You have 1 of 5 known test games (all except best)");
    EXPECT_EQ(BuildMissingRomsReport(c.roms, scope, "test")[0],
              "You are missing 5 roms (4 games) of 9 known test roms (5 games) (all except best)");
    EXPECT_EQ(BuildMissingCrcsReport(c.roms, scope, "test", "x")[0], "Datafile test (all except best)");
}

}  // namespace
}  // namespace qm::test
