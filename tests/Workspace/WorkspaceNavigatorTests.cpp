#include "Workspace/WorkspaceNavigator.h"

#include "Controls/WorkbenchButtons.h"
#include "ExportWorkflow/ExportSheetFlow.h"
#include "Platform/UserDefaults.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Timeline/TimelineView.h"
#include "Workspace/ContentView.h"
#include "Workspace/CueBrowserLogic.h"
#include "Workspace/InspectorPanel.h"
#include "Workspace/WorkspaceEditorSelector.h"
#include "Workspace/WorkspaceLayout.h"
#include "Workspace/WorkspacePanelEdge.h"
#include "Workspace/WorkspaceSidebarDivider.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QMenu>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

// Used only as an input. NaN compares unequal to itself, so it could not serve as an expected
// value with EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Fixes the order of the limits: the preferred width is first brought into 180 to 420, then cut to
// the room there is. A preference that is not finite falls back to 220, while an available width
// that is not finite gives 0.
TEST(WorkspaceLayout, NavigatorWidthKeepsWithinItsLimits)
{
    struct Case {
        double preferred, available, expected;
    };
    // In a space of 500 both 300 and 100 come out as 80, so the lower limit of 180 gives way when
    // room is short, and at 400 nothing is left. A space of 700 has room enough, so there 100 is
    // raised to 180.
    for (const Case& c : {Case{300, 1000, 300}, Case{300, 500, 80}, Case{100, 500, 80}, Case{300, 400, 0},
                          Case{300, 100, 0}, Case{100, 700, 180}, Case{1000, 2000, 420}, Case{nan, 1000, 220},
                          Case{inf, 1000, 220}, Case{-50, 1000, 180}, Case{300, nan, 0}, Case{300, inf, 0}}) {
        // Names the failing row of the table, since all rows share one EXPECT line.
        SCOPED_TRACE(testing::Message() << c.preferred << " in " << c.available);
        EXPECT_EQ(WorkspaceLayout::navigatorWidth(c.preferred, c.available), c.expected);
    }
}

TEST(WorkspaceLayout, PreviewTakesWhatTheEditorBandLeaves)
{
    // The band takes 369 of the total: 800 - 369 = 431, and 370 leaves a single unit.
    EXPECT_EQ(WorkspaceLayout::previewHeight(800), 431);
    EXPECT_EQ(WorkspaceLayout::previewHeight(370), 1);
    // 369 is the exact boundary where the preview reaches 0. Smaller, negative and non-finite
    // totals must stay at 0 and never turn into a negative or NaN height.
    for (double total : {369.0, 300.0, 0.5, 0.0, -5.0, nan, inf})
        EXPECT_EQ(WorkspaceLayout::previewHeight(total), 0) << total;
}

TEST(WorkspaceLayout, PictureIsCentredAtSixteenByNine)
{
    using R = WorkspaceLayout::Rect;
    // A margin of 16 on each side leaves 968 by 468. Height is the tighter limit, so the width is
    // 468 * 16 / 9 = 832 and the left edge is (1000 - 832) / 2 = 84.
    EXPECT_EQ(WorkspaceLayout::pictureRect(1000, 500), (R{84, 16, 832, 468}));
    // Here width is the limit: 400 - 32 = 368, the height is 368 * 9 / 16 = 207, and the top is
    // (600 - 207) / 2 = 196.5. The half unit is kept, not rounded.
    EXPECT_EQ(WorkspaceLayout::pictureRect(400, 600), (R{16, 196.5, 368, 207}));
    // The margins use up the whole area, so the picture shrinks to an empty rectangle at the
    // centre (10, 5) and does not get a negative size.
    EXPECT_EQ(WorkspaceLayout::pictureRect(20, 10), (R{10, 5, 0, 0}));
    EXPECT_EQ(WorkspaceLayout::pictureRect(0, 0), (R{0, 0, 0, 0}));
    // A negative or NaN side counts as 0, so no NaN reaches the position either.
    EXPECT_EQ(WorkspaceLayout::pictureRect(-3, nan), (R{0, 0, 0, 0}));
}

