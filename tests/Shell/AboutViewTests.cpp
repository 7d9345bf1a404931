/*
 * Checks the about sheet from three sides: the version text it composes, its behaviour as a sheet
 * of a launched app, and the licence folder it points to. The version and credits tests call
 * static functions and need no app. The sheet tests launch a VelmoraApp, wait for its main window
 * to be exposed, then drive it with menu actions, clicks and Escape. The scripted user interaction
 * records the URLs the sheet opens, so a test compares them as a list.
 */
#include "Shell/AboutView.h"

#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/WaitLimit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using velmora::test::ScopedUserInteraction;

namespace {

// The two parts fall back separately: "1.4" with an empty build gives "Version 1.4 (36)", keeping
// the version that was passed. The fallback 2.0 and 36 are written out here, so a change to them
// in AboutView must be made here too.
TEST(AboutView, VersionLineFallsBackWhenTheBuildGivesNone)
{
    EXPECT_EQ(AboutView::versionLine("1.4", "212"), "Version 1.4 (212)");
    EXPECT_EQ(AboutView::versionLine("", ""), "Version 2.0 (36)");
    EXPECT_EQ(AboutView::versionLine("1.4", ""), "Version 1.4 (36)");
    // The running build names its own version.
    EXPECT_TRUE(AboutView::versionLine().startsWith("Version " VELMORA_VERSION " ("));
}

class AboutSheetTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the tests can rely on an
    // exposed main window.
    void SetUp() override
    {
        app.launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.mainWindow(), velmora::test::waitLimitMs));
    }

    // Members are built in this order and destroyed in reverse, so the app starts after the other
    // two and is gone before them.
    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

TEST_F(AboutSheetTest, MenuItemOpensTheSheetAndEscapeClosesEachSheetInTurn)
{
    app.menus()->action("app.about")->trigger();
    QCoreApplication::processEvents();
    // The search goes down the object tree, so the sheet must be a descendant of the main window
    // to be found.
    auto* about = app.mainWindow()->findChild<AboutView*>();
    ASSERT_TRUE(about);
    EXPECT_TRUE(app.isAboutShown());
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->versionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The QPointer turns null when the dialog is deleted, so it can still be tested after Escape
    // has closed it.
    QPointer<EULAView> eula = about->showEULA();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(eula, velmora::test::waitLimitMs));
    QTest::keyClick(eula, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!eula || !eula->isVisible()); // closed, and deleted once closed
    EXPECT_TRUE(about->isVisible());

    QTest::keyClick(about, Qt::Key_Escape);
    // Delivers pending deleteLater requests now instead of leaving them to an event loop. The
    // sheet may be gone afterwards, so the remaining checks go through the app and not through the
    // pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app.isAboutShown());
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

TEST_F(AboutSheetTest, LinksOpenTheirAddressesAndTheSheetStays)
{
    AboutView* about = app.showAbout();
    QTest::mouseClick(about->findChild<QAbstractButton*>("about.website"), Qt::LeftButton);
    const auto actions = about->supportMenuButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    actions[0]->trigger();
    actions[1]->trigger();
    about->legalMenuButton()->menu()->actions()[1]->trigger();
    // The whole list is compared, so order and count matter: website, support page, support mail,
    // privacy. The menu entries are picked by index, so inserting one shifts what these lines
    // trigger.
    EXPECT_EQ(ui->openedURLs, (std::vector<std::string>{AboutView::websiteURL, MenuCommands::supportURL(),
                                                        AboutView::supportEmailURL, AboutView::privacyURL}));
    EXPECT_TRUE(about->isVisible());
    // The credits name FFmpeg's licence as the distribution builds it and open the licence texts.
    QAction* credits = about->legalMenuButton()->menu()->actions()[2];
    EXPECT_TRUE(credits->text().contains("GPL"));
    credits->trigger();
    // This must be the fifth URL, after the four above; otherwise back() could be an earlier one.
    ASSERT_EQ(ui->openedURLs.size(), 5u);
    EXPECT_EQ(ui->openedURLs.back(), QUrl::fromLocalFile(AboutView::openSourceFolder()).toString().toStdString());
}

// The build gathers the licence texts of everything the app links and ships from the installed
// packages; each statement's full licence texts come along.
TEST(AboutView, TheCreditsFolderHoldsTheLicenceOfEveryLinkedLibrary)
{
    const QDir folder(AboutView::openSourceFolder());
    // A file that cannot be opened reads as empty text, so a missing file fails the content check
    // that follows instead of needing one of its own.
    auto read = [&](const QString& name) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString index = read("README.txt");
    for (const char* component : {"FFmpeg", "x264", "x265", "Qt", "Qt SVG", "PortAudio", "nlohmann-json", "OpenSSL",
                                  "libheif", "libde265", "libtiff", "Bravura"})
        EXPECT_TRUE(index.contains(component)) << component;
    EXPECT_TRUE(index.contains("GPL 2 or later, as Debian builds it"));
    // Bravura has no entry here because its text is checked only under the condition at the end.
    for (const char* file : {"FFmpeg.txt", "x264.txt", "x265.txt", "Qt.txt", "Qt-SVG.txt", "PortAudio.txt",
                             "nlohmann-json.txt", "OpenSSL.txt", "libheif.txt", "libde265.txt", "libtiff.txt"}) {
        const QString text = read(file);
        EXPECT_TRUE(text.contains("Copyright", Qt::CaseInsensitive)) << file;
    }
    EXPECT_TRUE(read("FFmpeg.txt").contains("GNU General Public License"));
    EXPECT_TRUE(read("OpenSSL.txt").contains("Apache"));
    for (const char* licence : {"GPL-2", "LGPL-2.1", "LGPL-3", "Apache-2.0"})
        EXPECT_TRUE(read(QStringLiteral("common-licenses/") + licence).contains("License")) << licence;
    // The font's licence comes with the font when install-deps has fetched it.
    if (QFileInfo::exists(QStringLiteral(VELMORA_RESOURCE_DIR "/Fonts/Bravura-OFL.txt"))) {
        EXPECT_TRUE(read("Bravura.txt").contains("SIL OPEN FONT LICENSE Version 1.1"));
    }
}

} // namespace
