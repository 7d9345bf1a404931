/*
 * Checks where new streamers, punches and flutters land, what they replace, how they look, and how
 * the playhead, selection and undo stack follow. A requested time is snapped according to the
 * display mode, compared with events already at that point, and stored; in bars and beats the
 * playhead then steps on, by a bar after a streamer and by a beat after a punch or flutter. Marker
 * conversion follows the same replacement rules without snapping or moving the playhead. The tests
 * often set a playhead position or selection beforehand purely to show that it survives.
 */
#include "VisualEvents/VisualEventsFixture.h"

#include <cmath>
#include <limits>

namespace velmora::test {
namespace {

using EventPlacementTest = VisualEventsTest;
using Mode = AppState::TimelineDisplayMode;

// One requested time with the results for each kind of event. Streamers have their own columns
// because they can snap to bars while punches and flutters snap to beats.
struct PlacementCase {
    const char* name;
    Mode mode;
    bool snapping;
    bool barSnapping;
    double at;
    double streamerAt;     // where a streamer lands
    double punchAt;        // where a punch (or a flutter) lands
    double streamerStepTo; // the playhead after the streamer (NaN: unmoved)
    double punchStepTo;
};

TEST_F(EventPlacementTest, PlacementSnapsAsTheTimelineDoesAndStepEntryAdvances)
{
    // NaN can't be mistaken for a real position. It never equals itself, so the check below has to
    // use isnan.
    const double still = std::nan("");
    // Beats are 0.5 s and bars 2 s apart. From 4.7 the nearest bar is 4.0 and the nearest beat
    // 4.5, so a streamer lands on 4.0 and steps to 6.0, while a punch lands on 4.5 and steps to
    // 5.0. With snapping off an event stays at 3.9, but the playhead still moves to the next grid
    // point, 4.0. In time mode events land on whole seconds and the playhead stays put.
    const PlacementCase cases[] = {
        {"bars, bar snapping", Mode::barsAndBeats, true, true, 3.9, 4.0, 4.0, 6.0, 4.5},
        {"bars, beat snapping", Mode::barsAndBeats, true, false, 3.9, 4.0, 4.0, 6.0, 4.5},
        {"bars, from a bar", Mode::barsAndBeats, true, true, 4.7, 4.0, 4.5, 6.0, 5.0},
        {"SMPTE rounds halves away", Mode::time, true, true, 2.5, 3.0, 3.0, still, still},
        {"SMPTE, negative half", Mode::time, true, true, -2.5, -3.0, -3.0, still, still},
        {"no snapping", Mode::barsAndBeats, false, true, 3.9, 3.9, 3.9, 4.0, 4.0},
    };
    for (const auto& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            // A new state for each kind, so no earlier event can be replaced or lend its look.
            AppState state(false);
            state.setMidiParser(plainCue(120, 4, 4, 32));
            // Eight beats of 0.5 s leave room for the case that lands on -3.0, which would
            // otherwise lie before the timeline and be refused.
            state.setCountInBeats(8); // the timeline starts at -4 s
            state.setTimelineDisplayMode(c.mode);
            state.setIsMagneticSnappingEnabled(c.snapping);
            state.setSnapToBarsInBarsAndBeats(c.barSnapping);
            // A position no case steps to, so an unmoved playhead can be told from a moved one.
            state.setPlayheadPosition(100);
            double placed = 0;
            if (kind == 0) {
                state.addNewStreamer(c.at);
                ASSERT_EQ(state.activeStreamers().size(), 1u) << c.name;
                placed = state.activeStreamers().front().punchTime;
            } else if (kind == 1) {
                state.addPunch(c.at);
                ASSERT_EQ(state.activePunches().size(), 1u) << c.name;
                placed = state.activePunches().front().punchTime;
            } else {
                state.addFlutter(c.at);
                ASSERT_EQ(state.activeFlutters().size(), 1u) << c.name;
                placed = state.activeFlutters().front().flutterTime;
            }
            EXPECT_DOUBLE_EQ(placed, kind == 0 ? c.streamerAt : c.punchAt) << c.name << " kind " << kind;
            const double step = kind == 0 ? c.streamerStepTo : c.punchStepTo;
            EXPECT_DOUBLE_EQ(state.playheadPosition(), std::isnan(step) ? 100 : step) << c.name << " kind " << kind;
            // The stepping flag must be down again once the call returns.
            EXPECT_FALSE(state.isPlayheadStepping);
        }
    }
}

TEST_F(EventPlacementTest, StepEntryWalksTheCountInBeforeTheCue)
{
    app.setCountInBeats(4); // -2, -1.5, -1, -0.5
    app.addPunch(-2.0);
    EXPECT_DOUBLE_EQ(app.playheadPosition(), -1.5);
    app.addPunch(-0.5);
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 0.0); // past the count-in, the cue's first beat
    app.addNewStreamer(-2.0);
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 0.0); // the next bar start after the count-in bar
}

