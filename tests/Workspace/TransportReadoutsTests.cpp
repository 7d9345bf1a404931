#include "Workspace/TransportReadouts.h"

#include "Controls/ReadoutKeyboardAccess.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ReadoutSegments.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

class TransportReadoutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two bars of 3/4, then 4/4; a minute long at 120.
        MidiBuilder().tempo(120).timeSignature(3, 4).timeSignature(4, 4, 6).note(60, 0, 120).write(dir.file("Cue.mid"));
        ASSERT_TRUE(state.loadMIDI(dir.file("Cue.mid"), false));
    }
    ReadoutSegments::Timecode shown()
    {
        auto value = ReadoutSegments::readTimecode(state.playheadSMPTEFormatted());
        value.subFrames = state.playheadSubFrames();
        return value;
    }
    bool type(SegmentedReadout& view, int segment, const QString& text)
    {
        view.beginEditing(segment);
        view.entryField()->setText(text);
        return view.commitEdit();
    }

    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    AppState state{false};
};

} // namespace

TEST_F(TransportReadoutsTest, TypedTimecodeReadsBackAtEveryRate)
{
    SMPTELCDView view(state);
    for (AppState::FrameRate rate : AppStateTypes::allFrameRates) {
        state.setCueFrameRate(AppStateTypes::rawValue(rate));
        const int fps = view.framesPerSecond();
        SCOPED_TRACE(AppStateTypes::rawValue(rate));
        ASSERT_TRUE(type(view, ReadoutSegments::seconds, "12"));
        ASSERT_TRUE(type(view, ReadoutSegments::frames, QString::number(fps - 1)));
        ASSERT_TRUE(type(view, ReadoutSegments::subFrame, "50"));
        EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 0, 12, fps - 1, 50}));
        // Frames count at the nominal rate and run at the real one (29.97 runs a little slow).
        EXPECT_NEAR(state.playheadPosition(), (12.0 * fps + fps - 0.5) / ShowTimecode::rate(AppStateTypes::rawValue(rate)),
                    1e-6);
        view.cancelEditing();
    }
}

TEST_F(TransportReadoutsTest, TypedTimecodeOutsideItsSegmentIsRefused)
{
    state.setCueFrameRate(29.97);
    SMPTELCDView view(state);
    state.setPlayheadPosition(3);
    struct Case {
        int segment;
        const char* text;
    };
    const Case refused[] = {{ReadoutSegments::hours, "48"},    {ReadoutSegments::minutes, "60"},
                            {ReadoutSegments::seconds, "60"},  {ReadoutSegments::frames, "30"},
                            {ReadoutSegments::subFrame, "100"}, {ReadoutSegments::seconds, "-1"},
                            {ReadoutSegments::seconds, ""},     {ReadoutSegments::seconds, "1a"}};
    for (const Case& c : refused) {
        EXPECT_FALSE(type(view, c.segment, c.text)) << c.text;
        EXPECT_TRUE(view.entryError());
        EXPECT_TRUE(view.editingSegment()); // the field stays open with its warning
        EXPECT_TRUE(view.helpText(c.segment).startsWith("Enter a whole number from 0 to ")) << c.text;
        EXPECT_EQ(state.playheadPosition(), 3);
        view.cancelEditing();
    }
    EXPECT_TRUE(type(view, ReadoutSegments::seconds, " 7 "));
    EXPECT_EQ(shown().seconds, 7);
    EXPECT_TRUE(type(view, ReadoutSegments::seconds, "+8"));
    EXPECT_EQ(shown().seconds, 8);

    // While the transport plays the readout takes no edits.
    view.cancelEditing();
    state.setIsExporting(true);
    EXPECT_FALSE(view.editable());
    view.beginEditing(ReadoutSegments::seconds);
    EXPECT_FALSE(view.editingSegment());
}

TEST_F(TransportReadoutsTest, ArrowKeysStepTheFocusedSegmentAndSpaceDoesNothing)
{
    state.setCueFrameRate(25);
    SMPTELCDView view(state);
    view.show();
    view.setFocus(Qt::TabFocusReason);
    view.setFocusedSegment(ReadoutSegments::frames);
    state.setPlayheadPosition(2);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 0, 2, 1, 0}));
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 0, 1, 16, 0}));
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_FALSE(state.isPlaying());
    // Return opens typed entry on the focused segment; Escape closes it.
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(view.editingSegment(), ReadoutSegments::frames);
    EXPECT_EQ(view.entryField()->text(), "16");
    QTest::keyClick(view.entryField(), Qt::Key_Escape);
    EXPECT_FALSE(view.editingSegment());

    // Dropping below the cue's range clamps: hours down from 01 reach the earliest time.
    view.setFocusedSegment(ReadoutSegments::hours);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(state.playheadPosition(), state.timelineStartTime());
}

