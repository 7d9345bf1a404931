#include "Workspace/WorkspaceNavigator.h"

#include "Controls/WorkbenchButtons.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/CueBrowserLogic.h"
#include "Workspace/WorkspaceLayout.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(WorkspaceLayout, NavigatorWidthKeepsWithinItsLimits)
{
    struct Case {
        double preferred, available, expected;
    };
    for (const Case& c : {Case{300, 1000, 300}, Case{300, 500, 80}, Case{100, 500, 80}, Case{300, 400, 0},
                          Case{300, 100, 0}, Case{100, 700, 180}, Case{1000, 2000, 420}, Case{nan, 1000, 220},
                          Case{inf, 1000, 220}, Case{-50, 1000, 180}, Case{300, nan, 0}, Case{300, inf, 0}}) {
        SCOPED_TRACE(testing::Message() << c.preferred << " in " << c.available);
        EXPECT_EQ(WorkspaceLayout::navigatorWidth(c.preferred, c.available), c.expected);
    }
}

TEST(WorkspaceLayout, PreviewTakesWhatTheEditorBandLeaves)
{
    EXPECT_EQ(WorkspaceLayout::previewHeight(800), 431);
    EXPECT_EQ(WorkspaceLayout::previewHeight(370), 1);
    for (double total : {369.0, 300.0, 0.5, 0.0, -5.0, nan, inf})
        EXPECT_EQ(WorkspaceLayout::previewHeight(total), 0) << total;
}

TEST(WorkspaceLayout, PictureIsCentredAtSixteenByNine)
{
    using R = WorkspaceLayout::Rect;
    EXPECT_EQ(WorkspaceLayout::pictureRect(1000, 500), (R{84, 16, 832, 468}));
    EXPECT_EQ(WorkspaceLayout::pictureRect(400, 600), (R{16, 196.5, 368, 207}));
    EXPECT_EQ(WorkspaceLayout::pictureRect(20, 10), (R{10, 5, 0, 0}));
    EXPECT_EQ(WorkspaceLayout::pictureRect(0, 0), (R{0, 0, 0, 0}));
    EXPECT_EQ(WorkspaceLayout::pictureRect(-3, nan), (R{0, 0, 0, 0}));
}

TEST(CueBrowserLogic, SearchNeedsEveryTermIgnoringCaseAndAccents)
{
    struct Case {
        const char* query;
        bool expected;
    };
    const QString name = QString::fromUtf8("Réel 2 Fanfare");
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
    const auto cue = [](const char* id, const char* name, const char* timecode) {
        ShowCue made;
        made.id = *Uuid::fromString(id);
        made.name = name;
        made.project.smpteTimecode = timecode;
        return made;
    };
    act.cues = {cue("00000000-0000-0000-0000-000000000004", "Late", "01:02:00:00"),
                cue("00000000-0000-0000-0000-000000000003", "Broken", "soon"),
                cue("00000000-0000-0000-0000-000000000002", "Early B", "01:00:00:00"),
                cue("00000000-0000-0000-0000-000000000001", "Early A", "01:00:00:00"),
                cue("00000000-0000-0000-0000-000000000005", "Open", "01:05:00:00")};
    act.selectedCueID = act.cues[4].id;
    // The open cue's live values stand in for the stored ones.
    const CueBrowserLogic::LiveCue live{"Opening", "00:59:00:00"};
    std::vector<std::string> names;
    for (const ShowCue* listed : CueBrowserLogic::listedCues(&act, "", live))
        names.push_back(CueBrowserLogic::name(act, *listed, live));
    EXPECT_EQ(names, (std::vector<std::string>{"Opening", "Early A", "Early B", "Late", "Broken"}));
    EXPECT_EQ(CueBrowserLogic::listedCues(&act, "open", live).size(), 1u);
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
    EXPECT_EQ(CueBrowserLogic::movedHighlight(ids, std::nullopt, 1), a);
    EXPECT_EQ(CueBrowserLogic::movedHighlight(ids, Uuid::random(), -1), c);
    EXPECT_EQ(CueBrowserLogic::movedHighlight({}, a, 1), std::nullopt);
}

class WorkspaceNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.launch();
        QApplication::setActiveWindow(app.mainWindow());
        ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow()));
    }
    std::filesystem::path cue(const std::string& name)
    {
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).note(62, 1920 * 3, 64).write(dir.file(name));
        return dir.file(name);
    }
    void openShow()
    {
        ASSERT_TRUE(state().loadMIDI(cue("Main Title.mid"), false));
        state().importMIDIFiles({cue("Chase.mid"), cue("Finale.mid")});
        ASSERT_TRUE(state().show());
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QStringList rowNames()
    {
        QStringList names;
        for (auto* row : navigator()->cueRows())
            names << row->toolTip();
        return names;
    }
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
    QTest::keyClicks(navigator()->searchField(), "x");
    settle();
    EXPECT_TRUE(navigator()->cueRows().empty());
    EXPECT_TRUE(navigator()->emptyLabel()->isVisible());
    EXPECT_EQ(navigator()->emptyLabel()->text(), "No Matching Cues");
    auto* clear = navigator()->findChild<QAbstractButton*>("cueBrowser.clear");
    ASSERT_TRUE(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    settle();
    EXPECT_EQ(rowNames().size(), 3);
    EXPECT_FALSE(clear->isVisible());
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
    EXPECT_NE(next, before);
    QTest::keyClick(navigator()->searchField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(openCue(), next);

    // A row click opens it and gives the list the keyboard; Up then Return opens the one above.
    QTest::mouseClick(navigator()->cueRows()[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(openCue(), ids[2]);
    QWidget* list = navigator()->listKeyView();
    ASSERT_TRUE(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    EXPECT_EQ(openCue(), ids[1]);
}

} // namespace
