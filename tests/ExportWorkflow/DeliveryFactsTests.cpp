/*
 * Checks what the app states about a delivery before it is made: its title, file name, start
 * timecode, length and format. The answers depend on the scope, which is a single cue, a show with
 * one or all of its acts, or every cue of an act, and the settings are stored separately for these
 * scopes. The tests build a small document in the fixture, change scope or settings through
 * AppState, and compare the resulting text and numbers.
 */
#include "ShowEditor/ShowEditorFixture.h"

#include "Export/ExportOutput.h"

using velmora::test::ShowEditorFixture;

namespace {

class DeliveryFacts : public ShowEditorFixture {
protected:
    // Edits the show in place through modifyShow. A show must already exist, since the optional is
    // dereferenced directly; call makeShow first.
    void editShow(const std::function<void(ShowProject&)>& change)
    {
        app.modifyShow([&](std::optional<ShowProject>& show) { change(*show); });
    }
};

} // namespace

TEST_F(DeliveryFacts, CueWithoutShowStartsItsLeadInBeforeItsTimecode)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid"), false));
    app.setCueName("1M1 Main Title");
    app.smpteTimecode = "01:00:00:00";
    // Seven beats of 0.5 s make 3.5 s, rounded up to 4 s. The start moves from 01:00:00:00 to
    // 00:59:56:00, which is 3596 s, and the click file grows by the same 4 s.
    app.setCountInBeats(7); // 3.5 s at 120 bpm: a whole-second lead-in of 4 s
    EXPECT_FALSE(app.isShowExport());
    EXPECT_FALSE(app.isBatchActExport());
    EXPECT_FALSE(app.isBatchCueExport());
    EXPECT_EQ(app.deliverySourceAction(), "Match Project");
    EXPECT_EQ(app.deliveryStartTimecode(), "00:59:56:00.00");
    EXPECT_DOUBLE_EQ(app.deliveryStartSeconds(), 3596);
    EXPECT_DOUBLE_EQ(app.deliveryDuration(ExportOutput::click), app.totalVideoDuration() + 4);
    EXPECT_FALSE(app.deliveryTimecodeProblem());

    app.setExportMatchSource(false);
    app.setSelectedFrameRate(AppState::FrameRate::twentyFive);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    EXPECT_EQ(app.deliveryFilename(ExportOutput::video), "1M1 Main Title_TC00-59-56-00-00_1920x1080_25fps_ProRes4444.mov");
    // The title and start passed in replace the cue's own. The slash, colons and dot become
    // hyphens, and a still image carries no size or frame rate in its name.
    EXPECT_EQ(app.deliveryFilename(ExportOutput::framing, std::string("A/B"), std::string("00:00:01.50")),
              "A-B_TC00-00-01-50_BlackBars.png");

    // Three seconds minus the 4 s lead-in would start the file at -1 s.
    app.smpteTimecode = "00:00:03:00";
    EXPECT_EQ(app.deliveryTimecodeProblem(),
              "The export starts before zero. Set the cue\u2019s start timecode later than its lead-in.");
}

TEST_F(DeliveryFacts, SettingsOfTheSingleCueScopeReadLeniently)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid"), false));
    // Stored values that match no choice still give a usable one: 23.98 reads as 24 and the
    // unknown 8K as 4K, while a known codec name is taken as it is.
    ShowExportSettings settings;
    settings.frameRate = 23.98;
    settings.resolution = "8K";
    settings.codec = "hevcWithAlpha";
    settings.clickPreset = "";
    app.setDeliverySettings(settings);
    EXPECT_EQ(app.selectedFrameRate(), AppState::FrameRate::twentyFour);
    EXPECT_EQ(app.selectedResolution(), AppState::ExportResolution::fourK);
    EXPECT_EQ(app.selectedExportCodec(), AppState::ExportCodec::hevcWithAlpha);
    EXPECT_EQ(app.selectedClickTrackPreset(), AppState::ClickTrackPreset::preset48_24_stereo);
    EXPECT_TRUE(app.hasUnsavedChanges());
}

TEST_F(DeliveryFacts, ShowExportNamesTheShowItsActAndItsFormat)
{
    makeShow({"A"});
    editShow([](ShowProject& show) {
        show.name = "Gala";
        show.acts[0].origin = "10:00:00:00";
    });
    app.setExportScope(ExportScope::show);
    ShowExportSettings settings;
    settings.clickPreset = "preset44_16_stereo";
    app.setDeliverySettings(settings);
    // In show scope the settings are stored in the act itself, not with the single-cue choices.
    ASSERT_EQ(app.show()->acts[0].exportSettings, settings);
    EXPECT_EQ(app.deliveryFilename(ExportOutput::film), "Gala_TC10-00-00-00_Film_3840x2160_24fps_H.264.mov");
    EXPECT_EQ(app.deliveryFilename(ExportOutput::click), "Gala_TC10-00-00-00_Click_44100Hz_16bit_Stereo.wav");

    // With a second act the title names the active act, unless every act is exported.
    editShow([](ShowProject& show) {
        ShowAct second;
        second.id = Uuid::random();
        second.name = "Act 2";
        // The semicolon marks drop-frame timecode. It survives in the file name below, where the
        // colons turn into hyphens.
        second.origin = "01:00:00;00";
        second.frameRate = 29.97;
        show.acts.push_back(second);
        show.selectedActID = second.id;
    });
    EXPECT_EQ(app.deliveryTitle(), "Gala \u00B7 Act 2");
    EXPECT_EQ(app.deliveryFilename(ExportOutput::framing), "Gala \u00B7 Act 2_TC01-00-00;00_BlackBars.png");
    app.setExportAllActs(true);
    EXPECT_TRUE(app.isBatchActExport());
    EXPECT_EQ(app.deliveryTitle(), "Gala");
    EXPECT_EQ(app.deliverySourceAction(), "Match Each Film");
    EXPECT_EQ(app.deliverySourceLabel(), "Match Each Film");

    // Batch film audio choices: one track at least, "None", and a stored choice that is not there.
    const std::vector<AppState::FilmAudioOption> plain{{"Track 1", 0}, {"None", -1}};
    EXPECT_EQ(app.deliveryFilmAudioOptions(), plain);
    // Track numbers count from 0 while their labels count from 1. A stored track that is not there
    // is added to the list as unavailable, so the choice stays visible; a negative number adds no
    // entry.
    settings.filmAudioTrack = 4;
    app.setDeliverySettings(settings);
    auto withMissing = plain;
    withMissing.push_back({"Unavailable Track", 4});
    EXPECT_EQ(app.deliveryFilmAudioOptions(), withMissing);
    settings.filmAudioTrack = -3;
    app.setDeliverySettings(settings);
    EXPECT_EQ(app.deliveryFilmAudioOptions(), plain);
}