TEST_F(TransportReadoutsTest, EachSegmentIsAnIncrementorThatRestsWhilePlayingOrExporting)
{
    state.setCueFrameRate(25);
    SMPTELCDView smpte(state);
    BarBeatLCDView barBeat(state);
    smpte.show();
    state.setPlayheadPosition(2);
    QAccessibleInterface* readout = QAccessible::queryAccessibleInterface(&smpte);
    ASSERT_TRUE(readout);
    ASSERT_EQ(readout->childCount(), 5);
    QAccessibleInterface* frames = readout->child(ReadoutSegments::frames);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->role(), QAccessible::SpinBox);
    EXPECT_EQ(frames->text(QAccessible::Name), "SMPTE frames");
    EXPECT_EQ(frames->text(QAccessible::Value), "00");
    EXPECT_EQ(frames->text(QAccessible::Help), "Return to edit. Up or Down Arrow to adjust. Escape to leave.");
    EXPECT_EQ(frames->parent(), readout);
    EXPECT_EQ(readout->indexOfChild(frames), ReadoutSegments::frames);
    EXPECT_EQ(frames->rect().size(), smpte.segmentRect(ReadoutSegments::frames).toAlignedRect().size());
    QAccessibleActionInterface* actions = frames->actionInterface();
    ASSERT_TRUE(actions);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 0, 2, 1, 0}));
    EXPECT_EQ(frames->text(QAccessible::Value), "01");
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(state.playheadPosition(), 2);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(smpte.editingSegment(), ReadoutSegments::frames);
    smpte.cancelEditing();

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&barBeat)->child(ReadoutSegments::bar);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(QAccessible::Name), "Bar");
    EXPECT_EQ(bar->text(QAccessible::Help), ReadoutKeyboardAccess::help);

    // While the transport plays or an export runs the actions do nothing.
    const std::function<void(bool)> setters[] = {[&](bool on) { state.setIsPlaying(on); },
                                                  [&](bool on) { state.setIsExporting(on); }};
    for (const auto& busy : setters) {
        busy(true);
        EXPECT_TRUE(frames->state().disabled);
        actions->doAction(QAccessibleActionInterface::increaseAction());
        actions->doAction(QAccessibleActionInterface::pressAction());
        bar->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        EXPECT_EQ(state.playheadPosition(), 2);
        EXPECT_FALSE(smpte.editingSegment());
        busy(false);
    }
    EXPECT_FALSE(frames->state().disabled);
}

// In drop-frame numbering a step goes on to the next frame that exists, both ways, at every minute of an
// hour and at both drop-frame rates; each tenth minute keeps its first frames.
TEST_F(TransportReadoutsTest, DropFrameStepsGoOnToTheNextFrameThatExists)
{
    SMPTELCDView view(state);
    view.show();
    view.setFocus(Qt::TabFocusReason);
    view.setFocusedSegment(ReadoutSegments::frames);
    for (const double rate : {29.97, 59.94}) {
        state.setCueFrameRate(rate);
        const int fps = view.framesPerSecond();
        for (int minute = 1; minute < 60; ++minute) {
            SCOPED_TRACE(testing::Message() << rate << " fps, minute " << minute);
            // The cue starts a second before the minute, so both sides of it lie in its range.
            state.smpteTimecode = QString::asprintf("01:%02d:59;00", minute - 1).toStdString();
            const ReadoutSegments::Timecode before{1, minute - 1, 59, fps - 1, 0};
            const ReadoutSegments::Timecode first{1, minute, 0, minute % 10 == 0 ? 0 : fps / 15, 0};
            state.setPlayheadPosition(static_cast<double>(fps - 1) / ShowTimecode::rate(rate));
            ASSERT_EQ(shown(), before);
            QTest::keyClick(&view, Qt::Key_Up);
            EXPECT_EQ(shown(), first);
            QTest::keyClick(&view, Qt::Key_Down);
            EXPECT_EQ(shown(), before);
        }
    }

    // The accessibility increment and a drag step the same way; a drag's steps count frames that exist.
    state.setCueFrameRate(29.97);
    state.smpteTimecode = "01:00:59;00";
    state.setPlayheadPosition(20 / ShowTimecode::rate(29.97));
    ASSERT_EQ(shown(), (ReadoutSegments::Timecode{1, 0, 59, 20, 0}));
    QAccessibleInterface* frames = QAccessible::queryAccessibleInterface(&view)->child(ReadoutSegments::frames);
    ASSERT_TRUE(frames && frames->actionInterface());
    for (int i = 0; i < 10; ++i)
        frames->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 1, 0, 2, 0})); // nine steps to ;29, the tenth to ;02
    state.setPlayheadPosition(20 / ShowTimecode::rate(29.97));
    const QPoint centre = view.segmentRect(ReadoutSegments::frames).center().toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&view, centre - QPoint(0, 3));
    QTest::mouseMove(&view, centre - QPoint(0, 83)); // 80 points up: twenty steps of 4
    QTest::mouseRelease(&view, Qt::LeftButton, {}, centre - QPoint(0, 83));
    EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 1, 0, 12, 0}));
}

