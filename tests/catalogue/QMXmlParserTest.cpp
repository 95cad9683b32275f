/*
 * Tests the reader of the program's XML configuration: each call to SetEmulatorRefName reads the
 * file last given to SetConfigXmlFileName, fills Infos with the game pages of the datafile block
 * whose reference name matches, and fills WebUpdates with every update site. The fixture writes
 * each case's text into a temporary folder and points the parser at it. The helpers flatten both
 * lists into name/address pairs so a whole result compares at once. Cases cover name matching,
 * decoding of texts, missing, empty and foreign files, and malformed files that raise
 * EBadConfigFile yet keep what was read before the fault.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "catalogue/QMXmlParser.h"
#include "support/TestSupport.h"

using namespace qm;
using qm::test::RunCommand;
using qm::test::ShellQuote;
using qm::test::TTempDir;
using qm::test::WriteFile;

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// Keeps list order, so an expected vector also checks the order of pages; a failure prints both
// caption and address.
TPairs InfosOf(const TQmXmlConfigParser& p) {
    TPairs out;
    for (const auto& i : p.Infos) out.emplace_back(i.Caption, i.Url);
    return out;
}

// Pairs each update site by its site name and address, in list order.
TPairs SitesOf(const TQmXmlConfigParser& p) {
    TPairs out;
    for (const auto& u : p.WebUpdates) out.emplace_back(u.SiteName, u.Url);
    return out;
}

// A file as the program ships it: two emulators and two update blocks.
const char* const kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- pages where a game can be looked up -->
<QuarmelleConfigFile>
  <datafile referencename="MAME" homepage="https://example.org/mame" playcommand="%1">
    <webgamepage caption="Arcade History" url="https://history.example/?game=%1&amp;lang=en"/>
    <webdownloadpage caption="Downloads" url="https://dl.example/"/>
    <WebGamePage
        Caption="Curl pages"
        URL="https://curl.example/%1"
    />
    <webgamepage caption="No address"/>
    <webgamepage url="https://nocaption.example/%1"/>
  </datafile>
  <datafile referencename="nes">
    <webgamepage caption="NES db" url="https://nes.example/%1"/>
  </datafile>
  <webupdate>
    <site sitename="Main site" url="https://dat.example/list.txt?a=1&amp;b=2"/>
    <site sitename="Site without address"/>
  </webupdate>
  <webupdate sitename="Mirror" url="https://mirror.example/list.txt">
    <site url="https://address-without-name.example/"/>
  </webupdate>
</QuarmelleConfigFile>
)";

// Each test gets its own folder, so cases never see one another's files.
class XmlParserTest : public ::testing::Test {
protected:
    std::string Write(const std::string& text) {
        const std::string name = dir_ / "config.xml";
        WriteFile(name, text);
        // Pointing the parser at the file also clears Infos and the reference name (see the test
        // at 155), so a case never starts with the previous case's pages.
        parser_.SetConfigXmlFileName(name);
        return name;
    }

    TTempDir dir_;
    TQmXmlConfigParser parser_;
};

}  // namespace

// Proves that kConfig, which the other tests lean on, is itself valid XML; `command -v` exits
// non-zero when the tool is absent, and the test is then skipped.
TEST_F(XmlParserTest, TheFixtureIsWellFormed) {
    int code = -1;
    RunCommand("command -v xmllint", &code);
    if (code != 0) GTEST_SKIP() << "xmllint is not installed";
    const std::string name = Write(kConfig);
    RunCommand("xmllint --noout " + ShellQuote(name) + " 2>&1", &code);
    EXPECT_EQ(code, 0);
}

TEST_F(XmlParserTest, PagesOfTheMatchingEmulatorAndEveryUpdateSite) {
    Write(kConfig);
    // "mame" matches referencename="MAME": reference names are compared without regard to case, as
    // the "NES" case below shows too.
    parser_.SetEmulatorRefName("mame");
    EXPECT_EQ(parser_.EmulatorRefName(), "mame");
    // One item per page, names in any case, the entry spread over several lines once,
    // "url" inside a caption not taken for the address, entries without address left out.
    EXPECT_EQ(InfosOf(parser_), (TPairs{{"Arcade History", "https://history.example/?game=%1&lang=en"},
                                        {"Curl pages", "https://curl.example/%1"},
                                        {"", "https://nocaption.example/%1"}}));
    // Sites come both from nested site elements and from a webupdate element's own attributes. A
    // site without a url is dropped, and so is one without a site name, unlike a page without a
    // caption, which is kept with an empty caption.
    const TPairs sites{{"Main site", "https://dat.example/list.txt?a=1&b=2"},
                       {"Mirror", "https://mirror.example/list.txt"}};
    EXPECT_EQ(SitesOf(parser_), sites);

    // An unknown or empty name gives no pages but the same sites: the sites never depend on the
    // emulator chosen.
    const struct {
        const char* name;
        TPairs infos;
    } cases[] = {
        {"NES", {{"NES db", "https://nes.example/%1"}}},
        {"snes", {}},
        {"", {}},  // no emulator: update sites only
    };
    for (const auto& c : cases) {
        parser_.SetEmulatorRefName(c.name);
        EXPECT_EQ(InfosOf(parser_), c.infos) << c.name;
        EXPECT_EQ(SitesOf(parser_), sites) << c.name;
    }
}

// The file is rewritten between two identical assignments; the second read returning the new pages
// shows nothing is cached. The sites vanish because the new file has none.
TEST_F(XmlParserTest, EveryAssignmentReadsTheFileAgain) {
    const std::string name = Write(kConfig);
    parser_.SetEmulatorRefName("nes");
    ASSERT_EQ(parser_.Infos.Count(), 1u);
    WriteFile(name, "<quarmelleconfigfile><datafile referencename='nes'>"
                    "<webgamepage caption='a' url='u1'/><webgamepage caption='b' url='u2'/>"
                    "</datafile></quarmelleconfigfile>");
    parser_.SetEmulatorRefName("nes");
    EXPECT_EQ(InfosOf(parser_), (TPairs{{"a", "u1"}, {"b", "u2"}}));
    EXPECT_TRUE(parser_.WebUpdates.Count() == 0);

    // Pointing at another file forgets the pages and the name, and reads nothing.
    WriteFile(name, kConfig);
    parser_.SetEmulatorRefName("mame");
    // other.xml is never written and no read happens here, so no EFileNotFound is raised. Infos
    // and the name are cleared, while WebUpdates still holds the two sites read at the line
    // before.
    parser_.SetConfigXmlFileName(dir_ / "other.xml");
    EXPECT_EQ(parser_.Infos.Count(), 0u);
    EXPECT_EQ(parser_.EmulatorRefName(), "");
    EXPECT_EQ(parser_.WebUpdates.Count(), 2u);
}

// The reference name may come from a child emulator element instead of the datafile attribute. A
// block with no name at all matches nothing, even when it follows a named one.
TEST_F(XmlParserTest, ReferenceNameOnAnElementOfTheBlock) {
    Write("<quarmelleconfigfile>\n"
          "<datafile homepage='x'>\n"
          "  <emulator referencename='Raine' playcommand='raine %1'/>\n"
          "  <webgamepage caption='Raine page' url='r'/>\n"
          "</datafile>\n"
          "<datafile><webgamepage caption='before any name' url='z'/></datafile>\n"
          "</quarmelleconfigfile>\n");
    parser_.SetEmulatorRefName("raine");
    EXPECT_EQ(InfosOf(parser_), (TPairs{{"Raine page", "r"}}));
}

// Named and numeric entities are decoded, and &#233; becomes the bytes C3 A9. A bare "&" or an
// unknown entity such as &nbsp; is kept as written. A byte that is not valid UTF-8 is read as
// Latin-1, whether or not the file declares it, so 0xE9 also becomes C3 A9.
TEST_F(XmlParserTest, TextsAreDecodedIntoUtf8) {
    const struct {
        const char* label;
        std::string file;
        std::string caption;
        std::string url;
    } cases[] = {
        {"entities", "<quarmelleconfigfile><datafile referencename='m'>"
                     "<webgamepage caption='&lt;Caf&#233;&gt; &quot;x&quot; &apos;y&apos;' url='a?b=1&amp;c=&#x32;'/>"
                     "</datafile></quarmelleconfigfile>",
         "<Caf\xc3\xa9> \"x\" 'y'", "a?b=1&c=2"},
        {"bare ampersand", "<quarmelleconfigfile><datafile referencename='m'>"
                           "<webgamepage caption='Tom & Jerry &nbsp;' url='a?b=1&c=2'/>"
                           "</datafile></quarmelleconfigfile>",
         "Tom & Jerry &nbsp;", "a?b=1&c=2"},
        {"latin-1 without declaration", "<quarmelleconfigfile><datafile referencename='m'>"
                                        "<webgamepage caption='Caf\xe9' url='u'/></datafile></quarmelleconfigfile>",
         "Caf\xc3\xa9", "u"},
        {"declared latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><quarmelleconfigfile>"
                             "<datafile referencename='m'><webgamepage caption='Caf\xe9' url='u'/></datafile>"
                             "</quarmelleconfigfile>",
         "Caf\xc3\xa9", "u"},
        {"utf-8", "<quarmelleconfigfile><datafile referencename='m'>"
                  "<webgamepage caption='\xe6\x97\xa5\xe6\x9c\xac' url='u'/></datafile></quarmelleconfigfile>",
         "\xe6\x97\xa5\xe6\x9c\xac", "u"},
    };
    for (const auto& c : cases) {
        Write(c.file);
        parser_.SetEmulatorRefName("m");
        EXPECT_EQ(InfosOf(parser_), (TPairs{{c.caption, c.url}})) << c.label;
    }
}

TEST_F(XmlParserTest, MissingFile) {
    parser_.SetConfigXmlFileName(dir_ / "config.xml");
    try {
        parser_.SetEmulatorRefName("mame");
        // FAIL ends the test here, because the catch block would otherwise be skipped silently.
        FAIL() << "no error";
    } catch (const qmxmlparser::EFileNotFound& e) {
        EXPECT_EQ(e.Message(), "Config file " + (dir_ / "config.xml") + " not found");
    }
    EXPECT_EQ(parser_.Infos.Count(), 0u);
    EXPECT_EQ(parser_.WebUpdates.Count(), 0u);
    // A folder of that name is no file either.
    WriteFile(dir_ / "config.xml/inner", "");
    EXPECT_THROW(parser_.SetEmulatorRefName(""), qmxmlparser::EFileNotFound);
}

// An empty file, a file of only whitespace, or one with another root element raises nothing and
// yields nothing, even when that root holds a matching block.
TEST_F(XmlParserTest, EmptyFilesAndFilesWithoutOurRoot) {
    for (const char* text : {"", "  \n\t\r\n", "<?xml version='1.0'?><other><datafile referencename='m'>"
                                               "<webgamepage caption='c' url='u'/></datafile></other>"}) {
        Write(text);
        EXPECT_NO_THROW(parser_.SetEmulatorRefName("m")) << text;
        EXPECT_EQ(parser_.Infos.Count(), 0u) << text;
        EXPECT_EQ(parser_.WebUpdates.Count(), 0u) << text;
    }
    // What follows the root is not read, and not judged.
    Write("<quarmelleconfigfile><webupdate sitename='s' url='u'/></quarmelleconfigfile>"
          "<webupdate sitename='after' url='v'/> trailing <junk");
    // Reading stops once the root closes, so the second webupdate and the junk after it are
    // neither taken nor reported.
    EXPECT_NO_THROW(parser_.SetEmulatorRefName(""));
    EXPECT_EQ(SitesOf(parser_), (TPairs{{"s", "u"}}));
}

// Everything readable is read, whatever comes after a fault; the warning names the line
// of the first part that could not be read.
TEST_F(XmlParserTest, MalformedFilesGiveAClearErrorAndKeepWhatCameBefore) {
    const struct {
        const char* label;
        const char* text;
        size_t infos;
        size_t sites;
        int line;
    } cases[] = {
        {"unclosed root", "<quarmelleconfigfile><webupdate sitename='s' url='u'/>", 0, 1, 1},
        {"unclosed block", "<quarmelleconfigfile><datafile referencename='m'><webgamepage caption='c' url='u'/>", 1, 0,
         1},
        {"unclosed page", "<quarmelleconfigfile><datafile referencename='m'><webgamepage caption='c' url='u'", 0, 0, 1},
        {"crossed tags", "<quarmelleconfigfile><datafile referencename='m'><webgamepage caption='c' url='u'/>"
                         "</webupdate></datafile></quarmelleconfigfile>",
         1, 0, 1},
        {"unquoted value", "<quarmelleconfigfile><webupdate sitename=s url='u'/></quarmelleconfigfile>", 0, 0, 1},
        {"not xml", "this is not a configuration file", 0, 0, 1},
        {"binary", "\x01\x02\xff\xfe<<<>>>\x7f", 0, 0, 1},
        // A "<" inside a caption is read as part of it; a caption without its closing
        // quote costs its own page only.
        {"stray < in a caption, lost quote in another", R"(<?xml version="1.0"?>
<quarmelleconfigfile>
  <datafile referencename="m">
    <webgamepage caption="Rock < Roll" url="https://a.example/%1"/>
    <webgamepage caption="Broken url="https://b.example/%1"/>
    <webgamepage caption="After" url="https://c.example/%1"/>
    <webgamepage caption="Last" url="https://d.example/%1"/>
  </datafile>
  <webupdate>
    <site sitename="One" url="https://one.example/list.txt"/>
  </webupdate>
  <webupdate sitename="Two" url="https://two.example/list.txt"/>
</quarmelleconfigfile>
)",
         3, 2, 5},
    };
    for (const auto& c : cases) {
        const std::string name = Write(c.text);
        try {
            parser_.SetEmulatorRefName("m");
            // ADD_FAILURE, not FAIL, so the counts below are still checked and the loop goes on to
            // the remaining cases.
            ADD_FAILURE() << c.label << ": no error";
        } catch (const qmxmlparser::EBadConfigFile& e) {
            EXPECT_NE(e.Message().find(name), std::string::npos) << c.label;
            EXPECT_NE(e.Message().find("line"), std::string::npos) << c.label;
            EXPECT_NE(e.Message().find("(line " + std::to_string(c.line) + ")"), std::string::npos)
                << c.label << ": " << e.Message();
        }
        EXPECT_EQ(parser_.Infos.Count(), c.infos) << c.label;
        EXPECT_EQ(parser_.WebUpdates.Count(), c.sites) << c.label;
    }
}
