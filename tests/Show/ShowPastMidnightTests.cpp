#include "ExportWorkflow/CueStartReview.h"
#include "Overlay/ShowOverlaySnapshot.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/CueBrowserLogic.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::test;

namespace {

struct Numbering {
    double fps;
    bool dropFrame;
};
const Numbering numberings[] = {{23.976, false}, {24, false}, {25, false},    {29.97, false}, {29.97, true},
                                {30, false},     {50, false}, {59.94, false}, {59.94, true},  {60, false}};

std::vector<Uuid> idsOf(const std::vector<ShowCue>& cues)
{
    std::vector<Uuid> ids;
    for (const ShowCue& cue : cues)
        ids.push_back(cue.id);
    return ids;
}

} // namespace

// An act that starts ten seconds before midnight: cues placed one after another run on past
// 24:00:00:00, and every reading of their starts (timing rows, entrances, the cue list, the batch
// export's numbering, the start review, the overlays, the film start, a typed start, a rate change)
// puts each after the one before by the length of that one, never a day early.
TEST(ShowPastMidnight, CuesPlacedAfterTheLastRunOnPastMidnightEverywhere)
{
    TempDir dir;
    ScopedUserInteraction ui;
    const auto cue = [&](const std::string& name, double quarters) {
        plainCueMidi({.quarterNotes = quarters}).write(dir.file(name));
        return dir.file(name);
    };
    const auto a = cue("A.mid", 32), b = cue("B.mid", 16), c = cue("C.mid", 16);

    for (const Numbering& numbering : numberings) {
        SCOPED_TRACE(testing::Message() << numbering.fps << (numbering.dropFrame ? " DF" : ""));
        AppState state(false);
        ShowProject show("Show");
        ShowAct& act = show.acts[0];
        act.frameRate = numbering.fps;
        act.origin = numbering.dropFrame ? "23:59:50;00" : "23:59:50:00";
        show.nextCueOnlyInGaps = false;
        state.setShow(show);
        state.addShowCues({a, b, c});
        ASSERT_EQ(state.show()->activeAct()->cues.size(), 3u);
        const std::vector<ShowCue> cues = state.show()->activeAct()->cues;
        const std::vector<Uuid> ids = idsOf(cues);
        const double frame = 1 / ShowTimecode::rate(numbering.fps);
        const double origin = *ShowTimecode::seconds(act.origin, numbering.fps);

        // Placement: each cue on the first frame at or after the end of the one before, labelled on past midnight.
        std::vector<double> starts;
        for (const ShowCue& placed : cues) {
            const auto at = ShowTimecode::seconds(placed.project.smpteTimecode, numbering.fps);
            ASSERT_TRUE(at) << placed.project.smpteTimecode;
            starts.push_back(*at - origin);
            EXPECT_EQ(placed.project.smpteTimecode.find(';') != std::string::npos, numbering.dropFrame);
        }
        EXPECT_EQ(starts[0], 0);
        for (std::size_t i = 1; i < cues.size(); ++i) {
            const double end = starts[i - 1] + cues[i - 1].duration;
            EXPECT_GE(starts[i], end - 1e-9) << cues[i].project.smpteTimecode;
            EXPECT_LT(starts[i], end + frame) << cues[i].project.smpteTimecode;
            EXPECT_EQ(cues[i].project.smpteTimecode.substr(0, 3), "24:") << cues[i].project.smpteTimecode;
        }

        // Timing rows, the state's rows and the entrances.
        const std::vector<ShowCueTiming> rows = state.show()->timings();
        const std::vector<ShowCueTiming> stateRows = state.showTimings();
        ASSERT_EQ(rows.size(), 3u);
        ASSERT_EQ(stateRows.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NEAR(rows[i].start, starts[i], 1e-9);
            EXPECT_NEAR(stateRows[i].start, starts[i], 1e-9);
        }
        const auto entrances = ShowSchedule::entrances(rows);
        ASSERT_EQ(entrances.size(), 3u);
        for (std::size_t i = 0; i < entrances.size(); ++i)
            EXPECT_EQ(entrances[i].cue.id, ids[i]);

        // The cue list: in time order, and a cue found by the label it shows.
        const ShowAct* shown = state.show()->activeAct();
        const CueBrowserLogic::LiveCue live{"A", state.smpteTimecode};
        const auto listed = CueBrowserLogic::listedCues(shown, "", live);
        ASSERT_EQ(listed.size(), 3u);
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(listed[i]->id, ids[i]);
        const auto found = CueBrowserLogic::listedCues(shown, QString::fromStdString(cues[2].project.smpteTimecode), live);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->id, ids[2]);

        // The batch export numbers the cues in time order and has no start to correct.
        state.setExportScope(ExportScope::cue);
        state.setExportAllCues(true);
        const auto items = state.cueBatchItems(ExportOutput::click);
        ASSERT_EQ(items.size(), 3u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].id, ids[i]);
            EXPECT_EQ(items[i].filename.substr(0, 4), "00" + std::to_string(i + 1) + "_") << items[i].filename;
        }
        EXPECT_FALSE(state.deliveryTimecodeProblem());

        // The start review goes through the placed cues in time order.
        EXPECT_EQ(idsOf(state.deliveryCuesNeedingStartReview()), ids);
        const auto review = ExportStartReview::make(state, ids[0]);
        ASSERT_TRUE(review);
        EXPECT_EQ(review->cueIDs, ids);

        // The overlays: the next cue and its countdown, and the timecode drawn at a cue's start is its label.
        const auto overlay = state.showOverlaySnapshot();
        ASSERT_TRUE(overlay);
        const double during = starts[1] - 2.5;
        const auto labels = overlay->labels(during);
        ASSERT_EQ(labels.size(), 3u);
        EXPECT_EQ(labels[1].first, "Next Cue: B");
        EXPECT_EQ(entrances[1].time, starts[1]); // the cue before plays up to it
        EXPECT_EQ(labels[2].first, "Time to next cue: 0:03");
        EXPECT_EQ(overlay->labels(starts[2])[0].first, cues[2].project.smpteTimecode);

        // The film start of the selected cue and the readout at its start.
        state.selectShowCue(ids[2]);
        EXPECT_NEAR(state.selectedCueFilmStart(), starts[2], 1e-9);
        state.setPlayheadPosition(0);
        EXPECT_EQ(state.playheadSMPTEFormatted(), cues[2].project.smpteTimecode);

        // Its start, typed as shown, confirms the placement.
        EXPECT_TRUE(state.setCueStartTimecode(cues[2].project.smpteTimecode));
        EXPECT_FALSE(state.show()->activeAct()->cues[2].needsPlacement.value_or(false));

        // The saved show reads back as it was written.
        EXPECT_TRUE(state.show()->hasValidStructure());
        EXPECT_EQ(ShowProject::fromJSON(state.show()->toJSON()), *state.show());

        // A rate change keeps every cue on its place in the film, rounded down to the new frames.
        const double other = numbering.fps == 25 ? 24 : 25;
        ASSERT_TRUE(state.setShowFrameRate(other)) << state.showMediaMessage().value_or("");
        const ShowAct& converted = *state.show()->activeAct();
        const double newOrigin = *ShowTimecode::seconds(converted.origin, other);
        for (std::size_t i = 0; i < cues.size(); ++i) {
            const auto at = ShowTimecode::seconds(converted.cues[i].project.smpteTimecode, other);
            ASSERT_TRUE(at) << converted.cues[i].project.smpteTimecode;
            EXPECT_LE(*at - newOrigin, starts[i] + 1e-9) << converted.cues[i].project.smpteTimecode;
            EXPECT_GT(*at - newOrigin, starts[i] - 1.0 / other - 1e-9) << converted.cues[i].project.smpteTimecode;
        }
    }
}

