// The export sheet, its panel and the main window's flow around it, on the real main window.
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "ExportWorkflow/ExportPanel.h"
#include "ExportWorkflow/ExportSheet.h"
#include "ExportWorkflow/ExportSheetFlow.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::MidiBuilder;
using velmora::test::runMainLoopUntil;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Exercises the export sheet, the review trips out of it and the progress overlay in a launched
// main window, mostly without writing an export. A test loads a generated cue, changes the
// application state or clicks a control, lets events run, and then compares the state with what
// the widgets show. Opening the sheet takes a snapshot of the editing context, and closing it puts
// that back. Going to a review closes the sheet but keeps the export choices for the return.
// Controls are looked up again after a change, since the panel's contents depend on scope and
// output.
const std::string missing = "Velmora Test Family That Is Not Installed";

class ExportSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.launch();
        QApplication::setActiveWindow(app.mainWindow());
        ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow(), velmora::test::waitLimitMs));
    }

    // A 4/4 cue at 120 bpm; with `countIn` beats of count-in; from 01:00:00:00 when `smpte`.
    fs::path writeCue(const std::string& name, double quarters = 8, bool smpte = false)
    {
        MidiBuilder midi;
        midi.tempo(120).timeSignature(4, 4);
        // A cue written without this offset has no MIDI start timecode, which is what makes its
        // place in a show an estimate.
        if (smpte)
            midi.smpteOffset({0x01, 0, 0, 0, 0});
        // The length is in quarters: the default 8 last 8 x 0.5 = 4 s at 120 bpm.
        midi.track(1).note(60, 0, quarters);
        midi.write(dir.file(name));
        return dir.file(name);
    }

    AppState& state() { return app.state(); }
    ExportSheetFlow& flow() { return app.contentView()->exportFlow(); }
    ExportSheet* sheet() { return flow().sheet(); }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Opens the sheet through a request in the state instead of the menu command, giving a fresh
    // id each time. Choices that should be in force at opening must be set before this call.
    void openSheet()
    {
        state().setExportRequest(Uuid::random());
        settle();
        ASSERT_TRUE(sheet());
        ASSERT_TRUE(sheet()->isVisible());
    }
    template <typename T>
    T* inSheet(const QString& name)
    {
        return sheet() ? sheet()->findChild<T*>(name) : nullptr;
    }
    // Needs an open sheet, as there is no null check. Rows are recognised by object name, and
    // those hidden within the sheet are left out.
    QStringList summaryLabels()
    {
        QStringList labels;
        for (QWidget* row : sheet()->findChildren<QWidget*>())
            if (row->objectName().startsWith("export.summary.") && row->isVisibleTo(sheet()))
                labels << row->objectName().mid(15);
        return labels;
    }
    // The text must match in full, and a label hidden within the sheet does not count. Like
    // summaryLabels(), it needs an open sheet.
    bool hasWarning(const QString& text)
    {
        for (QLabel* label : sheet()->findChildren<QLabel*>("export.warningText"))
            if (label->text() == text && label->isVisibleTo(sheet()))
                return true;
        return false;
    }

    // The app is declared last and so destroyed first, while the scripted panels, the folder and
    // the offscreen setup still exist.
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

TEST_F(ExportSheetTest, TheSheetOpensFromTheMenuWithASnapshotAndPutsItBackWhenClosed)
{
    ASSERT_TRUE(state().loadMIDI(writeCue("Reel 1.mid", 16), false));
    state().addPunch(1.0);
    // Taken after the punch is added and before the sheet opens, so it is the depth that closing
    // must bring back.
    const auto undoDepth = state().undoStack().size();
    state().setPlayheadPosition(2.5);
    // Deliberately at odds with show mode being off, so that the check after opening proves the
    // scope was preset.
    state().setExportScope(ExportScope::show);

    settle();
    QAction* command = app.mainWindow()->findChild<QAction*>("file.export");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->isEnabled());
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    command->trigger();
    settle();
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(state().exportSheetPresented());
    EXPECT_EQ(state().exportScope(), ExportScope::cue) << "preset from show mode, which is off";
    EXPECT_EQ(sheet()->size(), QSize(560, 620));
    EXPECT_EQ(sheet()->header()->scopeLabel()->text(), "Reel 1");
    EXPECT_FALSE(sheet()->findChild<QWidget*>("export.scopeBlock")) << "no show is open";
    QStringList outputs;
    // The expected list is ordered, so the test also fixes the order of the radio buttons. The
    // film is absent because no show is open.
    for (QRadioButton* radio : sheet()->findChildren<QRadioButton*>())
        outputs << radio->text();
    EXPECT_EQ(outputs, (QStringList{"Overlay Video", "Click Track"}));

    // A second request while open takes no second snapshot.
    ExportSheet* first = sheet();
    state().setExportRequest(Uuid::random());
    settle();
    EXPECT_EQ(sheet(), first);

    // What happens while the sheet is open is undone when it goes.
    state().setPlayheadPosition(0.5);
    state().setUndoStack({});
    {
        // An editor refusing its entry keeps the sheet open (Escape goes through the same close).
        const Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
        QTest::keyClick(sheet(), Qt::Key_Escape);
        settle();
        EXPECT_TRUE(state().exportSheetPresented());
        EXPECT_GE(ui->beeps, 1);
    }
    // The refusing observer ended with the block above, so this close goes through.
    QTest::mouseClick(sheet()->actionBar()->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(state().exportSheetPresented());
    EXPECT_FALSE(sheet());
    EXPECT_DOUBLE_EQ(state().playheadPosition(), 2.5);
    EXPECT_EQ(state().undoStack().size(), undoDepth);
    // Once the context has been put back, the flow must let go of it.
    EXPECT_FALSE(flow().holdsContext());
}