TEST_F(EventPlacementTest, APlacementBeforeTheTimelineStartChangesNothing)
{
    app.setTimelineDisplayMode(Mode::time);
    app.setPlayheadPosition(7);
    // The ID belongs to no punch; it is there to show that a refused placement doesn't touch the
    // selection.
    app.setSelectedPunchIDs({Uuid::random()});
    const auto selection = app.selectedPunchIDs();
    // Rounding to whole seconds doesn't rescue these: -1.2 and -0.6 both go to -1, still before
    // the start.
    app.addPunch(-1.2);
    app.addFlutter(-3);
    app.addNewStreamer(-0.6);
    app.setTimelineDisplayMode(Mode::barsAndBeats);
    // Neither NaN nor infinity compares as less than the start, so a plain lower-bound test would
    // let both through.
    app.addPunch(std::nan(""));
    app.addNewStreamer(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(app.activePunches().empty() && app.activeFlutters().empty() && app.activeStreamers().empty());
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_EQ(app.selectedPunchIDs(), selection);
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 7);
    EXPECT_FALSE(app.hasUnsavedChanges());
}

TEST_F(EventPlacementTest, RepeatedPressesReplaceRatherThanStack)
{
    app.setTimelineDisplayMode(Mode::time);
    // 2.2 and 2.4 both round to 2, as do 2.0 and 1.9 below, so the second press of each pair meets
    // the event left by the first.
    app.addPunch(2.2);
    app.addPunch(2.4);
    app.addFlutter(2.0);
    app.addFlutter(1.9);
    ASSERT_EQ(app.activePunches().size(), 1u);
    ASSERT_EQ(app.activeFlutters().size(), 1u); // a flutter leaves punches alone, and the reverse
    // A press that replaces an event is still an undo step of its own.
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Add Punch", "Add Punch", "Add Flutter", "Add Flutter"}));
    // The selection holds just the newest event: the replaced flutter's ID is gone, and adding a
    // flutter has cleared the punch selection.
    EXPECT_EQ(app.selectedFlutterIDs(), AppState::IDSet{app.activeFlutters().front().id});
    EXPECT_TRUE(app.selectedPunchIDs().empty());
}

TEST_F(EventPlacementTest, AStreamerReplacesTheFirstStreamerAndEveryPunchAtItsPoint)
{
    app.setIsMagneticSnappingEnabled(false);
    // The offsets test what counts as the same point. 4.0005 and 3.9995 are half a millisecond
    // from 4.0 and match; 4.0011 is 1.1 ms away and doesn't.
    const StreamerConfig first = streamerAt(4.0, 1), second = streamerAt(4.0005, 3), elsewhere = streamerAt(6, 1);
    const PunchConfig there = punchAt(3.9995), notThere = punchAt(4.0011);
    app.setActiveStreamers({elsewhere, first, second});
    app.setActivePunches({there, notThere});
    app.addNewStreamer(4.0);
    ASSERT_EQ(app.activeStreamers().size(), 3u);
    EXPECT_EQ(app.activeStreamers()[0], elsewhere);
    // Both streamers match, but only the first in the list is replaced. Punches differ: every
    // match is removed.
    EXPECT_EQ(app.activeStreamers()[1], second);
    EXPECT_EQ(app.activePunches(), std::vector<PunchConfig>{notThere});
    // The template is the last streamer in list order, not the latest in time.
    EXPECT_DOUBLE_EQ(app.activeStreamers()[2].duration, 3);

    // One undo has to restore both lists, with the replaced streamer back in its old place.
    app.undo();
    EXPECT_EQ(app.activeStreamers(), (std::vector<StreamerConfig>{elsewhere, first, second}));
    EXPECT_EQ(app.activePunches(), (std::vector<PunchConfig>{there, notThere}));
}