TEST_F(DeliveryFacts, OneActShowIsNoActBatch)
{
    makeShow({"A"});
    app.setExportScope(ExportScope::show);
    // Asking for all acts has no effect while there is only one: the export stays a plain show
    // export and the title names no act.
    app.setExportAllActs(true);
    EXPECT_TRUE(app.isShowExport());
    EXPECT_FALSE(app.isBatchActExport());
    EXPECT_EQ(app.deliveryTitle(), app.show()->name);
}

TEST_F(DeliveryFacts, ActLengthIsTheLaterOfFilmAndLastEnabledCueEnd)
{
    makeShow({"A", "B"});
    // A copy, so the film and the disabled cues below never reach the app's own show.
    ShowProject show = *app.show();
    const auto timings = show.timings();
    ASSERT_EQ(timings.size(), 2u);
    // A negative post-roll counts as zero here and does not shorten the cue. Both ends are
    // compared, so the expected value does not rely on the later cue also ending last.
    const double lastEnd = std::max(timings[0].start + timings[0].duration + std::max(timings[0].postRoll, 0.0),
                                    timings[1].start + timings[1].duration + std::max(timings[1].postRoll, 0.0));
    EXPECT_DOUBLE_EQ(AppState::actDeliveryDuration(show, ExportOutput::click), lastEnd);
    // Without a film there is nothing to deliver as film, however long the cues run.
    EXPECT_DOUBLE_EQ(AppState::actDeliveryDuration(show, ExportOutput::film), 0);

    ShowVideo film;
    film.duration = lastEnd + 100;
    show.acts[0].video = film;
    EXPECT_DOUBLE_EQ(AppState::actDeliveryDuration(show, ExportOutput::video), lastEnd + 100);
    EXPECT_DOUBLE_EQ(AppState::actDeliveryDuration(show, ExportOutput::film), lastEnd + 100);

    // A disabled cue does not count.
    show.acts[0].video.reset();
    for (ShowCue& cue : show.acts[0].cues)
        cue.enabled = false;
    EXPECT_DOUBLE_EQ(AppState::actDeliveryDuration(show, ExportOutput::click), 0);
}

TEST_F(DeliveryFacts, FirstCueBatchKeepsTheChoicesOfItsStart)
{
    makeShow({"A", "B"});
    app.setHasUnsavedChanges(false);
    app.setSelectedClickTrackPreset(AppState::ClickTrackPreset::preset48_16_mono);
    // Turning the batch on for the first time copies the single-cue choices into the act, which
    // changes the document. The second time the act already has its own, so nothing is copied and
    // the document stays unchanged.
    app.setExportAllCues(true);
    ASSERT_TRUE(app.isBatchCueExport());
    ASSERT_TRUE(activeAct().cueBatchExportSettings);
    EXPECT_EQ(activeAct().cueBatchExportSettings->clickPreset, "preset48_16_mono");
    EXPECT_TRUE(app.hasUnsavedChanges());

    // Later choices of the single-cue scope do not reach the act's batch choices.
    app.setHasUnsavedChanges(false);
    app.setSelectedClickTrackPreset(AppState::ClickTrackPreset::preset44_16_stereo);
    app.setExportAllCues(true);
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_EQ(app.deliverySettings().clickPreset, "preset48_16_mono");

    // The batch holds every cue; the one being edited carries its live name.
    app.setCueName("edited");
    const auto cues = app.batchDeliveryCues();
    ASSERT_EQ(cues.size(), 2u);
    // Either cue may be the open one, so the expected names follow the act's selection: the open
    // cue shows the name just typed, the other its stored one.
    const bool firstOpen = cues[0].id == activeAct().selectedCueID;
    EXPECT_EQ(cues[0].name, firstOpen ? "edited" : "A");
    EXPECT_EQ(cues[1].name, firstOpen ? "B" : "edited");
    // The length of the batch is the sum over its cues, each with its own lead-in and additional
    // video time.
    EXPECT_DOUBLE_EQ(app.deliveryDuration(ExportOutput::click),
                     cues[0].duration + cues[0].leadIn + cues[0].project.additionalVideoTime + cues[1].duration
                         + cues[1].leadIn + cues[1].project.additionalVideoTime);
}
