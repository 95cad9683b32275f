// What the about box shows, without the box: which fields read "N/A", which become
// links and to what.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/config.h"
#include "commands/AboutTestSupport.h"
#include "filesdb/CrcPlugIn.h"
#include "ui/commands/AboutTexts.h"

using namespace qm;
using qm::test::Header;

TEST(AboutTest, LinkTargetsGetOneSchemeAndOnlySafeOnes) {
    struct Case {
        std::string address, web, mail;
    } cases[] = {
        {"", "", ""},
        {"www.site.example/", "http://www.site.example/", "mailto:www.site.example/"},
        {"http://site.example", "http://site.example", "mailto:http://site.example"},
        {"https://site.example", "https://site.example", "mailto:https://site.example"},
        {"file:///etc/passwd", "", "mailto:file:///etc/passwd"},
        {"someone@mail.example", "http://someone@mail.example", "mailto:someone@mail.example"},
        {"MAILTO:someone@mail.example", "http://MAILTO:someone@mail.example", "MAILTO:someone@mail.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(WebUrl(c.address), c.web);
        EXPECT_EQ(MailUrl(c.address), c.mail);
    }
}

TEST(AboutTest, DatafileTabFromTheHeader) {
    struct Case {
        const char* what;
        void (*change)(TDataFile&);
        std::string author, authorUrl, webPage, webUrl, version, plugIn;
    } cases[] = {
        {"complete", [](TDataFile&) {}, "Dat Maker", "mailto:maker@dat.example", "Dat Home",
         "http://www.dat.example/mame/", "0.97", "arcade.dll"},
        {"no author", [](TDataFile& h) { h.Author.clear(); }, "N/A", "", "Dat Home",
         "http://www.dat.example/mame/", "0.97", "arcade.dll"},
        {"no e-mail", [](TDataFile& h) { h.Email.clear(); }, "Dat Maker", "", "Dat Home",
         "http://www.dat.example/mame/", "0.97", "arcade.dll"},
        {"no home page", [](TDataFile& h) { h.HomePage.clear(); }, "Dat Maker", "mailto:maker@dat.example",
         "N/A", "", "0.97", "arcade.dll"},
        {"url with its scheme", [](TDataFile& h) { h.Url = "https://dat.example"; }, "Dat Maker",
         "mailto:maker@dat.example", "Dat Home", "https://dat.example", "0.97", "arcade.dll"},
        {"url of a local file", [](TDataFile& h) { h.Url = "file:///home/user/.ssh/id"; }, "Dat Maker",
         "mailto:maker@dat.example", "Dat Home", "", "0.97", "arcade.dll"},
        {"no version, no plug-in", [](TDataFile& h) { h.CreditsVersion.clear(), h.PlugIn.clear(); },
         "Dat Maker", "mailto:maker@dat.example", "Dat Home", "http://www.dat.example/mame/", "N/A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDataFile header = Header();
        c.change(header);
        const TAboutDatafile datafile = AboutDatafileOf(header);
        const TAboutTexts t = BuildAboutTexts(nullptr, &datafile);
        EXPECT_EQ(t.DatName, "Mame");
        EXPECT_EQ(t.DatAuthor.Caption, c.author);
        EXPECT_EQ(t.DatAuthor.Url, c.authorUrl);
        EXPECT_EQ(t.DatWebPage.Caption, c.webPage);
        EXPECT_EQ(t.DatWebPage.Url, c.webUrl);
        EXPECT_EQ(t.DatVersion, c.version);
        EXPECT_EQ(t.DatPlugin, c.plugIn);
        EXPECT_EQ(t.DatDate, "2005-03-01");
        EXPECT_EQ(t.DatEmul, "MAME 0.97");
        EXPECT_EQ(t.DatRefName, "mame");
        EXPECT_EQ(t.DatComment, header.Comment);
    }
    // A header that is all empty.
    const TAboutDatafile empty;
    const TAboutTexts t = BuildAboutTexts(nullptr, &empty);
    for (const std::string* field : {&t.DatName, &t.DatAuthor.Caption, &t.DatWebPage.Caption, &t.DatVersion,
                                     &t.DatDate, &t.DatEmul, &t.DatRefName})
        EXPECT_EQ(*field, "N/A");
    EXPECT_EQ(t.DatPlugin, "");
    EXPECT_EQ(t.Version, TConfig::CurrentVersion);
}

TEST(AboutTest, PlugInTabLinksOnlyWhatThePlugInGives) {
    TAboutPlugIn p{"arcade.dll", "1.0", "", "Quarmelle", "", "CRC32 of the whole file"};
    TAboutTexts t = BuildAboutTexts(&p, nullptr);
    EXPECT_EQ(t.PlugInFileName, "arcade.dll");
    EXPECT_EQ(t.PluginVersion, "1.0");
    EXPECT_EQ(t.PluginWebPage.Caption, "");
    EXPECT_EQ(t.PluginWebPage.Url, "");  // not a bare "http://"
    EXPECT_EQ(t.PluginAuthor.Caption, "Quarmelle");
    EXPECT_EQ(t.PluginAuthor.Url, "");  // not a bare "mailto:"
    EXPECT_EQ(t.PluginDescription, "CRC32 of the whole file");
    p.WebPage = "plugins.example/arcade";
    p.Email = "author@plugins.example";
    t = BuildAboutTexts(&p, nullptr);
    EXPECT_EQ(t.PluginWebPage.Url, "http://plugins.example/arcade");
    EXPECT_EQ(t.PluginAuthor.Url, "mailto:author@plugins.example");
    // A plug-in that is not loaded has nothing to say.
    const TCrcPlugIn none;
    const TAboutPlugIn q = AboutPlugInOf(none);
    EXPECT_EQ(q.FileName + q.Version + q.WebPage + q.Author + q.Email + q.Description, "");
}