TEST_F(ExportSheetTest, AFailureWhileTheSheetIsOpenShowsItsOwnAlert)
{
    ASSERT_TRUE(state().loadMIDI(writeCue("Reel 1.mid"), false));
    openSheet();
    state().setExportError(std::string("The disk is full. Free some space and export again."));
    // The error is cleared when its alert has been dealt with, so an empty error marks the end of
    // that step.
    ASSERT_TRUE(runMainLoopUntil([&] { return !state().exportError(); }));
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Export Failed");
    EXPECT_EQ(ui->alerts[0].message, "The disk is full. Free some space and export again.");
    // Gives a repeated alert the chance to appear before the count is checked again.
    settle();
    EXPECT_EQ(ui->alerts.size(), 1u) << "no second alert after OK";
    EXPECT_TRUE(state().exportSheetPresented());
}

TEST_F(ExportSheetTest, ThePanelSummarisesACueAndKeepsTheFrameRateChoice)
{
    // Two beats of count-in before bar 1 and a punch 2.5 s early: the lead-in is 3 s.
    ASSERT_TRUE(state().loadMIDI(writeCue("Reel 1.mid", 16, true), false));
    state().setCountInBeats(4);
    openSheet();
    settle();
    EXPECT_TRUE(summaryLabels().contains("Lead-In"));
    EXPECT_TRUE(summaryLabels().contains("Bar 1"));
    EXPECT_TRUE(summaryLabels().contains("Start Timecode"));
    EXPECT_TRUE(summaryLabels().contains("Duration"));

    InspectorMenu* rate = inSheet<InspectorMenu>("export.frameRate");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->shownOption(), 0) << "matching the source";
    // Picking a rate does two things: it turns source matching off and stores 25.
    rate->choose(3); // "25 fps"
    EXPECT_FALSE(state().deliverySettings().matchSource);
    EXPECT_EQ(state().deliverySettings().frameRate, 25);
    settle();
    // Looked up again after the events have run, because the earlier pointer may belong to a
    // replaced menu.
    rate = inSheet<InspectorMenu>("export.frameRate");
    // Going back to the first option switches matching on again but leaves the stored 25 alone, so
    // the flag decides and the number is merely remembered.
    rate->choose(0);
    EXPECT_TRUE(state().deliverySettings().matchSource);
    EXPECT_EQ(state().deliverySettings().frameRate, 25) << "the manual rate is kept";

    // The click track has its own format menu and no additional exports.
    QRadioButton* click = inSheet<QRadioButton>("export.output.Click Track");
    ASSERT_TRUE(click);
    click->click();
    settle();
    EXPECT_EQ(state().exportOutput(), ExportOutput::click);
    EXPECT_TRUE(inSheet<InspectorMenu>("export.clickPreset"));
    // findChild also finds hidden widgets, so null means that the menu is gone from the sheet and
    // not just out of sight.
    EXPECT_FALSE(inSheet<InspectorMenu>("export.frameRate"));
    EXPECT_FALSE(sheet()->actionBar()->additionalExports());
    EXPECT_EQ(sheet()->actionBar()->exportButton()->text(), QString::fromUtf8("Export Cue\u2026"));
}

