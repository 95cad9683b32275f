/*
 * Checks the About window in two tests. The first feeds it texts full of HTML and expects labels
 * and memos to show that markup verbatim as plain text. It also expects a hovered link to put its
 * target in the status bar and to clear it on leave, and the fixed link labels to pass
 * IsSafeTarget. The second points QUARMELLE_HOME at a temporary folder, fills the global Config's
 * open datafile, and expects showing the window to return to the first tab and fill its fields
 * from those settings.
 */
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
#include "commands/AboutTestSupport.h"
#include "filesdb/CrcPlugIn.h"
#include "support/TestSupport.h"
#include "ui/About.h"
#include "ui/commands/AboutTexts.h"
#include "ui/controls/mUrlLabel.h"

using namespace qm;

namespace {

using qm::test::Header;
using qm::test::TScopedEnv;

// EXPECT_NE is used because gtest's ASSERT macros work only in functions returning void. A missing
// child is reported by name, and nullptr is returned.
template <class T>
T* Find(QWidget& w, const char* name) {
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

std::string Text(QWidget& w, const char* name) { return Find<QLabel>(w, name)->text().toStdString(); }
std::string Url(QWidget& w, const char* name) { return Find<TmUrlLabel>(w, name)->URL().toStdString(); }

}  // namespace

TEST(AboutTest, WindowShowsThirdPartyTextsAsPlainTextAndLinkTargetsInTheStatusBar) {
    TAboutFrm about;
    TDataFile header = Header();
    // Markup in these fields must come back unchanged from the labels, which shows it is not
    // rendered.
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
        // Every label named with the Lbl prefix must use Qt::PlainText, not only the ones checked
        // above.
        if (label->objectName().startsWith("Lbl")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(Find<QPlainTextEdit>(about, "MemoPlugin")->toPlainText().toStdString(), "<h1>big</h1>");
    // This text comes from Header(), since this test sets no comment of its own.
    EXPECT_EQ(Find<QPlainTextEdit>(about, "MemoDat")->toPlainText().toStdString(),
              "first line\nsecond <b>line</b>");
    EXPECT_EQ(Url(about, "LblDatWebPage"), "http://www.dat.example/mame/");
    EXPECT_EQ(Url(about, "LblPluginWebPage"), "http://plugins.example");

    TmUrlLabel* link = Find<TmUrlLabel>(about, "LblDatWebPage");
    // Enter and Leave are sent straight to the label, so no real mouse movement is needed.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_EQ(about.StatusBar()->currentMessage().toStdString(), "http://www.dat.example/mame/");
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_EQ(about.StatusBar()->currentMessage().toStdString(), "");

    // The maker's and the translator's links are there and open only web or mail.
    for (const char* name : {"mUrlLabel1", "mUrlLabel2", "mUrlLabel3", "LblTransAuthor", "LblTransWebPage"}) {
        about.FormShow();
        // Attaches the label name to any failure in this pass.
        SCOPED_TRACE(name);
        const QString url = Find<TmUrlLabel>(about, name)->URL();
        EXPECT_TRUE(TmUrlLabel::IsSafeTarget(url)) << url.toStdString();
    }
}

TEST(AboutTest, ShowReadsTheOpenDatafileFromTheSettings) {
    test::TTempDir home;
    test::TTempFolder tmp;
    // The config reads and writes under the temporary home, and the old value returns when homeEnv
    // goes.
    TScopedEnv homeEnv("QUARMELLE_HOME", home.Path());
    TGlobalConfig global(home / "quarmelle");
    // Stops here, before the dereferences below, if TGlobalConfig set no global Config.
    ASSERT_NE(Config, nullptr);
    Config->DataFile->FileName = tmp / "work/Neo Geo.dat";
    Config->DataFile->Email = "maker@dat.example";  // but no author
    Config->DataFile->Comment = {"one", "two"};
    TAboutFrm about;
    about.Config = Config;
    // A non-first tab is chosen so that the check after show() proves the window resets it to 0.
    about.PageControl1()->setCurrentIndex(3);
    about.show();
    EXPECT_EQ(about.PageControl1()->currentIndex(), 0);
    // The folder and the ".dat" extension are stripped from the file name.
    EXPECT_EQ(Text(about, "LblDatName"), "Neo Geo");
    EXPECT_EQ(Text(about, "LblDatAuthor"), "N/A");
    // Although an email is set, no author means the label shows "N/A" and carries no link.
    EXPECT_EQ(Url(about, "LblDatAuthor"), "");
    EXPECT_EQ(Text(about, "LblDatPlugin"), "arcade.dll");
    EXPECT_EQ(Find<QPlainTextEdit>(about, "MemoDat")->toPlainText().toStdString(), "one\ntwo");
    EXPECT_EQ(Text(about, "Version"), TConfig::CurrentVersion);
    EXPECT_EQ(Text(about, "LblPlugInFileName"), "");  // no plug-in given
    about.hide();
}
