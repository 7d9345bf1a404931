// The show toolbar and its display-output menu.

#include "Controls/InspectorMenu.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/WindowLevel.h"
#include "Playback/ConductorWindowController.h"
#include "ShowEditor/ActSelector.h"
#include "ShowEditor/ConductorOutputMenu.h"
#include "ShowEditor/ShowEditorFixture.h"
#include "ShowEditor/ShowToolbar.h"
#include "Support/MainLoopWait.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

using namespace velmora::test;

namespace {

// Puts a toolbar bound to the fixture's app into a shown window, so tests can click its real
// buttons and read what is visible. A test first loads a cue or makes a show, calls showToolbar()
// once, and calls settle() after a change to the app before it reads the toolbar again.
class ShowToolbarTest : public ShowEditorFixture {
protected:
    void showToolbar()
    {
        // Stored before the assertion below, because a failed ASSERT in a helper returns from the
        // helper alone and the test carries on with this pointer.
        toolbar = new ShowToolbar(app);
        window.layout->addWidget(toolbar);
        window.window.resize(900, 60);
        ASSERT_TRUE(window.show());
        settle();
    }
    void settle() { velmora::test::runMainLoopTurns(2); }
    // Measures visibility relative to the toolbar: a widget counts as shown if it would appear
    // whenever the toolbar does, whatever the state of the window around it.
    bool shown(QWidget* widget) { return widget->isVisibleTo(toolbar); }

    ShownWindow window;
    ShowToolbar* toolbar = nullptr;
};

TEST_F(ShowToolbarTest, WithoutAShowItNamesTheCueAndOffersToCreateOne)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("Main Title.mid"), false));
    showToolbar();
    EXPECT_EQ(toolbar->titleLabel()->text(), QString::fromStdString(app.cueName()));
    EXPECT_FALSE(shown(toolbar->cueCountLabel()));
    EXPECT_FALSE(shown(toolbar->actSelector()));
    EXPECT_TRUE(shown(toolbar->cueEditorLabel()));
    EXPECT_EQ(toolbar->cueEditorLabel()->text(), "Cue Editor");
    EXPECT_FALSE(shown(toolbar->editorSelector()));
    ASSERT_TRUE(shown(toolbar->createShowButton()));
    // The click must create the show from the cue that is already loaded, which is why the count
    // below reads "1 Cue", in the singular.
    QTest::mouseClick(toolbar->createShowButton(), Qt::LeftButton);
    ASSERT_TRUE(app.show());
    settle();
    EXPECT_FALSE(shown(toolbar->createShowButton()));
    EXPECT_TRUE(shown(toolbar->editorSelector()));
    EXPECT_EQ(toolbar->editorSelector()->size(), QSize(220, 28));
    EXPECT_EQ(toolbar->cueCountLabel()->text(), "1 Cue");
}

TEST_F(ShowToolbarTest, TheSecondLineCountsTheActsCuesOrPicksTheAct)
{
    makeShow({"A", "B"});
    showToolbar();
    EXPECT_EQ(toolbar->titleLabel()->text(), QString::fromStdString(app.show()->name));
    EXPECT_EQ(toolbar->cueCountLabel()->text(), "2 Cues");
    EXPECT_EQ(ShowToolbar::cueCountText(0), "0 Cues");
    // Taken before addAct(), which makes the new act the active one: the menu then shows option 1,
    // and choosing option 0 has to lead back to this id.
    const Uuid first = activeAct().id;
    ASSERT_TRUE(app.addAct());
    settle();
    EXPECT_FALSE(shown(toolbar->cueCountLabel()));
    ASSERT_TRUE(shown(toolbar->actSelector()));
    InspectorMenu* menu = toolbar->actSelector()->menu();
    ASSERT_EQ(menu->optionCount(), 2);
    EXPECT_EQ(menu->shownOption(), 1);
    menu->choose(0);
    EXPECT_EQ(activeAct().id, first);
}

TEST_F(ShowToolbarTest, ExportAsksTheWindowAndBusyStatesDisableWhatTheyMust)
{
    makeShow({"A"});
    showToolbar();
    // The request is a token whose value means nothing by itself. A click is recognised by the
    // token having changed.
    const Uuid request = app.exportRequest();
    QTest::mouseClick(toolbar->exportButton(), Qt::LeftButton);
    EXPECT_NE(app.exportRequest(), request);

    app.setIsSavingShow(true);
    settle();
    EXPECT_FALSE(toolbar->exportButton()->isEnabled());
    EXPECT_TRUE(toolbar->outputMenu()->isEnabled());
    EXPECT_FALSE(toolbar->actSelector()->isEnabled());
    // Cleared before the export flag is set, so that the disabled toolbar below is due to
    // exporting alone.
    app.setIsSavingShow(false);
    app.setIsExporting(true);
    settle();
    EXPECT_FALSE(toolbar->isEnabled());
    app.setIsExporting(false);
    settle();
    EXPECT_TRUE(toolbar->isEnabled());
    // In Qt a child reports itself disabled while its parent is, so this also proves that the
    // button's own state came back after saving.
    EXPECT_TRUE(toolbar->exportButton()->isEnabled());
}

TEST_F(ShowToolbarTest, TheConductorWindowFloatsWhileKeptOnTopAndTheAudienceWindowNever)
{
    makeShow({"A"});
    showToolbar();
    ConductorOutputMenu* output = toolbar->outputMenu();
    EXPECT_EQ(output->text(), "Display Output");
    EXPECT_EQ(output->toolTip(), "Conductor, Audience and Floating Overlay Windows");
    // Triggered before a conductor window exists: the choice has to be remembered and applied when
    // the window opens. The second trigger further down has to reach the window that is already
    // open.
    output->keepOnTopAction()->trigger();
    EXPECT_TRUE(app.conductorKeepOnTop());
    output->conductorAction()->trigger();
    ASSERT_TRUE(app.conductorWindow);
    EXPECT_EQ(windowLevel(*app.conductorWindow->window()), WindowLevel::floating);
    output->keepOnTopAction()->trigger();
    EXPECT_FALSE(app.conductorKeepOnTop());
    EXPECT_EQ(windowLevel(*app.conductorWindow->window()), WindowLevel::normal);
    output->audienceAction()->trigger();
    ASSERT_TRUE(app.audienceWindow);
    EXPECT_EQ(windowLevel(*app.audienceWindow->window()), WindowLevel::normal);
    // The floating overlay's two commands follow a separator.
    const QList<QAction*> items = output->menu()->actions();
    // Guards the fixed indexes below. The separator counts as an action, so six entries are three
    // commands, the separator at 3 and two commands.
    ASSERT_EQ(items.size(), 6);
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4]->text(), "Show Floating Overlay");
}

} // namespace