// The query is split at white space, and each term has to occur somewhere in the name or the
// timecode, in any order and also in the middle of a word.
TEST(CueBrowserLogic, SearchNeedsEveryTermIgnoringCaseAndAccents)
{
    struct Case {
        const char* query;
        bool expected;
    };
    const QString name = QString::fromUtf8("Réel 2 Fanfare");
    // "e 2 f" passes because the three terms are found separately, while "reel 3" fails on its
    // second term alone. "anfare 02:" fails because the timecode holds no "02:". The no-break
    // space in the last case has to split terms too, or "fanfare reel" would be sought as one
    // piece in the wrong order.
    for (const Case& c : {Case{"", true}, Case{" \t\n", true}, Case{"reel", true}, Case{"FANFARE reel", true},
                          Case{"ree  2", true}, Case{"01:00:10", true}, Case{"e 2 f", true}, Case{"reel 3", false},
                          Case{"anfare 02:", false}, Case{"fanfare\u00a0reel", true}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(CueBrowserLogic::matches(QString::fromUtf8(c.query), name, "01:00:10:00"), c.expected);
    }
}

TEST(CueBrowserLogic, ListsByStartWithUnreadableTimecodesLastAndTiesByIdentifier)
{
    ShowAct act;
    // Builds a cue with just the three fields that listing uses: identifier, name and stored
    // start. The identifier text must parse, because the result is dereferenced unchecked.
    const auto cue = [](const char* id, const char* name, const char* timecode) {
        ShowCue made;
        made.id = *Uuid::fromString(id);
        made.name = name;
        made.project.smpteTimecode = timecode;
        return made;
    };
    // Stored out of order on purpose, so that a list that merely kept the act's order would fail.
    // The two cues at 01:00:00:00 have their higher identifier first, which makes the tie rule
    // visible.
    act.cues = {cue("00000000-0000-0000-0000-000000000004", "Late", "01:02:00:00"),
                cue("00000000-0000-0000-0000-000000000003", "Broken", "soon"),
                cue("00000000-0000-0000-0000-000000000002", "Early B", "01:00:00:00"),
                cue("00000000-0000-0000-0000-000000000001", "Early A", "01:00:00:00"),
                cue("00000000-0000-0000-0000-000000000005", "Open", "01:05:00:00")};
    act.selectedCueID = act.cues[4].id;
    // The open cue's live values stand in for the stored ones.
    const CueBrowserLogic::LiveCue live{"Opening", "00:59:00:00"};
    // With the live start 00:59:00:00 the open cue moves from last readable place to first; its
    // stored 01:05:00:00 would have put it after "Late". "soon" cannot be read as a timecode, so
    // "Broken" goes to the end.
    std::vector<std::string> names;
    for (const ShowCue* listed : CueBrowserLogic::listedCues(&act, "", live))
        names.push_back(CueBrowserLogic::name(act, *listed, live));
    EXPECT_EQ(names, (std::vector<std::string>{"Opening", "Early A", "Early B", "Late", "Broken"}));
    // The search also looks at live values: "open" finds "Opening".
    EXPECT_EQ(CueBrowserLogic::listedCues(&act, "open", live).size(), 1u);
    // 01:05 is only the stored start of the open cue. Its live start is 00:59, so the second term
    // finds nothing.
    EXPECT_TRUE(CueBrowserLogic::listedCues(&act, "Open 01:05", live).empty());
    EXPECT_TRUE(CueBrowserLogic::listedCues(nullptr, "", live).empty());
}

TEST(CueBrowserLogic, HighlightStopsAtBothEnds)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const std::vector<Uuid> ids{a, b, c};
    EXPECT_EQ(CueBrowserLogic::movedHighlight(ids, a, 1), b);
    EXPECT_EQ(CueBrowserLogic::movedHighlight(ids, a, -1), a);
    EXPECT_EQ(CueBrowserLogic::movedHighlight(ids, c, 1), c);
    // With nothing highlighted, a step down enters the list at its first row.
    EXPECT_EQ(CueBrowserLogic::movedHighlight(ids, std::nullopt, 1), a);
    // An identifier that is not in the list, such as a cue the search has just filtered out, is
    // treated like no highlight: a step up enters at the last row.
    EXPECT_EQ(CueBrowserLogic::movedHighlight(ids, Uuid::random(), -1), c);
    EXPECT_EQ(CueBrowserLogic::movedHighlight({}, a, 1), std::nullopt);
}

// Launches the real main window for each test and offers helpers to open documents and read the
// cue list. Members are built in the order they are declared and destroyed in reverse, so the
// temporary directory and the scripted answers exist before the app and outlive it. Keep the app
// last.
class WorkspaceNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside the launch helper would otherwise end only that helper. Passing
        // it on makes SetUp fail, and googletest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(velmora::test::launchMainWindow(app));
    }
    std::filesystem::path cue(const std::string& name)
    {
        // Writes a short MIDI file that carries no start timecode, which is why cues imported from
        // it get an estimated start. Using a name again overwrites the earlier file in the
        // temporary directory.
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).note(62, 1920 * 3, 64).write(dir.file(name));
        return dir.file(name);
    }
    void openShow()
    {
        // Loading one file opens a lone cue without a show; importing two more turns it into a
        // show of three. The order fixes the rows as "Main Title", "Chase", "Finale", which the
        // tests rely on when they use indices.
        ASSERT_TRUE(state().loadMIDI(cue("Main Title.mid"), false));
        state().importMIDIFiles({cue("Chase.mid"), cue("Finale.mid")});
        ASSERT_TRUE(state().show());
        settle();
    }
    // Gives queued work, such as rebuilding the list after a state change, five turns of the main
    // loop to run. Reading rows without it can show the list as it was before the change.
    void settle() { velmora::test::runMainLoopTurns(5); }
    QStringList rowNames()
    {
        QStringList names;
        // The tool tip holds the plain cue name, while a row's accessible name also carries notes
        // such as ", estimated start".
        for (auto* row : navigator()->cueRows())
            names << row->toolTip();
        return names;
    }
    // Needs an open show with an active act, as both are dereferenced unchecked. Where a lone cue
    // may be open, test show() first.
    std::optional<Uuid> openCue() { return state().show()->activeAct()->selectedCueID; }
    AppState& state() { return app.state(); }
    WorkspaceNavigator* navigator() { return app.contentView()->navigator(); }

    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

