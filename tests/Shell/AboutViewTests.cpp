#include "Shell/AboutView.h"

#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using velmora::test::ScopedUserInteraction;

namespace {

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
    void SetUp() override
    {
        app.launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.mainWindow()));
    }

    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

TEST_F(AboutSheetTest, MenuItemOpensTheSheetAndEscapeClosesEachSheetInTurn)
{
    app.menus()->action("app.about")->trigger();
    QCoreApplication::processEvents();
    auto* about = app.mainWindow()->findChild<AboutView*>();
    ASSERT_TRUE(about);
    EXPECT_TRUE(app.isAboutShown());
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->versionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    QPointer<EULAView> eula = about->showEULA();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(eula));
    QTest::keyClick(eula, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!eula || !eula->isVisible()); // closed, and deleted once closed
    EXPECT_TRUE(about->isVisible());

    QTest::keyClick(about, Qt::Key_Escape);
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
    EXPECT_EQ(ui->openedURLs, (std::vector<std::string>{AboutView::websiteURL, MenuCommands::supportURL(),
                                                        AboutView::supportEmailURL, AboutView::privacyURL}));
    EXPECT_TRUE(about->isVisible());
    // The credits name FFmpeg's licence as the distribution builds it.
    EXPECT_TRUE(about->legalMenuButton()->menu()->actions()[2]->text().contains("GPL"));
}

} // namespace