TEST_F(EventPlacementTest, NewStreamerLookComesFromForcedColourLastStreamerPaletteOrWhite)
{
    // With an empty palette and no streamer to copy, only the built-in white is left.
    app.setColorPalette({});
    app.addNewStreamer(2);
    const StreamerConfig white = app.activeStreamers().back();
    EXPECT_EQ(white.color.name, "White");
    EXPECT_EQ(white.color.hex, "#FFFFFF");
    EXPECT_DOUBLE_EQ(white.duration, 2.5);
    EXPECT_DOUBLE_EQ(white.widthProportion, 0.1);
    EXPECT_DOUBLE_EQ(white.opacity, 1.0);
    EXPECT_FALSE(white.label || white.sourceID || white.timingLock || white.travel);
    EXPECT_EQ(app.selectedStreamerIDs(), AppState::IDSet{white.id});

    // A state with its own palette and no streamers takes the palette's first colour.
    AppState fresh(false);
    fresh.addNewStreamer(0);
    EXPECT_EQ(fresh.activeStreamers().back().color, defaultApplePalette().front());

    // Every look value differs from the defaults, so a copied value can be told from a default
    // one.
    StreamerConfig templateStreamer = streamerAt(6, 1.5);
    templateStreamer.widthProportion = 0.3;
    templateStreamer.opacity = 0.4;
    templateStreamer.color = PaletteColor("Teal", "#008080");
    templateStreamer.label = "not copied";
    app.setActiveStreamers({templateStreamer});
    app.addNewStreamer(10);
    EXPECT_EQ(app.activeStreamers().back().color, templateStreamer.color);
    EXPECT_DOUBLE_EQ(app.activeStreamers().back().widthProportion, 0.3);
    EXPECT_FALSE(app.activeStreamers().back().label);
    const PaletteColor red = defaultApplePalette()[1];
    app.addNewStreamer(12, red);
    EXPECT_EQ(app.activeStreamers().back().color, red);
    // The given colour overrides only the colour. Opacity comes from the last streamer, the one at
    // 10, which had itself copied 0.4 from the template.
    EXPECT_DOUBLE_EQ(app.activeStreamers().back().opacity, 0.4);
}

TEST_F(EventPlacementTest, MarkersBecomeStreamersOncePerFreePoint)
{
    auto marker = [](std::string text, double time) {
        MIDIMarker m;
        m.id = Uuid::random();
        m.text = std::move(text);
        m.timeInSeconds = time;
        return m;
    };
    // Conversion must leave this position alone, unlike placing a single event.
    app.setPlayheadPosition(3);
    const StreamerConfig existing = streamerAt(5.0, 2);
    app.setActiveStreamers({existing});
    app.setActivePunches({punchAt(1.0004), punchAt(7)});
    // "Intro" at 1.0 is trimmed and converted. The marker at 5.0 is skipped because a streamer is
    // there already, and "Hit" at 1.0005 because Intro has just taken that point. The blank one at
    // 9.33 becomes a streamer without a label. Two new streamers join the existing one.
    app.setEmbeddedMarkers({marker("\n Intro\t", 1.0), marker("  ", 5.0), marker("Hit", 1.0005), marker(" ", 9.33)});
    // Each list changes once for the whole conversion, however many markers a file holds.
    int streamerChanges = 0, punchChanges = 0;
    // Disconnected straight after the conversion, so the later undo isn't counted.
    const auto counters = {
        QObject::connect(&app, &AppState::activeStreamersChanged, [&] { ++streamerChanges; }),
        QObject::connect(&app, &AppState::activePunchesChanged, [&] { ++punchChanges; }),
    };
    app.convertAllMarkersToStreamers();
    for (const auto& counter : counters)
        QObject::disconnect(counter);
    EXPECT_EQ(streamerChanges, 1);
    EXPECT_EQ(punchChanges, 1);

    ASSERT_EQ(app.activeStreamers().size(), 3u);
    const StreamerConfig& intro = app.activeStreamers()[1];
    const StreamerConfig& blank = app.activeStreamers()[2];
    EXPECT_DOUBLE_EQ(intro.punchTime, 1.0);
    EXPECT_EQ(intro.label, "Intro");
    EXPECT_DOUBLE_EQ(blank.punchTime, 9.33); // not snapped
    EXPECT_FALSE(blank.label);
    // Converted streamers copy their look from the last streamer in the list, as single placements
    // do.
    EXPECT_DOUBLE_EQ(intro.duration, existing.duration);
    EXPECT_EQ(app.activePunches().size(), 1u); // the punch at the marker went
    // Only the last streamer made is selected, not all of them.
    EXPECT_EQ(app.selectedStreamerIDs(), AppState::IDSet{blank.id});
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 3);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Convert Markers to Streamers"});

    // Nothing new to convert: no step.
    app.convertAllMarkersToStreamers();
    // On the second run every marker's point is taken, by the earlier streamer or by those just
    // made.
    EXPECT_EQ(app.undoStack().size(), 1u);
    app.undo();
    EXPECT_EQ(app.activeStreamers(), std::vector<StreamerConfig>{existing});
    EXPECT_EQ(app.activePunches().size(), 2u);
}