TEST_F(WorkspaceNavigatorTest, OneCueShowsItsRowAndAShowItsCueList)
{
    // With a lone cue there is no list to browse, so the first tab is called "Cue" and holds a
    // single row; opening a show turns it into the searchable "Cue List".
    ASSERT_TRUE(state().loadMIDI(cue("Main Title.mid"), false));
    settle();
    EXPECT_TRUE(navigator()->isVisible());
    EXPECT_EQ(navigator()->tabButton(0)->text(), "Cue");
    EXPECT_TRUE(navigator()->singleCueRow()->isVisible());
    EXPECT_EQ(navigator()->singleCueRow()->accessibleName(), "Main Title");

    openShow();
    EXPECT_EQ(navigator()->tabButton(0)->text(), "Cue List");
    EXPECT_TRUE(navigator()->searchField()->isVisible());
    EXPECT_EQ(rowNames(), (QStringList{"Main Title", "Chase", "Finale"}));
}

TEST_F(WorkspaceNavigatorTest, SearchNarrowsTheListAndClearsAgain)
{
    openShow();
    navigator()->searchField()->setFocus();
    QTest::keyClicks(navigator()->searchField(), "fin");
    settle();
    EXPECT_EQ(rowNames(), QStringList{"Finale"});
    // Typing adds to the text already there, so the search is now "finx", which matches no cue and
    // brings up the empty label.
    QTest::keyClicks(navigator()->searchField(), "x");
    settle();
    EXPECT_TRUE(navigator()->cueRows().empty());
    EXPECT_TRUE(navigator()->emptyLabel()->isVisible());
    EXPECT_EQ(navigator()->emptyLabel()->text(), "No Matching Cues");
    auto* clear = navigator()->findChild<QAbstractButton*>("cueBrowser.clear");
    // The clear button is there only while the field holds text; it is hidden again once the click
    // has emptied the search.
    ASSERT_TRUE(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    settle();
    EXPECT_EQ(rowNames().size(), 3);
    EXPECT_FALSE(clear->isVisible());

    // Escape empties the search first, then leaves the field.
    navigator()->searchField()->setFocus();
    QTest::keyClicks(navigator()->searchField(), "cha");
    // The first Escape uses itself up on the text: the field is emptied but keeps the keyboard.
    // Only the second one, with nothing left to clear, gives up the focus.
    QTest::keyClick(navigator()->searchField(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(navigator()->searchField()->text().isEmpty());
    EXPECT_TRUE(navigator()->searchField()->hasFocus());
    EXPECT_EQ(rowNames().size(), 3);
    QTest::keyClick(navigator()->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(navigator()->searchField()->hasFocus());
}

TEST_F(WorkspaceNavigatorTest, KeyboardInTheSearchFieldAndTheListOpensCues)
{
    openShow();
    const auto ids = navigator()->listedCueIDs();
    ASSERT_EQ(ids.size(), 3u);
    const auto before = openCue();

    navigator()->searchField()->setFocus();
    settle();
    // The highlight starts on the open cue and moves down from there.
    EXPECT_EQ(navigator()->keyboardCue(), before);
    QTest::keyClick(navigator()->searchField(), Qt::Key_Down);
    const auto next = navigator()->keyboardCue();
    ASSERT_TRUE(next);
    // The highlight stops at the ends of the list, so this also relies on the open cue not being
    // the last row after openShow().
    EXPECT_NE(next, before);
    // Moving the highlight does not open anything by itself; Return in the search field opens the
    // highlighted cue.
    QTest::keyClick(navigator()->searchField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(openCue(), next);

    // A row click opens it and gives the list the keyboard; Up then Return opens the one above.
    QTest::mouseClick(navigator()->cueRows()[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(openCue(), ids[2]);
    QWidget* list = navigator()->listKeyView();
    ASSERT_TRUE(list->hasFocus());
    // The highlight follows the click to row 2, so one step up lands on row 1, which Return then
    // opens.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    EXPECT_EQ(openCue(), ids[1]);
}

TEST_F(WorkspaceNavigatorTest, EditorSelectorFollowsTheModeAndRefusesWhatItMayNot)
{
    state().newShow();
    settle();
    // A selector of its own, outside the toolbar, bound to the same state, so it can be tested
    // without the main window's layout. Segment 0 is the cue editor and segment 1 the show.
    WorkspaceEditorSelector selector(state());
    selector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector, velmora::test::waitLimitMs));
    EXPECT_EQ(selector.size(), QSize(220, 28));
    EXPECT_EQ(selector.accessibleName(), "Editor");
    EXPECT_EQ(selector.selectedSegment(), 1);
    // No cue in the act: "Cue Editor" cannot be chosen.
    QTest::mouseClick(selector.segment(0), Qt::LeftButton);
    EXPECT_EQ(selector.selectedSegment(), 1);
    EXPECT_TRUE(state().isShowPlayback());

    state().importMIDIFiles({cue("Chase.mid")});
    settle();
    ASSERT_EQ(state().show()->activeAct()->cues.size(), 1u);
    // The first cue in the act is what makes the cue editor available.
    EXPECT_TRUE(selector.segment(0)->isEnabled());
    // Film mode must not move the switch: the show stays selected.
    state().setFilmMode(true);
    EXPECT_EQ(selector.selectedSegment(), 1);
    {
        // An entry that will not commit: the click beeps and changes nothing.
        Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
        QTest::mouseClick(selector.segment(0), Qt::LeftButton);
        // At least one beep is asked for, not an exact number, so beeps from earlier refused
        // clicks do not disturb the check.
        EXPECT_GE(ui->beeps, 1);
        EXPECT_TRUE(state().isShowPlayback());
        EXPECT_EQ(selector.selectedSegment(), 1);
    }
    // A click chooses and leaves the keyboard nowhere on the switch.
    QTest::mouseClick(selector.segment(0), Qt::LeftButton);
    EXPECT_FALSE(state().isShowPlayback());
    EXPECT_EQ(selector.selectedSegment(), 0);
    EXPECT_FALSE(selector.hasFocus());
    // From the keyboard the switch keeps it.
    selector.activateWindow();
    // A widget has focus in Qt only while its window is the active one, so the selector's window
    // is activated before it is given the focus.
    QApplication::setActiveWindow(&selector);
    selector.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&selector, Qt::Key_Right);
    EXPECT_TRUE(state().isShowPlayback());
    EXPECT_TRUE(selector.hasFocus());
    // A change elsewhere shows at once.
    state().setFilmMode(false);
    EXPECT_EQ(selector.selectedSegment(), 0);
}

TEST_F(WorkspaceNavigatorTest, TheShowToolbarCarriesTheSwitchAndTheEditorBandFollowsIt)
{
    ASSERT_TRUE(state().loadMIDI(cue("Main Title.mid"), false));
    settle();
    auto* selector = app.contentView()->findChild<WorkspaceEditorSelector*>("workspace.mode");
    ASSERT_NE(selector, nullptr);
    // The switch exists from the start and is only hidden, which is why the pointer found here can
    // be used again once a show is open.
    EXPECT_FALSE(selector->isVisible()); // no show: the toolbar names the cue editor instead

    openShow();
    EXPECT_TRUE(selector->isVisible());
    // The timeline and the show editor share one band, so each choice is checked from both sides:
    // one is visible and the other hidden.
    QTest::mouseClick(selector->segment(1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(state().isShowPlayback());
    EXPECT_TRUE(app.contentView()->showEditorHost()->isVisible());
    EXPECT_FALSE(app.contentView()->timeline()->isVisible());
    QTest::mouseClick(selector->segment(0), Qt::LeftButton);
    settle();
    EXPECT_FALSE(state().isShowPlayback());
    EXPECT_TRUE(app.contentView()->timeline()->isVisible());
    EXPECT_FALSE(app.contentView()->showEditorHost()->isVisible());
}

TEST_F(WorkspaceNavigatorTest, PanelEdgesToggleThePanelsAndTheMenuFollows)
{
    // The panels are remembered in the user's settings: this test keeps its own.
    struct OwnSettings {
        // Starts the test from an empty in-memory store. The app has already launched in SetUp by
        // then, so this governs what is read and written from here on. The destructor puts in
        // another empty store, so that the hidden panels do not carry over into later tests.
        OwnSettings() { UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>()); }
        ~OwnSettings() { UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>()); }
    } settings;
    ASSERT_TRUE(state().loadMIDI(cue("Main Title.mid"), false));
    settle();
    ContentView* content = app.contentView();
    WorkspacePanelToggle* navigatorToggle = content->leadingEdge()->toggle();
    EXPECT_EQ(navigatorToggle->objectName(), "workspace.cues");
    EXPECT_EQ(navigatorToggle->accessibleName(), "Hide Cue List and Appearance");
    EXPECT_EQ(navigatorToggle->symbolName(), "chevron.left");
    EXPECT_EQ(content->leadingEdge()->width(), 24);
    // The strip and its divider belong together: hiding the panel also hides the divider, while
    // the strip with the toggle remains.
    EXPECT_EQ(content->leadingEdge()->divider(), content->sidebarDivider());

    QTest::mouseClick(navigatorToggle, Qt::LeftButton);
    settle();
    EXPECT_FALSE(navigator()->isVisible());
    EXPECT_FALSE(content->sidebarDivider()->isVisible());
    EXPECT_EQ(navigatorToggle->accessibleName(), "Show Cue List and Appearance");
    EXPECT_EQ(navigatorToggle->toolTip(), "Show Cue List and Appearance");
    EXPECT_EQ(navigatorToggle->symbolName(), "chevron.right");
    EXPECT_EQ(navigatorToggle->accessibleDescription(), "Hidden");
    EXPECT_TRUE(navigatorToggle->isVisible()); // the strip stays, so the panel can come back
    // A click on the toggle must not take the keyboard away from where the user was working.
    EXPECT_FALSE(navigatorToggle->hasFocus());

    // The inspector from the menu's key, whose title then names the next action.
    WorkspacePanelToggle* inspectorToggle = content->trailingEdge()->toggle();
    EXPECT_EQ(inspectorToggle->symbolName(), "chevron.right");
    QAction* inspectorItem = app.menus()->action("view.toggleInspector");
    ASSERT_NE(inspectorItem, nullptr);
    EXPECT_EQ(inspectorItem->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_2));
    // Sent to the main window and not to the menu, so the shortcut itself is tested. Pressing it
    // again brings the inspector back.
    QTest::keyClick(app.mainWindow(), Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_FALSE(content->inspector()->isVisible());
    EXPECT_EQ(inspectorToggle->symbolName(), "chevron.left");
    QTest::keyClick(app.mainWindow(), Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_TRUE(content->inspector()->isVisible());
    // Menu titles are brought up to date by a refresh, so one is asked for before they are read.
    // The navigator is still hidden from the click above, hence "Show" for it and "Hide" for the
    // inspector.
    app.menus()->refresh();
    EXPECT_EQ(inspectorItem->text(), "Hide Inspector");
    EXPECT_EQ(app.menus()->action("view.toggleNavigator")->text(), "Show Cue List and Appearance");
    QTest::keyClick(app.mainWindow(), Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_TRUE(navigator()->isVisible());
    EXPECT_TRUE(content->sidebarDivider()->isVisible());
    EXPECT_EQ(navigatorToggle->symbolName(), "chevron.left");

    // With another window in front both commands are off.
    QWidget* shortcuts = app.showKeyboardShortcuts();
    // Read at once: the app raises its main window again a second after launch.
    QApplication::setActiveWindow(shortcuts);
    // The checks below mean nothing unless the shortcuts window really is in front, so the test
    // stops here if it is not.
    ASSERT_EQ(QApplication::activeWindow(), shortcuts);
    app.menus()->refresh();
    EXPECT_FALSE(inspectorItem->isEnabled());
    EXPECT_FALSE(app.menus()->action("view.toggleNavigator")->isEnabled());
    // Being disabled does not change the title: it still describes the inspector's present state.
    EXPECT_EQ(inspectorItem->text(), "Hide Inspector");
    shortcuts->close();
}

TEST_F(WorkspaceNavigatorTest, RowsSelectLikeAListAndTheListTakesTheSelectionKeys)
{
    openShow();
    const auto ids = navigator()->listedCueIDs();
    ASSERT_EQ(ids.size(), 3u);
    // Returns a set, so the comparisons do not depend on the order in which cues joined the
    // selection.
    auto selected = [this] { const auto& ids = state().cueSelection().ids; return std::set<Uuid>(ids.begin(), ids.end()); };
    QTest::mouseClick(navigator()->cueRows()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(openCue(), ids[0]);
    // Shift extends over the listed order and Ctrl toggles; neither opens another cue.
    QTest::mouseClick(navigator()->cueRows()[2], Qt::LeftButton, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(selected(), (std::set<Uuid>{ids[0], ids[1], ids[2]}));
    // Row 1 is part of the range made by the Shift click, so Ctrl takes it out and leaves rows 0
    // and 2.
    QTest::mouseClick(navigator()->cueRows()[1], Qt::LeftButton, Qt::ControlModifier);
    settle();
    EXPECT_EQ(selected(), (std::set<Uuid>{ids[0], ids[2]}));
    EXPECT_EQ(openCue(), ids[0]);

    // The list holds the keyboard; its ring sits on the selection's focus only then.
    QWidget* list = navigator()->listKeyView();
    ASSERT_TRUE(list->hasFocus());
    // The last Ctrl click made row 1 the selection's focus even though the click deselected it, so
    // the ring is on row 1 and not on the open cue in row 0.
    EXPECT_TRUE(navigator()->rowShowsCursor(1));
    EXPECT_FALSE(navigator()->rowShowsCursor(0));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(selected().empty());
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected().size(), 3u);
    QTest::keyClick(list, Qt::Key_Up, Qt::ShiftModifier);

    // Delete asks, then removes the selected cue.
    QTest::mouseClick(navigator()->cueRows()[1], Qt::LeftButton);
    settle();
    // The answer has to be in place before the key is pressed, because the key is what raises the
    // alert.
    ui->answerAlert("Remove Cue");
    QTest::keyClick(navigator()->listKeyView(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(navigator()->listedCueIDs(), (std::vector<Uuid>{ids[0], ids[2]}));
    EXPECT_EQ(rowNames().size(), 2);
}

TEST_F(WorkspaceNavigatorTest, EachRowOffersItsCommandsAndEstimatedStartsTheirReview)
{
    openShow();
    const auto ids = navigator()->listedCueIDs();
    ASSERT_EQ(navigator()->cueActionButtons().size(), 3u);
    QToolButton* actions = navigator()->cueActionButtons()[1];
    EXPECT_EQ(actions->accessibleName(), "Actions for Chase");
    QMenu* menu = actions->menu();
    ASSERT_NE(menu, nullptr);
    // Qt sends this signal when a menu is about to pop up. The test never pops it up, so it sends
    // the signal by hand to have the entries ready before they are read.
    emit menu->aboutToShow();
    QStringList titles;
    // Separators are noted as "-", so the grouping of the commands is checked along with their
    // order.
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles, (QStringList{"Edit Cue", "Preview in Show", "Start Timecode\u2026", "-", "Include in Show",
                                   "Exclude From Show", "-", "Remove From Show\u2026"}));
    for (QAction* action : menu->actions())
        if (action->text() == "Exclude From Show")
            action->trigger();
    settle();
    // Imported without a MIDI start, Chase has an estimated start; now it is excluded too.
    WorkbenchListRow* chase = navigator()->cueRows()[1];
    EXPECT_TRUE(chase->accessibleName().endsWith(", estimated start, excluded from show")) << chase->accessibleName().toStdString();
    EXPECT_NE(chase->findChild<QLabel*>("cueBrowser.excluded"), nullptr);
    // The first cue kept the start it was opened with: no review for it.
    EXPECT_EQ(navigator()->findChild<QAbstractButton*>(QString::fromStdString("navigator.reviewStart." + ids[0].toString())), nullptr);

    auto* review = navigator()->findChild<QAbstractButton*>(QString::fromStdString("navigator.reviewStart." + ids[2].toString()));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->accessibleName(), "Review Estimated Start for Finale");
    EXPECT_EQ(review->toolTip(),
              "No usable MIDI start timecode was found. Confirm this estimate or enter a new start in Cue Editor.");
    // The identifier changes with each review that is started, so comparing it with this copy
    // shows whether a click had an effect.
    const Uuid request = state().cueStartReviewRequest();
    {
        Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
        QTest::mouseClick(review, Qt::LeftButton);
    }
    // While an edit refuses to commit, the click must not start a review.
    EXPECT_EQ(state().cueStartReviewRequest(), request);
    // Searched for again by name, so no pointer is carried over from before the first click.
    review = navigator()->findChild<QAbstractButton*>(QString::fromStdString("navigator.reviewStart." + ids[2].toString()));
    QTest::mouseClick(review, Qt::LeftButton);
    settle();
    EXPECT_NE(state().cueStartReviewRequest(), request);
    // Starting the review also opens the cue in question, so that its start can be edited.
    EXPECT_EQ(openCue(), ids[2]);

    // A row's own menu removes its cue: the row goes once the command is done.
    QMenu* finale = navigator()->cueActionButtons()[2]->menu();
    emit finale->aboutToShow();
    ui->answerAlert("Remove Cue");
    for (QAction* action : finale->actions())
        if (action->text() == "Remove From Show…")
            action->trigger();
    settle();
    EXPECT_EQ(navigator()->listedCueIDs(), (std::vector<Uuid>{ids[0], ids[1]}));
    EXPECT_EQ(rowNames(), (QStringList{"Main Title", "Chase"}));
}

TEST_F(WorkspaceNavigatorTest, ListKeepsItsPlaceAcrossTabsAndRevealsANewlyOpenedCue)
{
    ASSERT_TRUE(state().loadMIDI(cue("Cue 00.mid"), false));
    std::vector<std::filesystem::path> more;
    // Numbers are padded to two digits: 7 gives "Cue 07.mid" and 12 gives "Cue 12.mid".
    for (int i = 1; i < 24; ++i)
        more.push_back(cue("Cue " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mid"));
    state().importMIDIFiles(more);
    settle();
    ASSERT_EQ(navigator()->listedCueIDs().size(), 24u);
    QScrollBar* bar = navigator()->cueList()->verticalScrollBar();
    // A scroll bar limits a value to its maximum, so position 300 can only be tested if the list
    // is long enough to reach it.
    ASSERT_GT(bar->maximum(), 300);
    bar->setValue(300);
    EXPECT_EQ(navigator()->browsing().scrollOffset, 300);

    auto viewportRect = [this](std::size_t index) {
        // Gives the row's rectangle in the viewport's coordinates. The viewport containing it
        // means that the whole row is visible, not just a part of it.
        QWidget* row = navigator()->cueRows()[index];
        QWidget* viewport = navigator()->cueList()->viewport();
        return QRect(row->mapTo(viewport, QPoint(0, 0)), row->size());
    };
    // Away and back with the same cue open: the same place.
    QTest::mouseClick(navigator()->tabButton(1), Qt::LeftButton);
    settle();
    QTest::mouseClick(navigator()->tabButton(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(bar->value(), 300);

    // Another cue opened meanwhile: the list comes back showing it.
    QTest::mouseClick(navigator()->tabButton(1), Qt::LeftButton);
    settle();
    const Uuid last = navigator()->listedCueIDs().back();
    // Opened while the other tab is in front. On return the reveal must win over the remembered
    // position 300, which counts only as long as the open cue is unchanged.
    state().selectShowCue(last);
    QTest::mouseClick(navigator()->tabButton(0), Qt::LeftButton);
    settle();
    // Index 23 is the last of the 24 rows, the one opened above.
    EXPECT_TRUE(navigator()->cueList()->viewport()->rect().contains(viewportRect(23)));

    // Opened from elsewhere while the list is shown: scrolled into view too.
    const Uuid first = navigator()->listedCueIDs().front();
    state().selectShowCue(first);
    settle();
    EXPECT_TRUE(navigator()->cueList()->viewport()->rect().contains(viewportRect(0)));
}

// Opening another document drops an export paused for a review and starts the cue list afresh (no
// search, no remembered scroll position, no cue counted as already revealed): a cue, another show,
// the same show file again and a recovered version all count. An edit of the open show keeps them;
// another act starts the list afresh but keeps the review.
TEST_F(WorkspaceNavigatorTest, AnotherDocumentDropsPausedReviewsAndStartsTheListAfresh)
{
    // Keeps the recovery versions inside the temporary directory, where the recovered-version case
    // below finds them.
    state().configureProjectRecovery(dir.path() / "Recovery", false);
    const auto otherShow = dir.file("Other.velmoraproj");
    ASSERT_TRUE(state().loadMIDI(cue("Other.mid"), false));
    state().addShowCues({cue("Other 2.mid")});
    ASSERT_TRUE(state().writeShow(otherShow, true)) << state().saveError().value_or("");

    // One way to change what is open, with what it counts as. The two flags are separate because a
    // new document drops the review and the list's state, while a new act resets only the list.
    // For a new document the act flag makes no difference to the checks.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& saved)> change;
        bool anotherDocument;
        bool anotherAct;
    };
    const Case cases[] = {
        {"a cue", [&](auto&) { ASSERT_TRUE(state().loadMIDI(cue("Lone.mid"), false)); }, true, true},
        {"another show", [&](auto&) { ASSERT_TRUE(state().openProject(otherShow)); }, true, true},
        {"the same show again", [&](auto& saved) { ASSERT_TRUE(state().openProject(saved)); }, true, false},
        {"a recovered version",
         [&](auto&) {
             // Recording runs in the background. The version may be looked up only when neither a
             // capture nor a pending reason is left.
             state().recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
             ASSERT_TRUE(velmora::test::runMainLoopUntil(
                 [&] { return !state().recoveryCaptureTask && !state().recoveryPendingReason; }));
             const auto versions = state().recoveryStore->versions(state().documentGeneration, std::nullopt);
             ASSERT_FALSE(versions.empty());
             // Empty until the callback has run, so the wait below can tell a restore that is
             // still running from one that finished and failed.
             std::optional<bool> restored;
             state().restoreRecoveryVersion(versions.front(), false, [&](bool done) { restored = done; });
             ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return restored.has_value(); }));
             ASSERT_EQ(restored, true);
             ASSERT_TRUE(state().show());
         },
         true, false},
        {"an edit", [&](auto&) { state().renameShow("Renamed"); }, false, false},
        {"another act", [&](auto&) { ASSERT_TRUE(state().addAct()); }, false, true},
    };
    // The cases share one app, so each round builds and saves its 24 cues again and does not
    // depend on what the previous case left open.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A saved show of 24 cues, 23 of them at estimated starts.
        ASSERT_TRUE(state().loadMIDI(cue("Cue 00.mid"), false));
        std::vector<std::filesystem::path> more;
        for (int i = 1; i < 24; ++i)
            more.push_back(cue("Cue " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mid"));
        state().importMIDIFiles(more);
        const auto saved = dir.file("Show.velmoraproj");
        ASSERT_TRUE(state().writeShow(saved, true)) << state().saveError().value_or("");
        settle();

        // The export pauses for the review of the last estimated start; the user then searches and scrolls.
        ExportSheetFlow& flow = app.contentView()->exportFlow();
        state().setIsShowPlayback(true);
        // A new identifier is what asks for the export sheet; the sheet is checked after the loop
        // has turned.
        state().setExportRequest(Uuid::random());
        settle();
        ASSERT_TRUE(state().exportSheetPresented());
        const ShowCue& last = state().show()->activeAct()->cues.back();
        ASSERT_TRUE(last.needsPlacement.value_or(false));
        // Copied because the change below may replace the document, and the reference to the cue
        // would then no longer be valid.
        const Uuid reviewed = last.id;
        flow.beginExportStartReview(reviewed);
        // Waits for both effects, the review bar and the opened cue, since the checks further down
        // take each of them as given.
        ASSERT_TRUE(velmora::test::runMainLoopUntil([&] {
            return app.contentView()->exportReviewBar()->kind() == ExportReviewBar::Kind::startReview &&
                   openCue() == reviewed;
        }));
        // All 24 names contain "cue", so the search is not empty and yet the list stays long
        // enough to scroll to 300.
        navigator()->searchField()->setText("cue");
        settle();
        QScrollBar* bar = navigator()->cueList()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 300);
        bar->setValue(300);
        // Search, position and revealed cue are all away from their initial values now. Without
        // that, a list that was never reset would look like one started afresh.
        ASSERT_EQ(navigator()->browsing().scrollOffset, 300);
        ASSERT_EQ(navigator()->browsing().revealedCueID, reviewed);

        // The ASSERT lines in a case return only from its lambda, so a failure there is passed on
        // here to stop the test.
        ASSERT_NO_FATAL_FAILURE(row.change(saved));
        settle();

        // "another act" shows the difference: the review is still there, yet the search below has
        // to be empty.
        EXPECT_EQ(flow.exportStartReview().has_value(), !row.anotherDocument);
        EXPECT_EQ(app.contentView()->exportReviewBar()->kind() == ExportReviewBar::Kind::startReview,
                  !row.anotherDocument);
        const bool afresh = row.anotherDocument || row.anotherAct;
        EXPECT_EQ(navigator()->searchField()->text().isEmpty(), afresh);
        // The field and the remembered search are checked separately, as one could be cleared
        // without the other.
        EXPECT_EQ(navigator()->browsing().search.isEmpty(), afresh);
        if (!afresh) {
            EXPECT_EQ(navigator()->browsing().scrollOffset, 300);
            EXPECT_EQ(navigator()->browsing().revealedCueID, reviewed);
        } else if (state().show() && openCue()) {
            // Not the old place in the list: the open cue of the document now open is shown.
            EXPECT_EQ(navigator()->browsing().revealedCueID, openCue());
            const auto listed = navigator()->listedCueIDs();
            const auto open = std::find(listed.begin(), listed.end(), openCue());
            ASSERT_NE(open, listed.end());
            // The row is found through the cue's place among the listed identifiers, since rows
            // and identifiers are in the same order.
            QWidget* row = navigator()->cueRows()[std::size_t(open - listed.begin())];
            QWidget* viewport = navigator()->cueList()->viewport();
            EXPECT_TRUE(viewport->rect().contains(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size())));
        } else {
            // Reached when no show is open or the act has no open cue, so there is nothing to
            // reveal. A missing position counts as 0, the top of the list.
            EXPECT_EQ(navigator()->browsing().scrollOffset.value_or(0), 0);
            EXPECT_EQ(navigator()->browsing().revealedCueID, std::nullopt);
        }
    }
}

// A command that relabels the act's start timecodes reaches the open cue's row as soon as it is
// done, with the label the editor and transport count from; Undo brings the old labels back.
TEST_F(WorkspaceNavigatorTest, TheOpenCuesRowShowsItsRelabelledStartAndUndoBringsItBack)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"drop-frame numbering", [&] { state().setDropFrame(true); }},
        {"the film's start adopted",
         [&] {
             // A 29.97 drop-frame film starting at 00:59:59;28, its start taken when asked.
             state().usesUserEnvironment = true;
             // The answer is set up before the film is attached, because attaching it is what
             // raises the question.
             ui->answerAlert("Use 00:59:59;28");
             bool done = false;
             state().attachReferenceVideo(velmora::test::filmFixture(velmora::test::standardFilm({30000, 1001})),
                                          VideoStorage::linked, nullptr, [&] { done = true; });
             // The result is kept and checked only after the flag has been set back, so a failed
             // wait cannot leave the user environment switched on for the next case.
             const bool finished = velmora::test::runMainLoopUntil([&] { return done; });
             state().usesUserEnvironment = false;
             ASSERT_TRUE(finished);
             ASSERT_EQ(state().show()->activeAct()->origin, "00:59:59;28");
         }},
    };
    // The start each row shows, and the one it stands for: the editor's for the open cue, else the stored one.
    auto rowStarts = [this] {
        QStringList starts;
        // Reads the text the user sees, as a single string, so one comparison covers all the rows
        // and their order.
        for (auto* row : navigator()->cueRows())
            starts << row->findChild<QLabel*>("cueBrowser.timecode")->text();
        return starts.join(", ").toStdString();
    };
    auto startsInUse = [this] {
        const ShowAct& act = *state().show()->activeAct();
        QStringList starts;
        // Goes through the cues in listed order, not in the act's own order, so that the result
        // can be compared directly with rowStarts().
        for (const Uuid& id : navigator()->listedCueIDs())
            for (const ShowCue& cue : act.cues)
                if (cue.id == id)
                    starts << QString::fromStdString(id == act.selectedCueID ? state().smpteTimecode
                                                                              : cue.project.smpteTimecode);
        return starts.join(", ").toStdString();
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        openShow();
        // Sets the rate before the labels are noted, so that one undo leads back to 29.97 without
        // drop-frame labels and not to the rate the show was opened with.
        ASSERT_TRUE(state().selectShowFrameRate(ShowFrameRateSelection::manual(29.97)));
        settle();
        const std::string before = rowStarts();
        ASSERT_EQ(before, startsInUse());
        // A semicolon before the frames marks a drop-frame label. None may be present yet, or the
        // check after the change would prove nothing.
        ASSERT_EQ(before.find(';'), std::string::npos);

        ASSERT_NO_FATAL_FAILURE(row.change());
        settle();
        const std::string after = rowStarts();
        EXPECT_EQ(after, startsInUse());
        // Guards against the row and the state agreeing on a label that was never changed to
        // drop-frame.
        EXPECT_NE(state().smpteTimecode.find(';'), std::string::npos) << state().smpteTimecode;
        EXPECT_NE(after, before);

        // A single undo has to take back the whole command, for the open cue as well as for the
        // stored starts of the others.
        state().undo();
        settle();
        EXPECT_EQ(rowStarts(), before);
        EXPECT_EQ(rowStarts(), startsInUse());
    }
}

} // namespace
