// Autosave never writes an edit the user is still making: each kind of drag held across a firing,
// then cancelled with Escape or committed by the release. What the file holds is always what the
// window shows once it says there is nothing left to save.

#include "Click/ClickEventLane.h"
#include "Controls/ControlDriving.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/NumericScrubSurface.h"
#include "Overlay/PreviewOverlayEditor.h"
#include "Platform/FileWrapper.h"
#include "Project/VelmoraDocument.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/CueFixtures.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelineScrollView.h"
#include "Timeline/TimelineView.h"
#include "Workspace/ReadoutSegments.h"
#include "Workspace/TransportReadouts.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// Puts the timeline, the overlay editor, the timecode readout and a number field on one AppState
// that is backed by a real project package. The members are public because the gesture lambdas
// reach them through a reference to this class, which protected access would refuse from a derived
// test.
class AutosaveGestureTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // 32 s of 4/4 at 120, all of it in view.
        MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 64).write(dir.file("Cue.mid"));
        ASSERT_TRUE(app.loadMIDI(dir.file("Cue.mid"), false));
        app.setTimelineDisplayMode(AppState::TimelineDisplayMode::time);
        app.setActiveStreamers({streamerAt(3, 2)});
        app.setActivePunches({punchAt(4.5)});
        app.setActiveFlutters({flutterAt(6.5, 4, 0.08)});
        app.setClickEvents(std::vector{ClickEvent(2, 1, ClickEvent::Kind::clickOut)}); // bar 2: 2 s
        // The answer is set up before saving, since saveAsProject asks for the destination while
        // it runs. This first save gives the later autosaves a package to write to.
        ui->answerSavePanel(package);
        ASSERT_TRUE(app.saveAsProject()) << app.saveError().value_or("");

        timeline.resize(1124, 420);
        timeline.show();
        editor.resize(960, 540);
        editor.show();
        readout.resize(320, 60);
        readout.show();
        field = new InspectorNumberField(
            "Pre-roll",
            Binding<double>{[this] { return app.additionalVideoTime(); }, [this](double v) { app.setAdditionalVideoTime(v); }},
            fieldOptions());
        // The undo entry keeps both values by copy, so it does not depend on the field's later
        // state.
        field->onUndoableChange = [this](double before, double after) {
            app.pushGeneralUndo("Change Pre-roll", [this, before] { app.setAdditionalVideoTime(before); },
                                [this, after] { app.setAdditionalVideoTime(after); });
        };
        // Lets the field follow changes made to the value from outside it, such as an undo.
        QObject::connect(&app, &AppState::additionalVideoTimeChanged, field, &InspectorNumberField::boundValueChanged);
        field->resize(240, 28);
        field->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&timeline, waitLimitMs));
    }
    void TearDown() override
    {
        // The active gesture is held statically. A test that stopped at a failed ASSERT in
        // mid-drag would otherwise pass it on to the next one, and it has to end before the field
        // it may belong to is deleted.
        if (EditingGesture::active())
            EditingGesture::end(true);
        // The field has no parent widget to delete it, and it must go before the app its binding
        // reads.
        delete field;
    }

    static InspectorNumberField::Options fieldOptions()
    {
        InspectorNumberField::Options options;
        options.lower = 0;
        options.upper = 10;
        options.step = 0.1;
        options.precision = 1;
        options.suffix = " s ";
        return options;
    }

    // The record as kept on disk and as the window holds it, without the MIDI file's own place.
    static VelmoraProject comparable(VelmoraProject project)
    {
        project.midiFilePath.reset();
        project.midiFileBookmarkData.reset();
        return project;
    }
    VelmoraProject onDisk() const
    {
        // Reads the package again on each call, so comparisons see what reopening the project
        // would give and not a copy kept in memory.
        return comparable(VelmoraDocument(FileWrapper::read(package, VelmoraDocument::maximumProjectBytes)).project);
    }
    // Builds the record from the live state, which includes the half-finished result of a drag
    // still being held.
    VelmoraProject inWindow() const { return comparable(VelmoraProject(app)); }

    TimelineScrollView& scroll() { return *timeline.scrollView(); }
    QWidget* canvas() { return timeline.canvas(); }
    TimelineLayout layout() { return scroll().layout(); }
    // Takes the scroll offset off the content position to get canvas coordinates, rounded to a
    // whole pixel.
    QPoint timelineAt(double time, double y)
    {
        return QPoint(int(std::lround(scroll().contentX(time) - scroll().offset())), int(y));
    }
    double streamerY() { return layout().trackTop() + streamerBarLayout(layout().trackHeight).centerY; }
    double markerY() { return layout().trackTop() + eventMarkerLayout(layout().trackHeight).centerY; }
    double clickY() { return layout().clickLaneTop() + ClickEventLane::gateCenterY; }
    QPointF overlayCentre(AppearanceElement element)
    {
        for (const auto& [candidate, layer] : editor.layers())
            if (candidate == element)
                return editor.viewRect(layer).center();
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // the origin returned.
        ADD_FAILURE() << "no overlay text";
        return {};
    }

    // The order of these members matters: the package path needs the temporary directory, and the
    // widgets need the app, so they are built after it and destroyed before it.
    QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
    const fs::path package = dir.file("Cue.velmoraproj");
    TimelineView timeline{app};
    PreviewOverlayEditor editor{app};
    SMPTELCDView readout{app};
    InspectorNumberField* field = nullptr;
};

// One way of holding an edit: where it is pressed and where the pointer has gone, on which widget.
struct Gesture {
    const char* name;
    std::function<QWidget*(AutosaveGestureTest&)> widget;
    // Worked out at the moment of the press and not when the table is built, because layouts and
    // item positions can change from one round to the next.
    std::function<std::pair<QPointF, QPointF>(AutosaveGestureTest&)> path;
    bool changesDocument = true; // a marquee and the playhead change nothing that is stored
};

} // namespace