TEST_F(ExportSheetTest, ShowScopeOffersTheFilmAndFallsBackToOverlayVideoInCueScope)
{
    ASSERT_TRUE(state().loadMIDI(writeCue("A.mid", 8, true), false));
    state().ensureShow();
    // Show mode is what presets the scope to the show when the sheet opens, so it has to be set
    // first.
    state().setIsShowPlayback(true);
    openSheet();
    EXPECT_FALSE(sheet()->findChild<InspectorMenu*>("export.act")) << "one act: no act choice";
    EXPECT_EQ(sheet()->actionBar()->exportButton()->text(), QString::fromUtf8("Export Show\u2026"));
    auto* film = inSheet<QRadioButton>("export.output.Film With Overlays");
    ASSERT_TRUE(film);
    film->click();
    settle();
    EXPECT_EQ(state().exportOutput(), ExportOutput::film);
    EXPECT_TRUE(hasWarning("Add a Reference Film"));
    EXPECT_TRUE(summaryLabels().contains("Film Audio")) << "no film, no audio tracks: None";
    // The missing film is more than a warning: it keeps the export from starting.
    EXPECT_FALSE(sheet()->actionBar()->exportButton()->isEnabled());

    auto* scope = inSheet<DSSegmentedPicker>("export.scope");
    ASSERT_TRUE(scope);
    // Segment 0 is the cue and segment 1 the show.
    scope->choose(0);
    settle();
    EXPECT_EQ(state().exportScope(), ExportScope::cue);
    EXPECT_EQ(state().exportOutput(), ExportOutput::video) << "a film is offered only for the show";
    EXPECT_TRUE(inSheet<InspectorMenu>("export.cue"));
    // The film is not remembered across this change: film becomes video in cue scope, and video it
    // stays when the show is chosen again.
    inSheet<DSSegmentedPicker>("export.scope")->choose(1);
    settle();
    EXPECT_EQ(state().exportOutput(), ExportOutput::video) << "switching back does not restore the film";

    // With the output held at the click track, a difference between the two tooltips can come from
    // the scope alone.
    state().setExportOutput(ExportOutput::click);
    settle();
    const QString showHelp = inSheet<QWidget>("export.output")->toolTip();
    inSheet<DSSegmentedPicker>("export.scope")->choose(0);
    settle();
    EXPECT_NE(inSheet<QWidget>("export.output")->toolTip(), showHelp);
}

TEST_F(ExportSheetTest, AMissingFontPausesTheExportUntilTheUserReturns)
{
    ASSERT_TRUE(state().loadMIDI(writeCue("Reel 1.mid"), false));
    // The text font is the one the sheet lists under "Counter", in the warning as well as in the
    // name of its edit button.
    state().setTextFontName(missing);
    state().setExportOutput(ExportOutput::video);
    openSheet();
    settle();
    EXPECT_TRUE(hasWarning(QString::fromUtf8("Counter: \u201c") + QString::fromStdString(missing) +
                           QString::fromUtf8("\u201d is unavailable. Using the system font.")));
    EXPECT_FALSE(sheet()->actionBar()->exportButton()->isEnabled());
    auto* edit = inSheet<WorkbenchButton>("export.font.Counter");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QString::fromUtf8("Edit Counter\u2026"));
    state().setExportOutput(ExportOutput::click); // changed after the review: must come back as it was
    state().setExportOutput(ExportOutput::video);
    edit->click();
    settle();
    EXPECT_FALSE(state().exportSheetPresented());
    // The sheet is closed now, so the flow's review record is what remembers that an export is
    // waiting. It must be gone again after the return.
    ASSERT_TRUE(flow().exportFontReview());
    EXPECT_EQ(app.contentView()->exportReviewBar()->kind(), ExportReviewBar::Kind::fontReview);
    auto* back = app.contentView()->findChild<WorkbenchButton*>("export.returnFromFontReview");
    ASSERT_TRUE(back);

    // The user picks an installed family, changes the output elsewhere and returns.
    state().setTextFontName("Liberation Sans");
    // The two changes made during the review are treated differently: the new font has to stay,
    // while the output must go back to the video chosen before leaving.
    state().setExportOutput(ExportOutput::click);
    back->click();
    settle();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(state().exportOutput(), ExportOutput::video);
    EXPECT_FALSE(flow().exportFontReview());
    // With an installed family the edit button disappears and the export is enabled again, so the
    // sheet judges the font afresh on return.
    EXPECT_FALSE(inSheet<WorkbenchButton>("export.font.Counter"));
    EXPECT_TRUE(sheet()->actionBar()->exportButton()->isEnabled());
}

