/*
 * Exercises what stands between the user and an export: the review of flagged cue starts, the
 * review of fonts, and the list of font issues for a chosen output. Each test builds a cue or a
 * show through the fixture, sets scope, output and batch choices on the state, and then asks the
 * state or a review object for its answer. A review captures the delivery choices when it is made,
 * so restoreDelivery can later put them back into a state that has moved on.
 */
#include "ExportReviewFixture.h"

#include "ExportWorkflow/CueStartReview.h"
#include "ExportWorkflow/FontReview.h"

namespace {

using ExportReviewDeliveryTest = ExportReviewFixture;

// Must match no installed family, or the font issue tests lose their cause.
const std::string missing = "Velmora Test Family That Is Not Installed";

// Edits the stored cue directly and flags it for placement, so the start review will list it. A
// show must exist, and an unknown id changes nothing.
void setStart(AppState& app, const Uuid& cueID, const std::string& timecode)
{
    app.modifyShow([&](std::optional<ShowProject>& show) {
        for (ShowAct& act : show->acts)
            for (ShowCue& cue : act.cues)
                if (cue.id == cueID) {
                    cue.project.smpteTimecode = timecode;
                    cue.needsPlacement = true;
                }
    });
}

bool hasIssue(const std::vector<OverlayFontIssue>& issues, const std::string& id)
{
    return std::any_of(issues.begin(), issues.end(), [&](const OverlayFontIssue& issue) { return issue.id() == id; });
}

TEST_F(ExportReviewDeliveryTest, TheStartReviewListsFlaggedCuesActByActInStartOrder)
{
    fourCueShow(); // A, B, C, D in act 1
    const Uuid b = cueNamed("B"), c = cueNamed("C");
    EXPECT_FALSE(ExportStartReview::make(app, cueNamed("A"))) << "A's start is its own";
    setNeedsPlacement("D", false);
    app.selectShowCue(cueNamed("A")); // the open cue's own values would replace what is set below
    setStart(app, b, "01:00:20:00");
    setStart(app, c, "01:00:05:00");
    const auto second = app.addAct();
    ASSERT_TRUE(second);
    app.addShowCues({writeCue("E.mid"), writeCue("F.mid", 8, true)});
    const Uuid e = cueNamed("E");
    app.selectShowCue(cueNamed("F"));
    setStart(app, e, "02:00:00:00");
    app.setExportScope(ExportScope::show);
    app.setExportAllActs(true);
    ASSERT_TRUE(app.isBatchActExport());

    const auto review = ExportStartReview::make(app, b);
    ASSERT_TRUE(review);
    // Act 1 gives C at 01:00:05:00 before B at 01:00:20:00, the reverse of the order they were
    // added, then act 2 gives E. A and F have their own starts and D's flag was cleared, so none
    // of them appears.
    EXPECT_EQ(review->cueIDs, (std::vector<Uuid>{c, b, e}));
    EXPECT_EQ(review->currentCueID, b);
    // The remembered act is the one active when the review was made, even though the current cue B
    // belongs to act 1.
    EXPECT_EQ(review->paused.actID, second);
    EXPECT_TRUE(review->paused.allActs);

    AppState alone{false};
    ASSERT_TRUE(alone.loadMIDI(writeCue("Solo.mid"), false));
    EXPECT_FALSE(ExportStartReview::make(alone, b)) << "no show";
}

TEST_F(ExportReviewDeliveryTest, RestoringAPausedExportBringsBackItsActCueAndChoices)
{
    fourCueShow();
    const Uuid firstAct = act().id;
    const Uuid b = cueNamed("B");
    app.selectShowCue(b);
    app.setExportOutput(ExportOutput::click);
    app.setExportAllCues(true); // stores the act's batch choices
    ShowExportSettings batch = app.deliverySettings();
    batch.clickPreset = "preset48_16_mono";
    app.setDeliverySettings(batch);
    const auto review = ExportStartReview::make(app, b);
    ASSERT_TRUE(review);
    const ExportFontReview fonts(app);

    // The user wanders off: another act, other choices.
    ASSERT_TRUE(app.addAct());
    app.setExportAllCues(false);
    app.setExportOutput(ExportOutput::video);
    app.setExportScope(ExportScope::show);

    ASSERT_TRUE(review->restoreDelivery(app));
    EXPECT_EQ(act().id, firstAct);
    EXPECT_EQ(selectedCue(), b);
    EXPECT_EQ(app.exportScope(), ExportScope::cue);
    EXPECT_EQ(app.exportOutput(), ExportOutput::click);
    EXPECT_TRUE(app.exportAllCues());
    EXPECT_EQ(app.deliverySettings(), batch);

    // The font review puts back the same way; equal choices are not written again.
    app.setExportOutput(ExportOutput::video);
    // The output differs here but the stored batch choices do not, so a flag that stays clear
    // shows that the restore skipped the equal settings.
    app.setHasUnsavedChanges(false);
    ASSERT_TRUE(fonts.restoreDelivery(app));
    EXPECT_EQ(app.exportOutput(), ExportOutput::click);
    EXPECT_FALSE(app.hasUnsavedChanges());

    // Playback alone blocks the restore; it is switched off again so that the next refusal can
    // come from the erased MIDI path.
    app.setIsPlaying(true);
    EXPECT_FALSE(fonts.restoreDelivery(app));
    app.setIsPlaying(false);
    app.cueMIDIURLs.erase(b);
    EXPECT_FALSE(review->restoreDelivery(app)) << "the cue's MIDI file is no longer known";
}

TEST_F(ExportReviewDeliveryTest, FontIssuesFollowWhatTheExportDraws)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("Solo.mid"), false));
    app.setTextFontName(missing);
    EXPECT_TRUE(app.deliveryFontIssues(ExportOutput::click).empty());
    EXPECT_TRUE(app.deliveryFontIssues(ExportOutput::framing).empty());
    EXPECT_TRUE(hasIssue(app.deliveryFontIssues(ExportOutput::video), "font-overlay-Counter"));
}

TEST_F(ExportReviewDeliveryTest, AnActBatchReportsTheNextCueFontWhenAnyActAnnouncesACue)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("A.mid", 8, true), false));
    app.ensureShow();
    ASSERT_TRUE(app.addAct());
    app.addShowCues({writeCue("B.mid", 8, true)});
    const auto third = app.addAct();
    ASSERT_TRUE(third);
    app.addShowCues({writeCue("C.mid", 8, true), writeCue("D.mid")});
    ASSERT_EQ(act().cues.size(), 2u);
    app.modifyShow([](std::optional<ShowProject>& show) {
        // With gaps-only off, a following cue is enough for an announcement. Acts 1 and 2 hold one
        // cue each, so C announcing D is the sole use of the missing font.
        show->nextCueStyle.fontName = missing;
        show->nextCueOnlyInGaps = false;
    });
    app.setExportScope(ExportScope::show);
    app.setExportAllActs(true);
    ASSERT_TRUE(app.isBatchActExport());

    const auto issues = app.deliveryFontIssues(ExportOutput::video);
    EXPECT_TRUE(hasIssue(issues, "font-overlay-Next Cue")) << "only the third act has a cue to announce";
    ASSERT_TRUE(app.commitActRemoval(*third));
    EXPECT_FALSE(hasIssue(app.deliveryFontIssues(ExportOutput::video), "font-overlay-Next Cue"));
}

} // namespace
