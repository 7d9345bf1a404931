/*
 * Checks which overlay texts are reported for a font family that is not installed, and when a
 * report can still be acted on. The first two tests set such a family and compare what
 * missingOverlayFonts returns under different flags. The other two cover reviewOverlayFont, which
 * announces an element to subscribers only if it accepts the request, and ExportFontReview, which
 * keeps the state it was built from and is later compared with the app.
 */
#include "ExportReviewFixture.h"

#include "ExportWorkflow/FontReview.h"
#include "State/DocumentEditing.h"

namespace {

using FontReviewTest = ExportReviewFixture;

const std::string missing = "Velmora Test Family That Is Not Installed";

std::vector<std::string> ids(const std::vector<OverlayFontIssue>& issues)
{
    std::vector<std::string> out;
    for (const auto& issue : issues)
        out.push_back(issue.id());
    return out;
}

TEST_F(FontReviewTest, OnlyDrawnTextsInAMissingFamilyAreReported)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("Solo.mid"), false));
    app.setTextFontName(missing);
    const auto issues = app.missingOverlayFonts(true, true, true);
    ASSERT_EQ(issues.size(), 1u) << "the show texts need a show";
    EXPECT_EQ(issues[0], (OverlayFontIssue{OverlayFontTarget::overlay(AppearanceElement::counter), "Counter", missing}));
    EXPECT_EQ(issues[0].id(), "font-overlay-Counter");

    // The counter hangs on the first flag here: the other two being true does not bring it back.
    EXPECT_TRUE(app.missingOverlayFonts(false, true, true).empty());
    app.setEnableCounter(false);
    EXPECT_TRUE(app.missingOverlayFonts(true, true, true).empty());

    // An empty name is Arial, which the metric-compatible face installed here stands in for.
    app.setCueNameFontName("");
    EXPECT_TRUE(app.missingOverlayFonts(true, false, false).empty());
}

TEST_F(FontReviewTest, ShowTextsAreCheckedInOrderAndSkippedWhenInvisible)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("A.mid", 8, true), false));
    app.addShowCues({writeCue("B.mid")});
    ASSERT_TRUE(app.show());
    app.setCueNameFontName(missing);
    app.modifyShow([&](std::optional<ShowProject>& show) {
        show->timecodeStyle.fontName = missing;
        show->nextCueStyle.fontName = missing;
        show->countdownStyle.fontName = missing;
        // Its family is missing too, so only the zero opacity keeps the countdown out of the list
        // expected below.
        show->countdownStyle.opacity = 0;
    });
    EXPECT_EQ(ids(app.missingOverlayFonts(true, true, true)),
              (std::vector<std::string>{"font-overlay-Cue Name", "font-overlay-Timecode", "font-overlay-Next Cue"}));
    EXPECT_EQ(ids(app.missingOverlayFonts(false, true, false)), (std::vector<std::string>{"font-overlay-Timecode"}));
}

TEST_F(FontReviewTest, ReviewingAFontAnnouncesOnlyTextsWhenIdle)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("Solo.mid"), false));
    std::vector<AppearanceElement> announced;
    const Cancellable watching = app.historyAppearance().subscribe([&](const AppearanceElement& e) { announced.push_back(e); });

    for (AppearanceElement element : {AppearanceElement::streamers, AppearanceElement::strikeZone, AppearanceElement::preview})
        EXPECT_FALSE(app.reviewOverlayFont(element));
    app.setIsPlaying(true);
    EXPECT_FALSE(app.reviewOverlayFont(AppearanceElement::counter));
    app.setIsPlaying(false);
    {
        // Held in a block of its own so that the refusal ends with it; the review of the cue name
        // further down has to get through.
        const Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
        EXPECT_FALSE(app.reviewOverlayFont(AppearanceElement::counter));
        // Nothing resets the count before this, so 1 also shows that the four earlier refusals
        // made no sound.
        EXPECT_EQ(ui->beeps, 1);
    }
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(app.reviewOverlayFont(AppearanceElement::cueName));
    EXPECT_EQ(announced, std::vector<AppearanceElement>{AppearanceElement::cueName});
}

TEST_F(FontReviewTest, AReviewAppliesToItsDocumentActAndCue)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("Solo.mid"), false));
    const ExportFontReview single(app);
    EXPECT_FALSE(single.paused.actID);
    EXPECT_TRUE(single.isValid(app));

    app.addShowCues({writeCue("B.mid"), writeCue("C.mid")});
    ASSERT_TRUE(app.show());
    EXPECT_FALSE(single.isValid(app)) << "made on a single cue, now a show is open";

    const Uuid b = cueNamed("B");
    app.selectShowCue(b);
    const ExportFontReview inShow(app);
    EXPECT_EQ(inShow.paused.cueID, b);
    // Moving the selection to C leaves the review valid; removing B, the cue it was made on, ends
    // it even though C is selected by then.
    app.selectShowCue(cueNamed("C"));
    EXPECT_TRUE(inShow.isValid(app));
    app.removeShowCues({b}, false);
    EXPECT_FALSE(inShow.isValid(app));
}

} // namespace