TEST_F(ExportSheetTest, EstimatedStartsAreReviewedOneByOneFromTheSheet)
{
    ASSERT_TRUE(state().loadMIDI(writeCue("A.mid", 8, true), false));
    // Cue A carries a start timecode, while B and C have none. That gives the two estimated starts
    // counted on the review button.
    state().addShowCues({writeCue("B.mid"), writeCue("C.mid")});
    ASSERT_TRUE(state().show());
    state().setIsShowPlayback(true);
    openSheet();
    EXPECT_EQ(state().exportScope(), ExportScope::show) << "preset from show mode";
    EXPECT_EQ(sheet()->header()->scopeLabel()->text(), QString::fromStdString(state().show()->name));
    auto* review = inSheet<WorkbenchButton>("export.reviewCueStarts");
    ASSERT_TRUE(review);
    EXPECT_EQ(review->text(), QString::fromUtf8("Review 2 Estimated Starts\u2026"));
    EXPECT_EQ(review->toolTip(), "These cues had no usable MIDI start timecode, or one that fell between the act's "
                                 "frames or before its start. Confirm their estimated starts or enter new times in "
                                 "Cue Editor.");
    review->click();
    settle();
    // Going to the review may take longer than a few event passes, so the test waits for the bar
    // to switch.
    ASSERT_TRUE(runMainLoopUntil([&] { return app.contentView()->exportReviewBar()->kind() == ExportReviewBar::Kind::startReview; }));
    EXPECT_FALSE(state().exportSheetPresented());
    const ShowAct& act = *state().show()->activeAct();
    // The ids are copied, so the later comparison does not depend on this reference into the show.
    // The cues are expected in the order they were added: A, B, C.
    const Uuid b = act.cues[1].id, c = act.cues[2].id;
    // The review begins at the first estimated cue, passing over A, whose start is known.
    EXPECT_EQ(act.selectedCueID, b);
    auto* next = app.contentView()->findChild<WorkbenchButton*>("export.nextEstimatedStart");
    ASSERT_TRUE(next);
    // With B selected, the button announces the cue it will go to, not the current one.
    EXPECT_EQ(next->toolTip(), QStringLiteral("Review Estimated Start: C"));
    next->click();
    settle();
    EXPECT_EQ(state().show()->activeAct()->selectedCueID, c);

    auto* back = app.contentView()->findChild<WorkbenchButton*>("export.returnFromReview");
    ASSERT_TRUE(back);
    back->click();
    settle();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(state().exportScope(), ExportScope::show) << "the paused choices are back";
    EXPECT_EQ(app.contentView()->exportReviewBar()->kind(), ExportReviewBar::Kind::none);
}

TEST_F(ExportSheetTest, TheProgressOverlayCoversTheWindowWhileExporting)
{
    // 12.5 percent is rounded up to 13; cutting off the fraction would give 12.
    EXPECT_EQ(ExportProgressOverlay::percentText(0.125), "13%");
    EXPECT_EQ(ExportProgressOverlay::percentText(0), "0%");
    EXPECT_EQ(ExportProgressOverlay::percentText(1), "100%");

    ASSERT_TRUE(state().loadMIDI(writeCue("Reel 1.mid"), false));
    ExportProgressOverlay* overlay = app.contentView()->exportProgressOverlay();
    EXPECT_FALSE(overlay->isVisible());
    // Starts just the bookkeeping of an export; no file is written. The test then plays the
    // exporter's part, passing the returned id with each report and with the finish.
    const auto id = state().beginExport();
    ASSERT_TRUE(id);
    settle();
    EXPECT_TRUE(overlay->isVisible());
    // The overlay's geometry is relative to its parent, so equality with the content view's own
    // rectangle means that it covers all of it.
    EXPECT_EQ(overlay->geometry(), app.contentView()->rect());
    EXPECT_EQ(overlay->titleLabel()->text(), QString::fromUtf8("Exporting\u2026"));
    EXPECT_FALSE(overlay->itemLabel()->isVisibleTo(overlay)) << "no item label yet";
    state().reportExportProgress(0.125, *id);
    state().reportExportItem("Cue 1M1", *id);
    // Read without running events in between, so the labels have to follow the reports directly.
    EXPECT_EQ(overlay->percentLabel()->text(), "13%");
    EXPECT_EQ(overlay->itemLabel()->text(), "Cue 1M1");
    EXPECT_TRUE(overlay->itemLabel()->isVisibleTo(overlay));

    // Opening the sheet is refused while exporting.
    state().setExportRequest(Uuid::random());
    // Gives the request time to be handled; without this, the missing sheet would prove nothing.
    settle();
    EXPECT_FALSE(sheet());

    // Cancelling marks the export and disables the button against a second press. The overlay
    // stays up with its new title until the export is reported as finished.
    QTest::mouseClick(overlay->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(state().exportCancelled());
    EXPECT_FALSE(overlay->cancelButton()->isEnabled());
    EXPECT_EQ(overlay->titleLabel()->text(), QString::fromUtf8("Cancelling Export\u2026"));
    // Plays the exporter winding down after the cancellation. This call, not the click, ends the
    // exporting state and lets the overlay go.
    EXPECT_TRUE(state().finishExport(*id, std::nullopt, std::nullopt));
    EXPECT_FALSE(state().isExporting());
    settle();
    EXPECT_FALSE(overlay->isVisible());
}

} // namespace
