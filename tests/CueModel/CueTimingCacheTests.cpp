/*
 * Checks the cached count-in plan, click map and timeline mapping, and the durations, size
 * estimates and export timecodes worked out from the same cue state. The caching tests change one
 * input, read all three values and compare the number of rebuilds, so a missing input in a key
 * shows up as too few builds and a needless one as too many. The later tests check the values
 * themselves, above all the timeline start, which is rounded out to whole seconds.
 */
#include "CueTimingFixture.h"

#include <algorithm>

using namespace velmora::test;

namespace {

using Builds = AppState::TimingCacheBuilds;

// Reads all three cached values and reports how many of each were built by the reads.
Builds readAll(AppState& app)
{
    // The counters keep running for the life of the app, so they are copied before the reads and
    // subtracted afterwards. The results are discarded, because the reads matter here just for the
    // builds they cause.
    const Builds before = app.timingCacheBuilds;
    (void)app.countInPlan();
    (void)app.clickMap();
    (void)app.timelineMapping();
    return {app.timingCacheBuilds.countInPlan - before.countInPlan, app.timingCacheBuilds.clickMap - before.clickMap,
            app.timingCacheBuilds.timelineMapping - before.timelineMapping};
}

void expectBuilds(const Builds& builds, std::uint64_t plan, std::uint64_t clicks, std::uint64_t mapping)
{
    EXPECT_EQ(builds.countInPlan, plan);
    EXPECT_EQ(builds.clickMap, clicks);
    EXPECT_EQ(builds.timelineMapping, mapping);
}

} // namespace

TEST_F(CueTimingTest, WithoutAMIDIFileTheCueIsSixtySecondsInSeconds)
{
    EXPECT_EQ(app.countInPlan(), CountInPlan::none());
    EXPECT_TRUE(app.clickMap().empty());
    EXPECT_EQ(app.cueTimelineDuration(), 60);
    const TimelineMapping& mapping = app.timelineMapping();
    EXPECT_EQ(mapping.startTime, 0);
    EXPECT_EQ(mapping.endTime, 60);
    EXPECT_FALSE(mapping.usesBarsAndBeats); // even in bar:beat mode
    EXPECT_EQ(mapping.cueQuarterNotes, 0);
    // Neither the plan nor the click map is cached without a file; the mapping is, and holds.
    expectBuilds(app.timingCacheBuilds, 0, 0, 1);
    // A second read adds nothing: the mapping is served from its cache, and the other two are
    // answered without a build.
    expectBuilds(readAll(app), 0, 0, 0);
    EXPECT_FALSE(app.cachedCountInPlan);
    EXPECT_FALSE(app.cachedClickMap);
}

TEST_F(CueTimingTest, EachCacheRebuildsExactlyWhenOneOfItsInputsChanges)
{
    app.setMidiParser(plainCue());
    app.setCountInBeats(2);
    expectBuilds(readAll(app), 1, 1, 1);
    expectBuilds(readAll(app), 0, 0, 0);
    const auto* clicks = &app.clickMap();
    EXPECT_EQ(clicks, &app.clickMap()); // served in place, never copied

    app.setCountInBeats(3);
    expectBuilds(readAll(app), 1, 1, 1);
    app.setCountInBeats(2); // only one result is kept
    expectBuilds(readAll(app), 1, 1, 1);

    app.setClickPulse(ClickPulse::eighth); // advances the click revision
    expectBuilds(readAll(app), 1, 1, 0);
    // Renumbering bars reaches the plan and the clicks but not the mapping.
    app.setStartingBar(5);
    expectBuilds(readAll(app), 1, 1, 0);

    app.setTimelineDisplayMode(AppState::TimelineDisplayMode::time);
    expectBuilds(readAll(app), 0, 0, 1);
    EXPECT_FALSE(app.timelineMapping().usesBarsAndBeats);

    app.setActiveStreamers({streamerAt(1, 10)}); // moves the timeline start to -9
    expectBuilds(readAll(app), 0, 0, 1);
    // 1 - 9.5 is -8.5, which rounds out to -9 again. The mapping depends on the rounded start, so
    // it is kept.
    app.setActiveStreamers({streamerAt(1, 9.5)}); // the same whole-second start
    expectBuilds(readAll(app), 0, 0, 0);

    // Inputs outside every key leave all three alone.
    app.setAdditionalVideoTime(10);
    app.setClickVolume(0.5f);
    app.setActivePunches({punchAt(30)});
    expectBuilds(readAll(app), 0, 0, 0);
}

TEST_F(CueTimingTest, ANewParserMissesEveryCacheOnce)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, 16);
    app.setMidiParser(parsedCue(midi));
    expectBuilds(readAll(app), 1, 1, 1);
    // Parsing the same bytes again yields another parser, and the caches go by the parser, not by
    // equal content.
    app.setMidiParser(parsedCue(midi)); // the same file loaded again
    expectBuilds(readAll(app), 1, 1, 1);
    expectBuilds(readAll(app), 0, 0, 0);

    app.setMidiParser(nullptr);
    // Without a parser just the mapping is built, so it must drop its old parser even though the
    // other two report no build.
    expectBuilds(readAll(app), 0, 0, 1);
    EXPECT_EQ(app.timelineMapping().parser, nullptr);
    expectBuilds(readAll(app), 0, 0, 0);
}

