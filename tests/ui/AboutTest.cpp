#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdlib>
#include <optional>

#include "catalogue/config.h"
#include "filesdb/CrcPlugIn.h"
#include "support/TestSupport.h"
#include "ui/About.h"
#include "ui/AboutTexts.h"
#include "ui/controls/mUrlLabel.h"

using namespace qm;

namespace {

TDataFile Header() {
    TDataFile h;
    h.FileName = "/tmp/qm-private/Mame.dat";
    h.Author = "Dat Maker";
    h.Email = "maker@dat.example";
    h.HomePage = "Dat Home";
    h.Url = "www.dat.example/mame/";
    h.CreditsVersion = "0.97";
    h.Date = "2005-03-01";
    h.EmuVersion = "MAME 0.97";
    h.RefName = "mame";
    h.PlugIn = "arcade.dll";
    h.Comment = {"first line", "second <b>line</b>"};
    return h;
}

using qm::test::TScopedEnv;

template <class T>
T* Find(QWidget& w, const char* name) {
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

std::string Text(QWidget& w, const char* name) { return Find<QLabel>(w, name)->text().toStdString(); }
std::string Url(QWidget& w, const char* name) { return Find<TmUrlLabel>(w, name)->URL().toStdString(); }

}  // namespace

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

TEST(AboutTest, WindowShowsThirdPartyTextsAsPlainTextAndLinkTargetsInTheStatusBar) {
    TAboutFrm about;
    TDataFile header = Header();
    header.Author = "<a href=\"file:///etc\">click</a>";
    header.RefName = "<b>mame</b>";
    const TAboutDatafile datafile = AboutDatafileOf(header);
    const TAboutPlugIn plugIn{"arcade.dll", "1.0", "plugins.example", "<i>Someone</i>", "a@b.example",
                              "<h1>big</h1>"};
    about.ShowTexts(BuildAboutTexts(&plugIn, &datafile));
    EXPECT_EQ(Text(about, "LblDatAuthor"), header.Author);
    EXPECT_EQ(Text(about, "LblDatRefName"), "<b>mame</b>");
    EXPECT_EQ(Text(about, "LblPluginAuthor"), "<i>Someone</i>");
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->objectName().startsWith("Lbl")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(Find<QPlainTextEdit>(about, "MemoPlugin")->toPlainText().toStdString(), "<h1>big</h1>");
    EXPECT_EQ(Find<QPlainTextEdit>(about, "MemoDat")->toPlainText().toStdString(),
              "first line\nsecond <b>line</b>");
    EXPECT_EQ(Url(about, "LblDatWebPage"), "http://www.dat.example/mame/");
    EXPECT_EQ(Url(about, "LblPluginWebPage"), "http://plugins.example");

    TmUrlLabel* link = Find<TmUrlLabel>(about, "LblDatWebPage");
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_EQ(about.StatusBar()->currentMessage().toStdString(), "http://www.dat.example/mame/");
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_EQ(about.StatusBar()->currentMessage().toStdString(), "");

    // The maker's and the translator's links are there and open only web or mail.
    for (const char* name : {"mUrlLabel1", "mUrlLabel2", "mUrlLabel3", "LblTransAuthor", "LblTransWebPage"}) {
        about.FormShow();
        SCOPED_TRACE(name);
        const QString url = Find<TmUrlLabel>(about, name)->URL();
        EXPECT_TRUE(TmUrlLabel::IsSafeTarget(url)) << url.toStdString();
    }
}

TEST(AboutTest, ShowReadsTheOpenDatafileFromTheSettings) {
    test::TTempDir home, tmp;
    TScopedEnv homeEnv("QUARMELLE_HOME", home.Path());
    TScopedEnv tmpEnv("TMPDIR", tmp.Path());
    TGlobalConfig global(home / "quarmelle");
    ASSERT_NE(Config, nullptr);
    Config->DataFile->FileName = tmp / "work/Neo Geo.dat";
    Config->DataFile->Email = "maker@dat.example";  // but no author
    Config->DataFile->Comment = {"one", "two"};
    TAboutFrm about;
    about.Config = Config;
    about.PageControl1()->setCurrentIndex(3);
    about.show();
    EXPECT_EQ(about.PageControl1()->currentIndex(), 0);
    EXPECT_EQ(Text(about, "LblDatName"), "Neo Geo");
    EXPECT_EQ(Text(about, "LblDatAuthor"), "N/A");
    EXPECT_EQ(Url(about, "LblDatAuthor"), "");
    EXPECT_EQ(Text(about, "LblDatPlugin"), "arcade.dll");
    EXPECT_EQ(Find<QPlainTextEdit>(about, "MemoDat")->toPlainText().toStdString(), "one\ntwo");
    EXPECT_EQ(Text(about, "Version"), TConfig::CurrentVersion);
    EXPECT_EQ(Text(about, "LblPlugInFileName"), "");  // no plug-in given
    about.hide();
}
