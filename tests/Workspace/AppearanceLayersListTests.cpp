/*
 * Opens the main window on one MIDI cue and checks the navigator's list of appearance elements:
 * which rows it shows, how it marks an element that is switched off, and what a click on a row
 * selects. Changes are made on the state or the presentation and reach the widgets through the
 * main loop, so the tests call settle() between a change and the check of its result.
 */
#include "Workspace/AppearanceLayersList.h"

#include "Controls/WorkbenchButtons.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspaceNavigator.h"
#include "Workspace/WorkspacePresentation.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
using E = AppearanceElement;

namespace {

class AppearanceLayersListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(velmora::test::launchMainWindow(app));
        for (const char* name : {"Reel.mid", "Chase.mid", "Finale.mid"})
            MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).note(62, 1920 * 3, 64).write(dir.file(name));
        ASSERT_TRUE(app.state().loadMIDI(dir.file("Reel.mid"), false));
        settle();
    }
    void settle() { velmora::test::runMainLoopTurns(5); }
    // Searches the navigator on each call, so no pointer to the list is kept across changes of the
    // window.
    AppearanceLayersList* layers() { return app.contentView()->navigator()->findChild<AppearanceLayersList*>(); }

    // Members are destroyed in reverse order, so the offscreen set-up, the folder and the scripted
    // interaction outlive the app that uses them.
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

TEST_F(AppearanceLayersListTest, ShowTextsAreListedOnlyWithAShow)
{
    ASSERT_TRUE(layers());
    EXPECT_EQ(layers()->listedElements(),
              (std::vector<E>{E::counter, E::cueName, E::streamers, E::punches, E::strikeZone, E::blackBars, E::preview}));
    app.state().importMIDIFiles({dir.file("Chase.mid"), dir.file("Finale.mid")});
    // Turns alerts raised by the import into failures with their text, which explains a missing
    // show below.
    for (const auto& alert : ui->alerts)
        ADD_FAILURE() << alert.title << ": " << alert.message;
    settle();
    ASSERT_TRUE(app.state().show());
    // The seven elements from before plus three that need a show.
    EXPECT_EQ(layers()->listedElements().size(), 10u);
}

TEST_F(AppearanceLayersListTest, SwitchedOffElementsAreMarkedAndChoosingARowOpensItsInspector)
{
    WorkbenchListRow* counter = layers()->row(E::counter);
    // Asks for the label's own hidden flag; isVisible() would also be false whenever a parent is
    // not on screen.
    auto hiddenMark = [](WorkbenchListRow* row) { return !row->findChild<QLabel*>("layers.hidden")->isHidden(); };
    EXPECT_FALSE(hiddenMark(counter));
    EXPECT_EQ(counter->accessibleDescription(), "Visible");
    app.state().setEnableCounter(false);
    settle();
    EXPECT_TRUE(hiddenMark(counter));
    EXPECT_EQ(counter->accessibleDescription(), "Hidden");
    EXPECT_EQ(counter->toolTip(), "Hidden in Preview and Exports");
    app.state().setEnableCounter(true);
    settle();
    EXPECT_FALSE(hiddenMark(counter));
    EXPECT_TRUE(counter->toolTip().isEmpty());
    // The preview cannot be switched off here, so its row states neither condition.
    EXPECT_TRUE(layers()->row(E::preview)->accessibleDescription().isEmpty());

    WorkspacePresentation& presentation = app.contentView()->presentation();
    // Brings the list's tab to the front for the click, which must then open the inspector tab
    // without leaving this one.
    presentation.setNavigatorTab(1);
    settle();
    QTest::mouseClick(layers()->row(E::blackBars), Qt::LeftButton);
    settle();
    EXPECT_EQ(presentation.appearanceElement(), E::blackBars);
    EXPECT_EQ(presentation.inspectorTab(), 1);
    EXPECT_EQ(presentation.navigatorTab(), 1);
    EXPECT_TRUE(layers()->row(E::blackBars)->isSelected());
    EXPECT_FALSE(layers()->row(E::counter)->isSelected());
}

} // namespace