// A typed number that makes a label drop-frame numbering skips is refused with the entry error.
TEST_F(TransportReadoutsTest, ATypedDroppedLabelIsRefused)
{
    SMPTELCDView view(state);
    state.setCueFrameRate(29.97);
    state.smpteTimecode = "01:01:00;02";
    state.setPlayheadPosition(3 / ShowTimecode::rate(29.97));
    ASSERT_EQ(shown(), (ReadoutSegments::Timecode{1, 1, 0, 5, 0}));
    const double at = state.playheadPosition();
    EXPECT_FALSE(type(view, ReadoutSegments::frames, "1"));
    EXPECT_TRUE(view.entryError());
    EXPECT_EQ(state.playheadPosition(), at);
    // The help says why a number in range was refused.
    EXPECT_EQ(view.helpText(ReadoutSegments::frames),
              "The label 01:01:00;01 is skipped in drop-frame counting: every minute but each tenth starts at frame "
              "02. Enter another value. Escape cancels.");
    view.cancelEditing();
    EXPECT_TRUE(type(view, ReadoutSegments::frames, "2"));
    EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 1, 0, 2, 0}));
    // Each tenth minute keeps its first frames.
    state.smpteTimecode = "01:09:59;00";
    state.setPlayheadPosition(35 / ShowTimecode::rate(29.97));
    ASSERT_EQ(shown(), (ReadoutSegments::Timecode{1, 10, 0, 5, 0}));
    EXPECT_TRUE(type(view, ReadoutSegments::frames, "1"));
    EXPECT_EQ(shown(), (ReadoutSegments::Timecode{1, 10, 0, 1, 0}));
}

TEST_F(TransportReadoutsTest, DraggingASegmentStepsItAndEscapeReturnsThePlayhead)
{
    state.setCueFrameRate(25);
    SMPTELCDView view(state);
    view.show();
    state.setPlayheadPosition(5);
    const QPoint seconds = view.segmentRect(ReadoutSegments::seconds).center().toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, seconds);
    QTest::mouseMove(&view, seconds - QPoint(0, 3)); // starts the gesture
    QTest::mouseMove(&view, seconds - QPoint(0, 15)); // 12 points up: two steps of 6
    EXPECT_EQ(shown().seconds, 7);
    EXPECT_TRUE(EditingGesture::active());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(EditingGesture::handleKeyDown(escape));
    EXPECT_EQ(state.playheadPosition(), 5);
    QTest::mouseMove(&view, seconds - QPoint(0, 40)); // the rest of a cancelled drag changes nothing
    EXPECT_EQ(state.playheadPosition(), 5);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, seconds - QPoint(0, 40));
    EXPECT_FALSE(EditingGesture::active());
}

TEST_F(TransportReadoutsTest, BarAndBeatEntryFollowsTheMeters)
{
    BarBeatLCDView view(state);
    EXPECT_EQ(view.minBar(), 1);
    EXPECT_EQ(view.beatsInBar(2), 3);
    EXPECT_EQ(view.beatsInBar(3), 4);
    auto shownBarBeat = [this] { return ReadoutSegments::readBarBeat(state.playheadBarBeatFormatted()); };

    ASSERT_TRUE(type(view, ReadoutSegments::bar, "3"));
    ASSERT_TRUE(type(view, ReadoutSegments::beat, "4"));
    EXPECT_EQ(shownBarBeat(), (ReadoutSegments::BarBeat{3, 4}));
    EXPECT_DOUBLE_EQ(state.playheadPosition(), 4.5); // beat 9 at 120
    // A typed bar without that many beats takes its last beat.
    ASSERT_TRUE(type(view, ReadoutSegments::bar, "2"));
    EXPECT_EQ(shownBarBeat(), (ReadoutSegments::BarBeat{2, 3}));
    // A beat must lie within the bar at the playhead.
    EXPECT_FALSE(type(view, ReadoutSegments::beat, "4"));
    EXPECT_EQ(view.helpText(ReadoutSegments::beat), "Enter a beat from 1 to 3. Escape cancels.");
    view.cancelEditing();
    EXPECT_FALSE(type(view, ReadoutSegments::bar, "0"));
    view.cancelEditing();

    view.show();
    view.setFocus(Qt::TabFocusReason);
    view.setFocusedSegment(ReadoutSegments::beat);
    QTest::keyClick(&view, Qt::Key_Up); // past the last beat of a 3/4 bar
    EXPECT_EQ(shownBarBeat(), (ReadoutSegments::BarBeat{3, 1}));
}

