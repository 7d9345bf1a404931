/*
 * Checks the flash lists that the state derives from punches, streamers and flutters, and when
 * they are rebuilt. A write to an event list raises flashRevision, the next read rebuilds, and
 * further reads reuse the result, which flashListBuilds makes countable. Other tests fix the
 * content: order, identities, the limit on flutter flashes and the retiming of musical travels.
 * The last two run a chain of writes on one state and compare the lists, and the streamer colours,
 * with ones computed anew after each write.
 */
#include "VisualEvents/VisualEventsFixture.h"

#include <cmath>
#include <functional>
#include <string>

namespace velmora::test {
namespace {

using FlashListTest = VisualEventsTest;

// Gives a streamer a travel in musical units and a duration that disagrees with it, so a test can
// tell whether the duration was recomputed.
StreamerConfig travelledStreamer(double punchTime, double staleDuration, StreamerTravel travel)
{
    StreamerConfig streamer = streamerAt(punchTime, staleDuration);
    streamer.travel = travel;
    return streamer;
}

TEST_F(FlashListTest, AnEqualAssignmentStillCountsAndRebuildsBothLists)
{
    app.setActivePunches({punchAt(1)});
    app.setActiveFlutters({flutterAt(2, 2, 0.1)});
    (void)app.allFlashes();
    // Taken after a read, when both lists are up to date, so the counts can grow only through the
    // assignment that follows.
    const auto builds = app.flashListBuilds;
    const auto revision = app.flashRevision;

    app.setActivePunches(app.activePunches());
    EXPECT_EQ(app.flashRevision, revision + 1);
    (void)app.allFlashes();
    EXPECT_EQ(app.flashListBuilds.punches, builds.punches + 1);
    // The flutter list is rebuilt although only punches were written, because both lists depend on
    // the one revision.
    EXPECT_EQ(app.flashListBuilds.flutters, builds.flutters + 1);
}

TEST_F(FlashListTest, ReadsBetweenChangesRebuildNothing)
{
    app.setActiveStreamers({streamerAt(3, 1)});
    const auto first = app.allFlashes();
    const auto builds = app.flashListBuilds;
    EXPECT_EQ(app.allFlashes(), first);
    // Equal addresses show that the accessor hands out the stored list instead of building one per
    // call.
    EXPECT_EQ(&app.punchFlashes(), &app.punchFlashes());
    EXPECT_EQ(app.flashListBuilds.punches, builds.punches);
    EXPECT_EQ(app.flashListBuilds.flutters, builds.flutters);
}

TEST_F(FlashListTest, ARevisionWrapsAroundAndStillMissesTheCache)
{
    // At the largest 64-bit value the next increment wraps to 0. The read before the write stores
    // an empty list for the old revision, so the cache has to test for a different revision; a
    // test for a greater one would keep serving that empty list.
    app.flashRevision = std::numeric_limits<std::uint64_t>::max();
    (void)app.punchFlashes();
    app.setActivePunches({punchAt(1)});
    EXPECT_EQ(app.flashRevision, 0u);
    EXPECT_EQ(app.punchFlashes().size(), 1u);
}

TEST_F(FlashListTest, MusicalTravelIsRetimedOnceWithAMIDIFileAndKeptWithout)
{
    // Two bars ending at 8 s: 4 s at 120 bpm in 4/4.
    const StreamerConfig stale = travelledStreamer(8, 1.25, {StreamerTravel::Unit::bars, 2});
    auto revision = app.flashRevision;
    app.setActiveStreamers({stale});
    EXPECT_DOUBLE_EQ(app.activeStreamers().front().duration, 4.0);
    // Assigning and retiming together count as one change.
    EXPECT_EQ(app.flashRevision, revision + 1);

    // A duration-only change of a streamer with a travel is undone at once.
    revision = app.flashRevision;
    app.modifyActiveStreamers([](std::vector<StreamerConfig>& streamers) { streamers.front().duration = 9; });
    EXPECT_DOUBLE_EQ(app.activeStreamers().front().duration, 4.0);
    EXPECT_EQ(app.flashRevision, revision + 1);

    // This state has no cue and so no tempo to measure two bars with; the given 1.25 s stays.
    AppState bare(false);
    bare.setActiveStreamers({stale});
    EXPECT_DOUBLE_EQ(bare.activeStreamers().front().duration, 1.25);
    EXPECT_EQ(bare.flashRevision, 1u);
}

TEST_F(FlashListTest, ChangedSignalsCarryTheRetimedList)
{
    std::vector<double> seen;
    QObject::connect(&app, &AppState::activeStreamersChanged, [&seen](const std::vector<StreamerConfig>& streamers) {
        seen.push_back(streamers.front().duration);
    });
    // Two quarters at 120 bpm last 2 × 0.5 s = 1 s, which must replace the 1.25 s passed in.
    app.setActiveStreamers({travelledStreamer(8, 1.25, {StreamerTravel::Unit::quarters, 2})});
    ASSERT_FALSE(seen.empty());
    // Looks at the last signal only, so listeners must end up with the retimed list however many
    // signals came before.
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

TEST_F(FlashListTest, PunchFlashesArePunchesThenStreamerHitPointsInListOrder)
{
    PunchConfig labelled = punchAt(5);
    labelled.label = "Hit";
    labelled.sourceID = "row 1";
    const PunchConfig plain = punchAt(5);
    // The hit points run 9, 2, 5, so sorting by time would show. Streamer c also shares 5 s with
    // both punches, and the count of five proves that equal times are not merged.
    StreamerConfig a = streamerAt(9, 1), b = streamerAt(2, 1), c = streamerAt(5, 1);
    a.label = "A";
    app.setActivePunches({labelled, plain});
    app.setActiveStreamers({a, b, c});

    const auto& flashes = app.punchFlashes();
    ASSERT_EQ(flashes.size(), 5u);
    EXPECT_EQ(flashes[0], labelled); // real punches as stored
    EXPECT_EQ(flashes[1], plain);
    const StreamerConfig* order[] = {&a, &b, &c};
    for (std::size_t i = 0; i < 3; ++i) {
        // Starts from a default config, so the label "A" of the first streamer must not reach its
        // flash.
        PunchConfig expected;
        expected.id = order[i]->id;
        expected.punchTime = order[i]->punchTime;
        EXPECT_EQ(flashes[2 + i], expected) << i; // id and time only
    }
}

TEST_F(FlashListTest, FlutterFlashesFollowTimesAndDerivedIdentities)
{
    const FlutterConfig four = flutterAt(10, 4, 0.08);
    app.setActiveFlutters({four, flutterAt(20, 0, 0.1), flutterAt(30, -3, 0.1)});
    const auto& flashes = app.flutterFlashes();
    ASSERT_EQ(flashes.size(), 4u); // a count of 0 or less gives none
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(flashes[k].punchTime, 10.0 + k * 0.08);
        auto bytes = four.id.bytes();
        // The flash index is XORed into the last byte of the flutter's id. Index 0 changes
        // nothing, so the first flash carries the flutter's own id, while 1 to 3 differ from it
        // and from each other.
        bytes[15] ^= static_cast<std::uint8_t>(k);
        EXPECT_EQ(flashes[k].id, Uuid(bytes));
        EXPECT_FALSE(flashes[k].label || flashes[k].sourceID || flashes[k].streamerID || flashes[k].timingLock);
    }
}

TEST_F(FlashListTest, AHugeStoredFlashCountNeverExpandsPastTheBound)
{
    // The second count could never be looped through in full, so expansion has to stop at the
    // bound itself. The total equals the bound, which shows that the flutters share one limit.
    app.setActiveFlutters({flutterAt(0, 5'000, 0.01), flutterAt(1, std::numeric_limits<std::int64_t>::max(), 0.01),
                           flutterAt(2, 3, 0.01)});
    EXPECT_EQ(app.flutterFlashes().size(), AppState::maximumFlutterFlashes);
    EXPECT_EQ(app.allFlashes().size(), AppState::maximumFlutterFlashes);
}

// The flash lists as the rule makes them, built here afresh: punches as stored, then each streamer's
// identity and hit point; each flutter's flashes up to the bound.
std::vector<PunchConfig> freshPunchFlashes(const AppState& app)
{
    std::vector<PunchConfig> flashes = app.activePunches();
    for (const StreamerConfig& streamer : app.activeStreamers()) {
        PunchConfig flash;
        flash.id = streamer.id;
        flash.punchTime = streamer.punchTime;
        flashes.push_back(flash);
    }
    return flashes;
}

std::vector<PunchConfig> freshFlutterFlashes(const AppState& app)
{
    // The size test in the loop looks at the whole list, so an early flutter can use up the bound
    // and leave later ones without flashes.
    std::vector<PunchConfig> flashes;
    for (const FlutterConfig& flutter : app.activeFlutters())
        for (std::int64_t k = 0; k < flutter.numFlashes && flashes.size() < AppState::maximumFlutterFlashes; ++k) {
            PunchConfig flash;
            // Identity and time come from the config's own methods, so this comparison checks how
            // the list is put together; the rule for the ids is tested separately above.
            flash.id = flutter.flashID(k);
            flash.punchTime = flutter.flashTime(k);
            flashes.push_back(flash);
        }
    return flashes;
}

TEST_F(FlashListTest, EveryWriteLeavesBothListsAsAFreshBuildMakesThem)
{
    PunchConfig labelled = punchAt(5);
    labelled.label = "Hit";
    labelled.sourceID = "row 1";
    labelled.timingLock = VisualTimingLock::music;
    struct Step {
        const char* name;
        std::function<void()> write;
    };
    // Each list is rebuilt where the last one stood: entries that held a punch become streamer flashes.
    const Step steps[] = {
        {"punches", [&] { app.setActivePunches({labelled, labelled, punchAt(6)}); }},
        {"streamers", [&] { app.setActiveStreamers({streamerAt(3, 1), streamerAt(9, 2)}); }},
        {"fewer punches", [&] { app.setActivePunches({punchAt(1)}); }},
        {"more streamers", [&] {
             // Two streamers are already there, so these five make seven and the next step can
             // index streamers[3].
             app.modifyActiveStreamers([](auto& streamers) {
                 for (int i = 0; i < 5; ++i)
                     streamers.push_back(streamerAt(10 + i, 1));
             });
         }},
        {"a hit point moved", [&] { app.modifyActiveStreamers([](auto& streamers) { streamers[3].punchTime = 2; }); }},
        {"more punches", [&] { app.setActivePunches({labelled, punchAt(2), labelled, punchAt(4)}); }},
        {"flutters", [&] { app.setActiveFlutters({flutterAt(2, 3, 0.1), flutterAt(8, 6, 0.2)}); }},
        {"fewer flashes", [&] { app.setActiveFlutters({flutterAt(4, 2, 0.1)}); }},
        {"past the bound", [&] { app.setActiveFlutters({flutterAt(0, 9'999, 0.01), flutterAt(1, 7, 0.01)}); }},
        {"no streamers", [&] { app.setActiveStreamers({}); }},
        {"nothing", [&] {
             app.setActivePunches({});
             app.setActiveFlutters({});
         }},
    };
    // The steps share one state and each starts from what the previous one left. Their order
    // supplies the growing and shrinking lists, so moving a step changes what is tested.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        EXPECT_EQ(app.punchFlashes(), freshPunchFlashes(app));
        EXPECT_EQ(app.flutterFlashes(), freshFlutterFlashes(app));
    }
}

TEST_F(FlashListTest, StreamerColoursFollowEveryWriteOfTheList)
{
    // Each colour gets its own random id, so streamers with equal hex text still hold different
    // palette entries.
    const auto coloured = [](double time, const std::string& hex) {
        StreamerConfig streamer = streamerAt(time, 1);
        streamer.color = PaletteColor(Uuid::random(), "Colour", hex);
        return streamer;
    };
    const auto expected = [&] {
        std::vector<QColor> colours;
        for (const StreamerConfig& streamer : app.activeStreamers())
            colours.push_back(toQColor(streamer.color));
        return colours;
    };
    struct Step {
        const char* name;
        std::function<void()> write;
    };
    const Step steps[] = {
        {"runs and changes", [&] {
             // Mixes runs of equal text with a lower-case value, an unreadable one and one with
             // spaces and a 0x prefix. No particular colour is demanded for the odd ones, only
             // agreement with toQColor for each streamer.
             app.setActiveStreamers({coloured(1, "#FF0000"), coloured(2, "#FF0000"), coloured(3, "#00ff00"),
                                     coloured(4, "#FF0000"), coloured(5, "nonsense"), coloured(6, "nonsense"),
                                     coloured(7, " 0x0000FF "), coloured(8, "#FF0000")});
         }},
        {"one of a run recoloured in place", [&] {
             // Changes the second of two equal neighbours, so a colour carried over from the
             // streamer before it would be caught.
             app.modifyActiveStreamers([](auto& streamers) { streamers[1].color.hex = "#123456"; });
         }},
        {"the palette entry applied to a selection", [&] {
             // Picks the first of the red run and the first of the unreadable pair, which splits
             // both runs.
             app.setSelectedStreamerIDs({app.activeStreamers()[0].id, app.activeStreamers()[4].id});
             app.applyPaletteColor(PaletteColor("Blue", RGBColor{0, 0, 1}));
         }},
        {"undone", [&] { app.undo(); }},
        {"shortened", [&] { app.modifyActiveStreamers([](auto& streamers) { streamers.resize(3); }); }},
        {"emptied", [&] { app.setActiveStreamers({}); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        EXPECT_EQ(app.streamerColors(), expected());
        for (const QColor& colour : app.streamerColors())
            EXPECT_EQ(colour.alpha(), 255);
    }
}

} // namespace
} // namespace velmora::test