TEST_F(CueTimingTest, TimelineStartRoundsTheCountInAndEarlyEventsOutToWholeSeconds)
{
    EXPECT_EQ(app.timelineStartTime(), 0);
    EXPECT_EQ(app.leadInDuration(), 0);
    app.setMidiParser(plainCue()); // 0.5 s beats
    app.setCountInBeats(2);
    EXPECT_EQ(app.timelineStartTime(), -1);
    EXPECT_EQ(app.leadInDuration(), 1);
    // Three beats last 1.5 s, which rounds out to 2 s of lead-in.
    app.setCountInBeats(3);
    EXPECT_EQ(app.timelineStartTime(), -2);
    EXPECT_EQ(app.leadInDuration(), 2);
    EXPECT_EQ(app.timelineMapping().startTime, -2);

    app.setCountInBeats(0);
    app.setActiveStreamers({streamerAt(1, 4)});
    EXPECT_EQ(app.earliestContentStartTime(), -3);
    EXPECT_EQ(app.timelineStartTime(), -3);
    // The streamer now begins at 1 - 5.5 = -4.5, so the start moves out to -5. The mapping has to
    // notice an edit made without replacing the list.
    app.modifyActiveStreamers([](auto& streamers) { streamers[0].duration = 5.5; }); // an edit in place
    EXPECT_EQ(app.earliestContentStartTime(), -4.5);
    EXPECT_EQ(app.timelineStartTime(), -5);
    EXPECT_EQ(app.timelineMapping().startTime, -5);

    app.setActiveStreamers({});
    // The second flutter has no flashes, so its time of -9 is ignored and the first one's -0.5
    // counts.
    app.setActiveFlutters({flutterAt(-0.5, 3, 0.25), flutterAt(-9, 0, 1)});
    EXPECT_EQ(app.earliestContentStartTime(), -0.5);
    EXPECT_EQ(app.timelineStartTime(), -1);
    // A flutter of a trillion flashes counting backwards is measured, never expanded.
    app.setActiveFlutters({flutterAt(0, 1'000'000'000'000, -0.000001)});
    // The last flash lies (count - 1) × interval from the first, which is just short of a million
    // seconds before 0.
    EXPECT_NEAR(app.earliestContentStartTime(), -999'999.999999, 1e-3);
    app.setActiveFlutters({});
    // A NaN time is passed over; it must not hide the real punch at -0.2.
    app.setActivePunches({punchAt(-0.2), punchAt(std::nan(""))});
    EXPECT_EQ(app.earliestContentStartTime(), -0.2);
    EXPECT_EQ(app.timelineStartTime(), -1);
}

TEST_F(CueTimingTest, ClickMapRunsFromTheCountInToTheCueEndWithItsEventsApplied)
{
    app.setMidiParser(plainCue()); // four bars of 4/4 at 120: 8 s
    app.setCountInBeats(2);
    const auto& clicks = app.clickMap();
    // Four bars give 16 beats, and the count-in adds two before them.
    ASSERT_EQ(clicks.size(), 18u);
    EXPECT_EQ(clicks.front().time, -1.0);
    EXPECT_EQ(clicks[1].time, -0.5);
    EXPECT_EQ(clicks[2].time, 0.0);
    EXPECT_TRUE(clicks[2].isDownbeat);
    EXPECT_EQ(clicks.back().time, 7.5);
    EXPECT_TRUE(std::all_of(clicks.begin(), clicks.end(), [](const ClickBeat& c) { return c.endTime == 8.0; }));

    // A click-out at bar 3 silences the rest; the observer's revision tells the cache.
    app.setClickEvents(std::vector<ClickEvent>{ClickEvent(3, 1, ClickEvent::Kind::clickOut)});
    const auto& gated = app.clickMap();
    EXPECT_EQ(gated.back().time, 3.5);
    EXPECT_EQ(app.cachedClickMapKey, (std::vector<double>{2, 8, static_cast<double>(app.clickRevision), 1}));
}

TEST_F(CueTimingTest, MappingKeepsPreRollAndCueQuarterNotes)
{
    app.setMidiParser(plainCue(60)); // 1 s beats, 16 s
    app.setCountInBeats(3);
    const TimelineMapping& mapping = app.timelineMapping();
    EXPECT_EQ(mapping.startTime, -3);
    EXPECT_EQ(mapping.endTime, 16);
    EXPECT_TRUE(mapping.usesBarsAndBeats);
    EXPECT_EQ(mapping.preRollQuarterNotesPerSecond, 1);
    // The 3 s before the music at one quarter note per second make 3 quarter notes.
    EXPECT_EQ(mapping.preRollQuarterNotes, 3);
    EXPECT_EQ(mapping.cueQuarterNotes, 16);
    EXPECT_EQ(app.cachedMappingKey, (std::vector<double>{16, 3, 1, -3}));
}

TEST_F(CueTimingTest, TotalDurationCoversTheLastEventAndTheAddedTime)
{
    // 60 s for a cue without a file plus 3 s of added time, which the sums below include too.
    EXPECT_EQ(app.totalVideoDuration(), 63);
    app.setMidiParser(plainCue(120, 4, 4, 180)); // 90 s
    app.setActivePunches({punchAt(200)});
    EXPECT_EQ(app.totalVideoDuration(), 203);
    app.setActivePunches({punchAt(-5)});
    app.setActiveStreamers({streamerAt(-1, 3)});
    app.setActiveFlutters({flutterAt(-10, 2, 1)});
    EXPECT_EQ(app.totalVideoDuration(), 93); // events before the music never shorten it
    app.setActiveFlutters({flutterAt(95, 5, 1)});
    // Five flashes 1 s apart end at 95 + 4 = 99, and the added 3 s make 102.
    EXPECT_EQ(app.totalVideoDuration(), 102);
    app.setActiveFlutters({flutterAt(95, 1'000'000'000'000, 0.000001)});
    EXPECT_NEAR(app.totalVideoDuration(), 95 + 999'999.999999 + 3, 1e-3);
    app.setActiveFlutters({});
    app.setActiveStreamers({streamerAt(100, 5)}); // a streamer counts with its hit point
    EXPECT_EQ(app.totalVideoDuration(), 103);

    app.setCountInBeats(4); // 2 s
    EXPECT_EQ(app.countInDuration(), 2);
    EXPECT_EQ(app.totalDurationWithCountIn(), 105);
}

TEST_F(CueTimingTest, ExportSizeEstimateIsHeldToItsRange)
{
    app.setSelectedResolution(AppState::ExportResolution::fourK);
    app.setSelectedExportCodec(AppState::ExportCodec::proRes4444);
    app.setSelectedFrameRate(AppState::FrameRate::sixty);
    // The duration is 63 s, so this comes to 18,662,400 bytes per second.
    EXPECT_EQ(app.estimatedExportSizeBytes(), 1'175'731'200);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    app.setSelectedExportCodec(AppState::ExportCodec::hevcWithAlpha);
    app.setSelectedFrameRate(AppState::FrameRate::twentyFour);
    app.setAdditionalVideoTime(-50); // 10 s
    // This is the lower limit for a film that has some length. At -60 the duration is 0 and the
    // estimate drops to 0 instead, while the huge duration further down is held to the upper
    // limit.
    EXPECT_EQ(app.estimatedExportSizeBytes(), 1'000'000);
    app.setAdditionalVideoTime(-60);
    EXPECT_EQ(app.estimatedExportSizeBytes(), 0);
    app.setAdditionalVideoTime(1e300);
    app.setSelectedExportCodec(AppState::ExportCodec::proRes4444);
    EXPECT_EQ(app.estimatedExportSizeBytes(), 1'000'000'000'000);
}

TEST_F(CueTimingTest, ExportTimecodesStartAtTheWholeSecondTimelineStart)
{
    app.setCueFrameRate(25.0);
    EXPECT_EQ(app.exportStartTimecode(), "01:00:00:00.00");
    app.setActiveStreamers({streamerAt(0, 1.5)}); // lead-in of 2 s
    EXPECT_EQ(app.exportStartTimecode(), "00:59:58:00.00");
    // The file name form turns colons into hyphens and leaves out the hundredths. A drop-frame
    // semicolon is kept, as the last check shows.
    EXPECT_EQ(app.exportStartTimecodeForFilename(), "00-59-58-00");
    EXPECT_EQ(app.barOneTimecode(), "01:00:00:00.00");
    // The end is 60 s of cue plus 3 s of added time after bar one, so the lead-in does not move
    // it.
    EXPECT_EQ(app.exportEndTimecode(), "01:01:03:00.00");

    app.setCueFrameRate(29.97);
    app.smpteTimecode = "01:00:00;00";
    app.setActiveStreamers({});
    EXPECT_EQ(app.exportStartTimecodeForFilename(), "01-00-00;00");
}

TEST_F(CueTimingTest, StartTimecodeChangeIsMeasuredAgainstTheLastExport)
{
    app.setMidiParser(plainCue()); // 0.5 s beats
    // With no export recorded there is nothing to differ from, so no change is reported.
    EXPECT_FALSE(app.exportStartTimecodeHasChanged());
    app.setCountInBeats(2);
    app.setLastExportedStartTimecode(app.exportStartTimecode());
    EXPECT_FALSE(app.exportStartTimecodeHasChanged());
    // One beat is 0.5 s and still rounds out to -1, the start that was exported. Three beats, 1.5
    // s, move it to -2.
    app.setCountInBeats(1); // still within the same whole second
    EXPECT_FALSE(app.exportStartTimecodeHasChanged());
    app.setCountInBeats(3);
    EXPECT_TRUE(app.exportStartTimecodeHasChanged());
    app.setLastExportedStartTimecode(app.exportStartTimecode());
    EXPECT_FALSE(app.exportStartTimecodeHasChanged());
}