TEST_F(AutosaveGestureTest, AFiringDuringAnyHeldGestureWaitsAndTheFileHoldsWhatTheWindowKeeps)
{
    auto onTimeline = [](AutosaveGestureTest& t) -> QWidget* { return t.canvas(); };
    const std::vector<Gesture> gestures{
        {"a streamer dragged", onTimeline,
         [](AutosaveGestureTest& t) { return std::pair{QPointF(t.timelineAt(2.5, t.streamerY())), QPointF(t.timelineAt(4, t.streamerY()))}; }},
        {"a punch dragged", onTimeline,
         [](AutosaveGestureTest& t) { return std::pair{QPointF(t.timelineAt(4.5, t.markerY())), QPointF(t.timelineAt(5.5, t.markerY()))}; }},
        {"a flutter dragged", onTimeline,
         [](AutosaveGestureTest& t) { return std::pair{QPointF(t.timelineAt(6.5, t.markerY())), QPointF(t.timelineAt(7.5, t.markerY()))}; }},
        {"a click marker dragged", onTimeline,
         [](AutosaveGestureTest& t) { return std::pair{QPointF(t.timelineAt(2, t.clickY())), QPointF(t.timelineAt(3, t.clickY()))}; }},
        {"a marquee drawn", onTimeline,
         [](AutosaveGestureTest& t) {
             // The press at 7.8 s has to land on empty track, since pressing on an item would drag
             // that item instead of opening a marquee.
             return std::pair{QPointF(t.timelineAt(7.8, t.streamerY())), QPointF(t.timelineAt(0.5, t.layout().trackBottom() - 2))};
         },
         false},
        {"an overlay text dragged", [](AutosaveGestureTest& t) -> QWidget* { return &t.editor; },
         [](AutosaveGestureTest& t) {
             const QPointF from = t.overlayCentre(AppearanceElement::cueName);
             return std::pair{from, from + QPointF(50, -30)};
         }},
        {"the timecode readout scrubbed", [](AutosaveGestureTest& t) -> QWidget* { return &t.readout; },
         [](AutosaveGestureTest& t) {
             // Widget y grows downwards, so subtracting 40 scrubs upwards.
             const QPointF from = t.readout.segmentRect(ReadoutSegments::seconds).center();
             return std::pair{from, from - QPointF(0, 40)};
         },
         false},
        {"a number field scrubbed", [](AutosaveGestureTest& t) -> QWidget* { return t.field->suffixSurface(); },
         [](AutosaveGestureTest& t) {
             // The suffix is the scrub handle and receives the events itself, so the point is in
             // its own coordinates and not the field's.
             const QPointF from = QPointF(t.field->suffixSurface()->rect().center());
             return std::pair{from, from - QPointF(0, 40)};
         }},
    };

    int round = 0;
    for (const Gesture& gesture : gestures) {
        // Escape comes first because it puts the item back where the second round presses again.
        // After a committed drag the punch, for one, would have left 4.5 s and the same press
        // would miss it.
        for (const bool cancelled : {true, false}) {
            SCOPED_TRACE(std::string(gesture.name) + (cancelled ? ", then Escape and the release" : ", then the release"));
            // An edit made before the gesture, not yet saved.
            app.setCueName("Edit " + std::to_string(++round));
            // Set by hand so that autosave has work in each round, including those whose gesture
            // changes nothing stored. The numbered cue name makes the window differ from the file.
            app.setHasUnsavedChanges(true);
            // The window's record already has the new cue name and the file's does not, so a write
            // that came too early would show up as a change from the saved record.
            const VelmoraProject before = inWindow();
            const VelmoraProject saved = onDisk();

            QWidget* widget = gesture.widget(*this);
            const auto [from, to] = gesture.path(*this);
            sendMouse(widget, QEvent::MouseButtonPress, from);
            // Eight equal moves, the last landing exactly on the end point, where the button is
            // later released.
            for (int step = 1; step <= 8; ++step)
                sendMouse(widget, QEvent::MouseMove, from + (to - from) * (step / 8.0));
            ASSERT_TRUE(EditingGesture::active());
            // Guards against a press that missed its target, which would let the checks below pass
            // without any edit being held.
            if (gesture.changesDocument) {
                EXPECT_NE(inWindow(), before) << "the drag changed nothing";
            }

            // The minute's firing meets the held gesture: nothing is written, nothing is marked saved.
            EXPECT_FALSE(app.performAutosave());
            EXPECT_TRUE(app.hasUnsavedChanges());
            EXPECT_EQ(onDisk(), saved);

            if (cancelled) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // Given straight to the gesture, without depending on which widget has the
                // keyboard focus.
                EXPECT_TRUE(EditingGesture::handleKeyDown(escape));
                EXPECT_EQ(inWindow(), before) << "Escape puts everything back";
            }
            // The button is still down after Escape, so the release arrives in both cases; after a
            // cancel it must not apply the drag again.
            sendMouse(widget, QEvent::MouseButtonRelease, to);
            ASSERT_FALSE(EditingGesture::active());

            // The waiting attempt runs once the gesture is over, and writes what the window kept.
            ASSERT_TRUE(runMainLoopUntil([&] { return !app.hasUnsavedChanges(); }));
            // No second autosave is requested here: the attempt refused during the drag has to
            // come back by itself and clear the unsaved flag.
            EXPECT_EQ(onDisk(), inWindow());
            if (cancelled) {
                // Cancelling loses the drag but not the cue name set before it, which is part of
                // this record and must reach the file.
                EXPECT_EQ(onDisk(), before);
            }
        }
    }
}
