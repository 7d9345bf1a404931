/*
 * Checks the pass over cues whose start still needs confirming before an export, and the return to
 * the editor afterwards. ExportStartReview keeps a list of cue ids, the current one and a capture
 * of the app; it proposes the next cue, opens it, and ends when the document it was captured from
 * changes. ExportEditingContext remembers the editor's state when it is constructed and puts it
 * back at most once.
 */
#include "ExportReviewFixture.h"

#include "ExportWorkflow/CueStartReview.h"
#include "State/DocumentEditing.h"

namespace {

using CueStartReviewTest = ExportReviewFixture;

// The capture reads the app as it is at this call, so a test must select its cue and arrange the
// document first.
ExportStartReview reviewOver(AppState& app, std::vector<Uuid> ids, const Uuid& current)
{
    ExportStartReview review;
    review.paused = PausedExport::capture(app);
    review.cueIDs = std::move(ids);
    review.currentCueID = current;
    return review;
}

TEST_F(CueStartReviewTest, NextCueWalksOnceAroundAndSkipsConfirmedCues)
{
    fourCueShow();
    const Uuid b = cueNamed("B"), c = cueNamed("C"), d = cueNamed("D");
    ExportStartReview review = reviewOver(app, {b, c, d}, c);
    EXPECT_EQ(review.nextCue(app)->id, d);
    review.currentCueID = d;
    EXPECT_EQ(review.nextCue(app)->id, b); // wraps to the beginning
    review.currentCueID = cueNamed("A");   // not in the list: the walk starts at the first
    EXPECT_EQ(review.nextCue(app)->id, b);

    // From D the walk wraps to B, which is now confirmed, and goes on to C. Once C is confirmed
    // too, only D itself is left, and the result is empty.
    review.currentCueID = d;
    setNeedsPlacement("B", false);
    EXPECT_EQ(review.nextCue(app)->id, c);
    setNeedsPlacement("C", false);
    EXPECT_FALSE(review.nextCue(app)) << "never the current cue";
}

TEST_F(CueStartReviewTest, ReviewOpensTheCueAndRefusesWhatItCannotOpen)
{
    fourCueShow();
    const Uuid a = cueNamed("A"), b = cueNamed("B"), c = cueNamed("C");
    ExportStartReview review = reviewOver(app, {b, c}, b);

    EXPECT_FALSE(review.review(a, app)) << "not among the cues to review";
    app.setIsExporting(true);
    EXPECT_FALSE(review.review(c, app));
    app.setIsExporting(false);
    // The cue stays in the show and in the list; only its loaded MIDI data is taken away.
    app.cueParsers.erase(c);
    EXPECT_FALSE(review.review(c, app)) << "its MIDI file is not loaded";
    EXPECT_EQ(review.currentCueID, b);
    EXPECT_NE(selectedCue(), c);

    ASSERT_TRUE(review.review(b, app));
    EXPECT_EQ(selectedCue(), b);
    EXPECT_EQ(review.currentCueID, b);

    // An editor holding an entry it cannot accept stops the step with a beep.
    const Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
    // Moves the current cue away from B, so that a refused step can be told from one that
    // succeeded.
    review.currentCueID = c;
    EXPECT_FALSE(review.review(b, app));
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_EQ(review.currentCueID, c);
}

TEST_F(CueStartReviewTest, AReviewEndsWithItsDocumentActOrCue)
{
    fourCueShow();
    const Uuid b = cueNamed("B");
    // B has to be open before the capture, because the review is tied to the cue that was open
    // when it began.
    app.selectShowCue(b);
    ExportStartReview review = reviewOver(app, {b}, b);
    EXPECT_TRUE(review.isValid(app));
    app.selectShowCue(cueNamed("C")); // another cue of the same act: still valid
    EXPECT_TRUE(review.isValid(app));
    EXPECT_TRUE(review.canNavigate(app));
    app.setIsSavingShow(true);
    EXPECT_FALSE(review.canNavigate(app));
    app.setIsSavingShow(false);

    app.removeShowCues({b}, false);
    EXPECT_FALSE(review.isValid(app)) << "the cue open when the review began is gone";

    ExportStartReview other = reviewOver(app, {cueNamed("C")}, cueNamed("C"));
    EXPECT_TRUE(other.isValid(app));
    // A new generation stands for another document, even though the same cues are still there.
    app.documentGeneration = Uuid::random();
    EXPECT_FALSE(other.isValid(app));
    EXPECT_FALSE(other.nextCue(app));
    EXPECT_FALSE(other.review(cueNamed("C"), app));
}

TEST_F(CueStartReviewTest, TheEditingContextPutsTheEditorBackOnce)
{
    fourCueShow();
    const Uuid b = cueNamed("B");
    app.selectShowCue(b);
    app.addPunch(1.0);
    app.addPunch(2.0);
    ASSERT_EQ(app.undoStack().size(), 2u);
    // 1.5 lies between the two punches, so the restored position cannot be mistaken for either of
    // theirs.
    app.setPlayheadPosition(1.5);
    const auto punches = app.selectedPunchIDs();
    ASSERT_FALSE(punches.empty());

    ExportEditingContext context(app);
    // What an export and a review might do meanwhile.
    app.selectShowCue(cueNamed("D"));
    app.setUndoStack({});
    app.setIsShowPlayback(true);
    app.showPosition = 30;

    context.restore(app);
    EXPECT_TRUE(context.restored());
    EXPECT_EQ(selectedCue(), b);
    EXPECT_FALSE(app.isShowPlayback());
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 1.5);
    EXPECT_EQ(app.selectedPunchIDs(), punches);
    EXPECT_EQ(app.undoStack().size(), 2u);
    EXPECT_DOUBLE_EQ(app.filmTimePublisher().value(), app.selectedCueFilmStart() + 1.5);

    // A second restore changes nothing.
    app.setPlayheadPosition(3);
    context.restore(app);
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 3);
}

TEST_F(CueStartReviewTest, AContextOfAnotherDocumentRestoresNothing)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("Solo.mid"), false));
    app.setPlayheadPosition(2);
    ExportEditingContext context(app);
    ASSERT_TRUE(app.loadMIDI(writeCue("Other.mid"), false));
    app.setPlayheadPosition(1);
    context.restore(app);
    // The context counts as used up although it put nothing back: the playhead stays at 1, not the
    // remembered 2.
    EXPECT_TRUE(context.restored());
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 1);
}

} // namespace