TEST_F(TransportReadoutsTest, TheDisplayShowsTempoMeterAndTheEndLabel)
{
    DAWDisplayView display(state);
    display.show();
    EXPECT_EQ(display.tempoColumn()->value(), "120.00");
    EXPECT_EQ(display.meterColumn()->value(), "3/4");
    state.setPlayheadPosition(4);
    EXPECT_EQ(display.meterColumn()->value(), "4/4");
    EXPECT_TRUE(display.barBeat()->isVisible());

    state.setPlayheadPosition(state.midiParser()->trueDurationInSeconds());
    EXPECT_FALSE(display.barBeat()->isVisible());
    EXPECT_TRUE(display.endColumn()->isVisible());
    EXPECT_EQ(display.endColumn()->value(), "END");

    EXPECT_EQ(DAWDisplayView::endColor({PaletteColor("Red", "#00FF00")}), QColor(0, 255, 0));
    EXPECT_EQ(DAWDisplayView::endColor({PaletteColor("RED", "zz")}), QColor(Qt::white));
    EXPECT_EQ(DAWDisplayView::endColor({PaletteColor("Blue", "#0000FF")}), QColor::fromRgbF(1.0f, 0.15f, 0.0f));

    state.closeProject();
    EXPECT_FALSE(display.smpte()->isVisible()); // nothing at all without a MIDI file
}

// In a show the readout shows the playhead's hundredths of a frame and steps them from there: each
// step moves a hundredth of a frame of the act's rate, ten with Shift, up and down, at every numbering.
TEST_F(TransportReadoutsTest, ShowSubframeStepsMoveAHundredthOfAFrameBothWays)
{
    state.ensureShow();
    SMPTELCDView view(state);
    view.show();
    view.setFocus(Qt::TabFocusReason);
    view.setFocusedSegment(ReadoutSegments::subFrame);
    struct Numbering {
        double fps;
        bool dropFrame;
    };
    for (const Numbering n : {Numbering{23.976, false}, {24, false}, {25, false}, {29.97, false}, {29.97, true},
                              {30, false}, {50, false}, {59.94, false}, {59.94, true}, {60, false}}) {
        SCOPED_TRACE(testing::Message() << n.fps << (n.dropFrame ? " DF" : ""));
        ASSERT_TRUE(state.setShowFrameRate(n.fps));
        state.setDropFrame(n.dropFrame);
        const double frame = 1 / ShowTimecode::rate(n.fps);
        const double start = 60.37 * frame; // the cue starts on a frame
        state.setPlayheadPosition(start);
        ASSERT_EQ(shown().subFrames, 37);
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            double hundredths;
        };
        double expected = start;
        for (const Step& step : {Step{Qt::Key_Up, {}, 1}, Step{Qt::Key_Up, {}, 1}, Step{Qt::Key_Up, {}, 1},
                                 Step{Qt::Key_Up, Qt::ShiftModifier, 10}, Step{Qt::Key_Down, Qt::ShiftModifier, -10},
                                 Step{Qt::Key_Down, {}, -1}}) {
            QTest::keyClick(&view, step.key, step.modifiers);
            expected += step.hundredths / 100 * frame;
            EXPECT_NEAR(state.playheadPosition(), expected, 1e-9);
        }
        EXPECT_EQ(shown().subFrames, 39);
        EXPECT_EQ(view.displayText(ReadoutSegments::subFrame), "39"); // the readout shows where it stands
        // Seventy Shift steps up cross into the next frames and come back to where they began.
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
        EXPECT_NEAR(state.playheadPosition(), expected + 0.7 * frame, 1e-9);
        EXPECT_EQ(shown().subFrames, 9);
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_NEAR(state.playheadPosition(), expected, 1e-9);
    }
}