TEST_F(EventPlacementTest, RemovingStreamersPrunesTheSelectionWithoutAStep)
{
    const StreamerConfig a = streamerAt(2, 1), b = streamerAt(4, 1);
    app.setActiveStreamers({a, b});
    // An ID with no streamer behind it. Removing it is accepted and also drops it from the
    // selection.
    const Uuid gone = Uuid::random();
    app.setSelectedStreamerIDs({a.id, b.id, gone});
    app.removeStreamers({a.id, gone});
    EXPECT_EQ(app.activeStreamers(), std::vector<StreamerConfig>{b});
    EXPECT_EQ(app.selectedStreamerIDs(), AppState::IDSet{b.id});
    EXPECT_TRUE(app.undoStack().empty());

    // A streamer's point reaches 0.9 ms but not 1 ms. The optional ID leaves one streamer out of
    // the search, so b doesn't find itself, while an unknown ID leaves nobody out.
    EXPECT_TRUE(app.streamerExistsAtPunchPoint(4.0009));
    EXPECT_FALSE(app.streamerExistsAtPunchPoint(4.001));
    EXPECT_FALSE(app.streamerExistsAtPunchPoint(4, b.id));
    EXPECT_TRUE(app.streamerExistsAtPunchPoint(4, gone));

    // Unlike removeStreamers, this records an undo step, and it clears the deleted ID from the
    // selection too.
    app.deleteListedStreamer(b.id);
    EXPECT_TRUE(app.activeStreamers().empty());
    EXPECT_TRUE(app.selectedStreamerIDs().empty());
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Delete Streamer"});
    app.undo();
    EXPECT_EQ(app.activeStreamers(), std::vector<StreamerConfig>{b});
}

TEST_F(EventPlacementTest, NothingIsPlacedWhilePlayingOrExporting)
{
    // Without a marker the conversion would have nothing to do, and its refusal would prove
    // nothing.
    app.setEmbeddedMarkers({MIDIMarker{Uuid::random(), "A", 1.0, {}}});
    for (int lock = 0; lock < 2; ++lock) {
        // The first pass locks by playback, the second by export, so each must block placement on
        // its own.
        lock == 0 ? app.setIsPlaying(true) : app.setIsExporting(true);
        app.addPunch(2);
        app.addFlutter(2);
        app.addNewStreamer(2);
        app.convertAllMarkersToStreamers();
        EXPECT_TRUE(app.activePunches().empty() && app.activeFlutters().empty() && app.activeStreamers().empty());
        EXPECT_TRUE(app.undoStack().empty());
        // Both are released whichever was set, so the second pass starts with export as its only
        // lock.
        app.setIsPlaying(false);
        app.setIsExporting(false);
    }
}

} // namespace
} // namespace velmora::test