// Labels stay the day's before midnight and what older files hold means what it meant: a start
// written as the morning is read as the morning, before the act's start.
TEST(ShowPastMidnight, StoredStartsKeepTheirMeaning)
{
    ShowProject show("Show");
    show.acts[0].frameRate = 24;
    show.acts[0].origin = "23:59:50:00";
    ShowCue morning;
    morning.name = "Morning";
    morning.duration = 8;
    morning.project.smpteTimecode = "00:00:06:00";
    show.acts[0].cues.push_back(morning);
    ASSERT_TRUE(show.hasValidStructure());
    EXPECT_EQ(show.timings()[0].start, 6 - 86390.0);
}

// A rate change carries a cue on past midnight, but not past the last hour of labels.
TEST(ShowPastMidnight, ARateChangeStopsOnlyAtTheLastHourOfLabels)
{
    const struct {
        double from;
        std::string start;
        double to;
        std::optional<std::string> moved;
    } cases[] = {
        {29.97, "23:59:59:29", 24, "24:01:26:08"}, // 86,486.4 s: non-drop labels at 29.97 run slow
        {24, "47:59:59:23", 25, "47:59:59:23"},
        {23.976, "47:59:00:00", 25, std::nullopt}, // 172,912.7 s, past the 48 hours
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        AppState state(false);
        ShowProject show("Show");
        show.acts[0].frameRate = c.from;
        show.acts[0].origin = "00:00:00:00";
        ShowCue cue;
        cue.name = "Cue";
        cue.duration = 1;
        cue.project.smpteTimecode = c.start;
        show.acts[0].cues.push_back(cue);
        state.setShow(show);
        EXPECT_EQ(state.setShowFrameRate(c.to), c.moved.has_value());
        EXPECT_EQ(state.show()->activeAct()->cues[0].project.smpteTimecode, c.moved.value_or(c.start));
        EXPECT_EQ(state.showMediaMessage().value_or(""),
                  c.moved ? "" : "This rate change would move a cue outside the 48-hour timecode range. Adjust the film "
                                 "start first.");
    }
}

// A MIDI file's offset is a time of day: an hour field past 23 reads as no offset, and the cue is
// placed after the act's last cue for the user to confirm.
TEST(ShowPastMidnight, AMIDIFilesOffsetHourStopsAt23)
{
    TempDir dir;
    ScopedUserInteraction ui;
    for (const int hour : {23, 24, 31}) {
        SCOPED_TRACE(hour);
        AppState state(false);
        ShowProject show("Show");
        show.acts[0].frameRate = 25;
        show.acts[0].origin = "01:00:00:00";
        state.setShow(show);
        const std::string name = "hour" + std::to_string(hour) + ".mid";
        plainCueMidi({.quarterNotes = 8, .smpte = {static_cast<std::uint8_t>(1 << 5 | hour), 0, 10, 0, 0}})
            .write(dir.file(name));
        state.addShowCues({dir.file(name)});
        ASSERT_EQ(state.show()->activeAct()->cues.size(), 1u);
        const ShowCue& cue = state.show()->activeAct()->cues[0];
        EXPECT_EQ(cue.project.smpteTimecode, hour == 23 ? "23:00:10:00" : "01:00:00:00");
        EXPECT_EQ(cue.needsPlacement, hour != 23);
    }
}
