// The show editor in the real main window: a show of two acts made through the toolbar, the
// inspector and the import command, played across a cue boundary, saved and opened again.

#include "Controls/InspectorMenu.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/NumericTextInput.h"
#include "Controls/WorkbenchButtons.h"
#include "Shell/AppDelegate.h"
#include "Show/ShowTimecode.h"
#include "Shell/VelmoraApp.h"
#include "ShowEditor/ActSelector.h"
#include "ShowEditor/FilmOverview.h"
#include "ShowEditor/ShowPositionControl.h"
#include "ShowEditor/ShowTimeline.h"
#include "ShowEditor/ShowTimelineScroll.h"
#include "ShowEditor/ShowToolbar.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspaceControlBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::launchMainWindow;
using velmora::test::MidiBuilder;
using velmora::test::runMainLoopUntil;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A cue of `quarters` at 120 bpm (half a second each); with `timed`, its file says it starts at
// 01:00:00:00, else it goes after the act's last cue.
fs::path writeCue(TempDir& dir, const std::string& name, double quarters, bool timed = false)
{
    const fs::path path = dir.file(name + ".mid");
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    if (timed)
        midi.smpteOffset({0x01, 0, 0, 0, 0});
    midi.note(60, 0, quarters).write(path);
    return path;
}

void importCue(VelmoraApp& app, ScopedUserInteraction& ui, const fs::path& file)
{
    ui->answerOpenPanel({file});
    QTest::keyClick(app.mainWindow(), Qt::Key_I, Qt::ControlModifier);
}

std::vector<std::string> cueNames(const ShowAct& act)
{
    std::vector<std::string> names;
    for (const ShowCue& cue : act.cues)
        names.push_back(cue.name);
    return names;
}

} // namespace

TEST(ShowEditorEndToEnd, MakeATwoActShowPlayItAcrossACueBoundarySaveAndReopen)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    const fs::path package = dir.file("Concert.velmoraproj");

    {
        VelmoraApp app(false);
        launchMainWindow(app);
        AppState& state = app.state();
        ContentView& content = *app.contentView();

        importCue(app, ui, writeCue(dir, "Overture", 8, true));
        ASSERT_TRUE(runMainLoopUntil([&] { return state.midiParser() != nullptr; }));
        ShowToolbar& toolbar = *content.showToolbar();
        ASSERT_TRUE(toolbar.createShowButton()->isVisible());
        QTest::mouseClick(toolbar.createShowButton(), Qt::LeftButton);
        ASSERT_TRUE(state.show());
        ASSERT_TRUE(runMainLoopUntil([&] { return !toolbar.createShowButton()->isVisible(); }));

        // A second cue in the first act, placed after the first; the toolbar counts them.
        importCue(app, ui, writeCue(dir, "Waltz", 8));
        ASSERT_TRUE(runMainLoopUntil([&] { return state.show()->activeAct()->cues.size() == 2; }));
        ASSERT_TRUE(runMainLoopUntil([&] { return toolbar.cueCountLabel()->text() == "2 Cues"; }));

        // The toolbar's switch to the show editor brings the show's settings into the inspector.
        auto* selector = qobject_cast<InspectorSegmentedControl*>(toolbar.editorSelector());
        ASSERT_TRUE(selector && selector->isVisible());
        selector->choose(1);
        ASSERT_TRUE(state.isShowPlayback());

        // The second act from the inspector, with a cue of its own.
        QAbstractButton* addAct = nullptr;
        ASSERT_TRUE(runMainLoopUntil([&] { return (addAct = app.mainWindow()->findChild<QAbstractButton*>("show.addAct")); }));
        ASSERT_TRUE(addAct);
        QTest::mouseClick(addAct, Qt::LeftButton);
        ASSERT_EQ(state.show()->acts.size(), 2u);
        importCue(app, ui, writeCue(dir, "Finale", 8));
        ASSERT_TRUE(runMainLoopUntil([&] { return state.show()->activeAct()->cues.size() == 1; }));
        ASSERT_TRUE(runMainLoopUntil([&] { return toolbar.actSelector()->isVisible(); }));

        // Back to the first act through the toolbar's act picker; its timeline shows both cues.
        toolbar.actSelector()->menu()->choose(0);
        ASSERT_EQ(state.show()->activeAct()->id, state.show()->acts[0].id);
        state.setFilmMode(true);
        ShowTimeline& timeline = *content.filmOverview()->timeline();
        ASSERT_TRUE(runMainLoopUntil([&] { return timeline.isVisible() && timeline.scroll()->drawing()->cues().size() == 2; }));

        // The position typed just before the second cue, then played across its start.
        const std::vector<ShowCueTiming> timings = state.showTimings();
        const ShowCueTiming waltz = timings[1];
        const Uuid overture = timings[0].id;
        auto* position = content.controlBar()->findChild<ShowPositionControl*>();
        ASSERT_TRUE(position);
        position->beginEditing();
        const double before = waltz.start - waltz.leadIn - 0.25;
        position->entry()->setText(QString::fromStdString(
            ShowTimecode::string(state.showOriginSeconds() + before, state.show()->activeAct()->frameRate, false)));
        position->entry()->edited();
        ASSERT_TRUE(position->commit());
        ASSERT_EQ(state.show()->activeAct()->selectedCueID, overture);
        QTest::keyClick(app.mainWindow(), Qt::Key_Space);
        ASSERT_TRUE(state.isPlaying());
        EXPECT_TRUE(runMainLoopUntil([&] { return state.show()->activeAct()->selectedCueID == waltz.id; }));
        EXPECT_GT(state.filmTime(), before);
        QTest::keyClick(app.mainWindow(), Qt::Key_Space);
        EXPECT_FALSE(state.isPlaying());
        EXPECT_TRUE(runMainLoopUntil([&] { return position->display() != QString(); }));

        ui->answerSavePanel(package);
        QTest::keyClick(app.mainWindow(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(runMainLoopUntil([&] { return !state.isSavingShow() && fs::exists(package / "show.json"); }));
        EXPECT_FALSE(state.saveError());
        EXPECT_FALSE(state.hasUnsavedChanges());
        EXPECT_TRUE(app.mainWindow()->close());
    }

    VelmoraApp app(false);
    launchMainWindow(app);
    ui->answerOpenPanel({package});
    QTest::keyClick(app.mainWindow(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(runMainLoopUntil([&] { return app.state().show().has_value(); }));
    const ShowProject& show = *app.state().show();
    ASSERT_EQ(show.acts.size(), 2u);
    EXPECT_EQ(cueNames(show.acts[0]), (std::vector<std::string>{"Overture", "Waltz"}));
    EXPECT_EQ(cueNames(show.acts[1]), (std::vector<std::string>{"Finale"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return app.contentView()->showToolbar()->actSelector()->isVisible(); }));
}
