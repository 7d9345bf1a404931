/*
 * Exercises the edits that AppState offers for punches, flutters and streamers that are already on
 * the timeline. Each test puts events in place with the plain setters, which leave the undo stack
 * empty, then calls edit methods and compares the stored events and the names of the recorded undo
 * steps. One rule runs through them: an edit that changes nothing, names an unknown event or is
 * refused must record no step. The last test repeats the edits while the app is playing or
 * exporting, when none may take effect.
 */
#include "VisualEvents/VisualEventsFixture.h"

#include <cmath>
#include <functional>
#include <limits>

namespace velmora::test {
namespace {

using EventEditingTest = VisualEventsTest;

TEST_F(EventEditingTest, APunchTimeIsHeldWithinTheEventTimeRange)
{
    app.setCountInBeats(7); // the count-in starts at -3.5 s
    const PunchConfig punch = punchAt(1);
    app.setActivePunches({punch});
    // An out-of-range punch time is moved to the nearest bound and still counts as an edit: -100
    // is stored as -4.
    app.setPunchTime(-100, punch.id);
    EXPECT_DOUBLE_EQ(app.activePunches().front().punchTime, -4);
    const double end = app.totalVideoDuration(); // read at every call: late events lengthen it
    app.setPunchTime(1e9, punch.id);
    EXPECT_DOUBLE_EQ(app.activePunches().front().punchTime, end);
    // Third and last recorded move, from the end back to -4. The calls after it add nothing: -4.5
    // is held to -4 and so changes nothing, NaN is ignored, and the random ID matches no punch.
    app.setPunchTime(-4, punch.id);
    app.setPunchTime(-4.5, punch.id); // held to where it already is
    app.setPunchTime(std::numeric_limits<double>::quiet_NaN(), punch.id);
    app.setPunchTime(2, Uuid::random());
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Move Punch", "Move Punch", "Move Punch"}));
    app.undo();
    // One undo takes back the move from the end to -4, which shows that the ignored calls left no
    // empty steps on top of it.
    EXPECT_DOUBLE_EQ(app.activePunches().front().punchTime, end);
}

TEST_F(EventEditingTest, APunchLabelIsStoredAsEnteredAndClearedWhenEmpty)
{
    const PunchConfig punch = punchAt(1);
    app.setActivePunches({punch});
    // Two spaces are a label like any other: they are not trimmed and do not count as empty.
    // Setting the same text again must not add a second step.
    app.setPunchLabel(punch.id, "  ");
    EXPECT_EQ(app.activePunches().front().label, "  ");
    app.setPunchLabel(punch.id, "  ");
    app.setPunchLabel(punch.id, "");
    // Clearing leaves no label at all, not an empty string.
    EXPECT_FALSE(app.activePunches().front().label);
    app.setPunchLabel(punch.id, ""); // absent already reads as empty
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Rename Punch", "Rename Punch"}));
}

TEST_F(EventEditingTest, AFlutterEditAppliesOnlyWhenTheResultIsValid)
{
    const FlutterConfig flutter = flutterAt(2, 4, 0.08);
    app.setActiveFlutters({flutter});
    // A change is judged by the whole flutter it produces, and one bad field drops it. The flash
    // counts 0 and 129 lie just outside the accepted range, and 128 is accepted further down.
    const std::function<void(FlutterConfig&)> refused[] = {
        [](FlutterConfig& f) { f.numFlashes = 0; },
        [](FlutterConfig& f) { f.numFlashes = 129; },
        [](FlutterConfig& f) { f.interval = 0; },
        [](FlutterConfig& f) { f.interval = -0.1; },
        [](FlutterConfig& f) { f.interval = std::numeric_limits<double>::infinity(); },
        [](FlutterConfig& f) { f.flutterTime = std::numeric_limits<double>::quiet_NaN(); },
        [](FlutterConfig&) {}, // unchanged: no step
    };
    for (const auto& change : refused)
        app.editFlutter(flutter.id, change);
    EXPECT_EQ(app.activeFlutters(), std::vector<FlutterConfig>{flutter});
    EXPECT_TRUE(app.undoStack().empty());

    // A finite time outside the range is moved to the bound, unlike the NaN above, which refuses
    // the edit. Three fields change in one call and give one step, so a single undo restores them
    // all.
    app.editFlutter(flutter.id, [](FlutterConfig& f) {
        f.numFlashes = 128;
        f.flutterTime = -50; // held to the timeline start
        f.label = "Whoosh";
    });
    const FlutterConfig& edited = app.activeFlutters().front();
    EXPECT_EQ(edited.numFlashes, 128);
    EXPECT_DOUBLE_EQ(edited.flutterTime, 0);
    EXPECT_EQ(edited.label, "Whoosh");
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Edit Flutter"});
    app.undo();
    EXPECT_EQ(app.activeFlutters(), std::vector<FlutterConfig>{flutter});
}

TEST_F(EventEditingTest, SelectedFluttersChangeTogetherInOneStep)
{
    const FlutterConfig four = flutterAt(1, 4, 0.08), six = flutterAt(2, 6, 0.08), other = flutterAt(3, 2, 0.08);
    app.setActiveFlutters({four, six, other});
    app.setSelectedFlutterIDs({four.id, six.id});
    const auto revision = app.flashRevision;
    app.editSelectedFlutters([](FlutterConfig& f) { f.numFlashes = 5; });
    EXPECT_EQ(app.activeFlutters()[0].numFlashes, 5);
    EXPECT_EQ(app.activeFlutters()[1].numFlashes, 5);
    EXPECT_EQ(app.activeFlutters()[2], other);
    EXPECT_EQ(app.flashRevision, revision + 1); // one assignment
    // Both selected flutters already have five flashes, so this second call must leave the step
    // list at one entry.
    app.editSelectedFlutters([](FlutterConfig& f) { f.numFlashes = 5; });
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Edit Flutters"});
}

TEST_F(EventEditingTest, AStreamerTimeOutsideTheRangeIsRefusedAndAMusicalTravelFollowsAMove)
{
    // The duration is passed as 0 but does not stay so: storing the streamer works it out from its
    // travel. Four quarters come to 2.0 s here, or 0.5 s a quarter.
    StreamerConfig streamer = streamerAt(8, 0);
    streamer.travel = StreamerTravel{StreamerTravel::Unit::quarters, 4};
    app.setActiveStreamers({streamer});
    PunchConfig owned = punchAt(8);
    owned.streamerID = streamer.id;
    app.setActivePunches({owned});
    // Copied from the app and not from the local variable, whose duration is still 0.
    const StreamerConfig stored = app.activeStreamers().front();
    ASSERT_DOUBLE_EQ(stored.duration, 2.0);

    // Streamer times are not held to a bound as punch times are: a value outside the range leaves
    // the streamer where it was. The last value, 8.0, is its present time and so is no change.
    for (double refused : {-0.5, app.totalVideoDuration() + 0.01, std::nan(""), 8.0})
        app.setStreamerTime(refused, streamer.id);
    EXPECT_EQ(app.activeStreamers().front(), stored);
    EXPECT_TRUE(app.undoStack().empty());

    app.setStreamerTime(4.0, streamer.id);
    EXPECT_DOUBLE_EQ(app.activeStreamers().front().punchTime, 4.0);
    EXPECT_DOUBLE_EQ(app.activeStreamers().front().duration, 2.0);
    EXPECT_DOUBLE_EQ(app.activePunches().front().punchTime, 8); // the streamer's punch stays
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Streamer"});
}

TEST_F(EventEditingTest, StreamerEditsRecordOneStepOnlyWhenSomethingChanges)
{
    const StreamerConfig a = streamerAt(2, 2), b = streamerAt(6, 4), c = streamerAt(9, 1);
    app.setActiveStreamers({a, b, c});
    // Neither an identical streamer nor one whose ID is not in the list may record a step; the
    // second must not be added as a new streamer either.
    app.replaceStreamer(a);
    StreamerConfig gone = a;
    gone.id = Uuid::random();
    app.replaceStreamer(gone);
    EXPECT_TRUE(app.undoStack().empty());
    StreamerConfig locked = a;
    locked.timingLock = VisualTimingLock::picture; // stored explicitly
    app.replaceStreamer(locked);
    EXPECT_EQ(app.activeStreamers().front(), locked);

    // The random ID matches no streamer; the edit must pass over it and still reach the other two.
    app.setSelectedStreamerIDs({a.id, b.id, Uuid::random()});
    app.changeSelectedStreamers([](StreamerConfig& s) {
        s.duration = 3;
        s.travel = StreamerTravel{StreamerTravel::Unit::seconds, 3};
    });
    // Duration is already 3 on both, so this repeat adds no second Edit Streamers step.
    app.changeSelectedStreamers([](StreamerConfig& s) { s.duration = 3; });
    EXPECT_DOUBLE_EQ(app.activeStreamers()[0].duration, 3);
    EXPECT_DOUBLE_EQ(app.activeStreamers()[1].duration, 3);
    EXPECT_EQ(app.activeStreamers()[2], c);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Edit Streamer", "Edit Streamers"}));
    // Takes back only the group edit; the lock set by the earlier replacement has to survive.
    app.undo();
    EXPECT_EQ(app.activeStreamers(), (std::vector<StreamerConfig>{locked, b, c}));
}

TEST_F(EventEditingTest, APaletteColourGoesToEverySelectedStreamerInOneStep)
{
    const StreamerConfig a = streamerAt(2, 2), b = streamerAt(6, 4), c = streamerAt(9, 1);
    app.setActiveStreamers({a, b, c});
    // A copy is taken here, so the entry can still be compared after it has been removed from the
    // palette.
    const PaletteColor blue = defaultApplePalette()[5];
    app.applyPaletteColor(blue); // nothing selected
    EXPECT_TRUE(app.undoStack().empty());

    app.setSelectedStreamerIDs({a.id, c.id});
    app.applyPaletteColor(blue);
    EXPECT_EQ(app.activeStreamers()[0].color, blue);
    EXPECT_EQ(app.activeStreamers()[1].color, b.color);
    EXPECT_EQ(app.activeStreamers()[2].color, blue);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Streamer Color"});

    // Removing the entry from the palette leaves the streamers' copies alone.
    app.removePaletteColor(blue.id);
    EXPECT_EQ(app.activeStreamers()[0].color, blue);
    // One undo for each of the two actions above, the palette removal and the colour change;
    // afterwards the streamers must be as first set.
    app.undo();
    app.undo();
    EXPECT_EQ(app.activeStreamers(), (std::vector<StreamerConfig>{a, b, c}));
}

TEST_F(EventEditingTest, EveryEditIsRefusedWhilePlayingOrExporting)
{
    const StreamerConfig streamer = streamerAt(4, 2);
    const PunchConfig punch = punchAt(3);
    const FlutterConfig flutter = flutterAt(5, 4, 0.08);
    // The edits take the state as a parameter because each pass below builds a new one. Their
    // values all differ from the stored ones, since an edit that changes nothing would leave no
    // trace even when allowed.
    const std::function<void(AppState&)> edits[] = {
        [&](AppState& s) { s.setPunchTime(1, punch.id); },
        [&](AppState& s) { s.setPunchLabel(punch.id, "A"); },
        [&](AppState& s) { s.editFlutter(flutter.id, [](FlutterConfig& f) { f.numFlashes = 2; }); },
        [&](AppState& s) { s.editSelectedFlutters([](FlutterConfig& f) { f.numFlashes = 2; }); },
        [&](AppState& s) { s.setStreamerTime(6, streamer.id); },
        [&](AppState& s) { s.setStreamerLabel(streamer.id, "A"); },
        [&](AppState& s) {
            StreamerConfig changed = streamer;
            changed.opacity = 0.5;
            s.replaceStreamer(changed);
        },
        [&](AppState& s) { s.changeSelectedStreamers([](StreamerConfig& st) { st.opacity = 0.5; }); },
        [&](AppState& s) { s.applyPaletteColor(defaultApplePalette()[1]); },
        [&](AppState& s) { s.deleteListedStreamer(streamer.id); },
        [&](AppState& s) { s.pasteStreamer(); },
        [&](AppState& s) { s.cutStreamer(); },
    };
    // The first pass covers playing, the second exporting.
    for (bool exporting : {false, true}) {
        AppState state(false);
        state.setMidiParser(plainCue());
        state.setMidiFileURL(AppState::Path("/cues/cue.mid"));
        state.setActiveStreamers({streamer});
        state.setActivePunches({punch});
        state.setActiveFlutters({flutter});
        // Selections and a filled clipboard give the selection edits, the cut and the paste
        // something to act on; without them they could do nothing for that reason alone and the
        // test would prove little.
        state.setSelectedStreamerIDs({streamer.id});
        state.setSelectedFlutterIDs({flutter.id});
        state.setCopiedStreamerData(StreamerClipboardPayload(streamer));
        // Set last, so that the setup above runs before editing is blocked.
        exporting ? state.setIsExporting(true) : state.setIsPlaying(true);
        // The edits run one after another on one state, so a failure below does not say which of
        // them got through; the exporting flag printed at the end tells only the pass.
        for (const auto& edit : edits)
            edit(state);
        EXPECT_EQ(state.activeStreamers(), std::vector<StreamerConfig>{streamer});
        EXPECT_EQ(state.activePunches(), std::vector<PunchConfig>{punch});
        EXPECT_EQ(state.activeFlutters(), std::vector<FlutterConfig>{flutter});
        EXPECT_TRUE(state.undoStack().empty()) << exporting;
    }
}

} // namespace
} // namespace velmora::test
