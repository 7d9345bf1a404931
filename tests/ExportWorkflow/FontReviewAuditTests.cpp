#include "ExportWorkflow/FontReviewAudit.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Uuid idWithLastByte(std::uint8_t last)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = last;
    return Uuid(bytes);
}

ShowCueTiming cue(std::uint8_t id, double start, double duration, double leadIn = 0, double postRoll = 0,
                  bool enabled = true)
{
    return {idWithLastByte(id), "Cue", start, duration, leadIn, enabled, postRoll};
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(OverlayFontAudit, CueTextCountsFromLeadInToPostRollEnd)
{
    // Shown from 8 (lead-in 2) to 35 (end 30 plus post-roll 5).
    const std::vector<ShowCueTiming> rows{cue(1, 10, 20, 2, 5)};
    struct Case { double start, end; bool shown; };
    for (const Case c : {Case{0, 8, false},    // ends exactly where the lead-in starts
                         Case{0, 8.01, true}, Case{34.9, 40, true},
                         Case{35, 40, false},  // starts where the post-roll ends
                         Case{5, 5, false}, Case{nan, 40, false}, Case{0, inf, false}, Case{40, 0, false}})
        EXPECT_EQ(OverlayFontAudit::includesCueText(rows, c.start, c.end), c.shown) << c.start << " " << c.end;

    // A disabled cue never counts; a broken post-roll counts as none.
    EXPECT_FALSE(OverlayFontAudit::includesCueText({cue(1, 10, 20, 2, 5, false)}, 0, 100));
    EXPECT_FALSE(OverlayFontAudit::includesCueText({cue(1, 10, 20, 0, nan)}, 30, 40));
}

TEST(OverlayFontAudit, UpcomingTextNeedsALaterEntranceInsideTheSpan)
{
    const std::vector<ShowCueTiming> rows{cue(1, 0, 10), cue(2, 20, 10)};
    EXPECT_TRUE(OverlayFontAudit::includesUpcomingText(rows, 0, 100, false));
    EXPECT_TRUE(OverlayFontAudit::includesUpcomingText(rows, 15, 19, false));
    // At or after the last entrance nothing is announced any more.
    EXPECT_FALSE(OverlayFontAudit::includesUpcomingText(rows, 20, 100, false));
    EXPECT_FALSE(OverlayFontAudit::includesUpcomingText(rows, 25, 100, false));
    EXPECT_FALSE(OverlayFontAudit::includesUpcomingText({}, 0, 100, false));
    EXPECT_FALSE(OverlayFontAudit::includesUpcomingText(rows, 10, 10, false));
    EXPECT_FALSE(OverlayFontAudit::includesUpcomingText(rows, nan, 10, false));
}

TEST(OverlayFontAudit, InGapsOnlyTheUpcomingTextNeedsAMomentWithoutACue)
{
    // Overlapping cues cover everything from 0 to the last entrance.
    EXPECT_FALSE(OverlayFontAudit::includesUpcomingText({cue(1, 0, 25), cue(2, 20, 10)}, 0, 100, true));
    // A one-second pause between the first cue's end and the next lead-in.
    EXPECT_TRUE(OverlayFontAudit::includesUpcomingText({cue(1, 0, 18), cue(2, 20, 10, 1)}, 0, 100, true));
    // The same pause filled by the first cue's post-roll is no gap.
    EXPECT_FALSE(OverlayFontAudit::includesUpcomingText({cue(1, 0, 18, 0, 1), cue(2, 20, 10, 1)}, 0, 100, true));
    // A span that starts inside the gap finds it at its own start.
    EXPECT_TRUE(OverlayFontAudit::includesUpcomingText({cue(1, 0, 18), cue(2, 20, 10, 1)}, 18.5, 19, true));
}

TEST(OverlayFontIssue, IdentifiesItsTarget)
{
    const OverlayFontIssue counter{OverlayFontTarget::overlay(AppearanceElement::cueName), "Cue Name", "Nope"};
    EXPECT_EQ(counter.id(), "font-overlay-Cue Name");
    const Uuid card = idWithLastByte(0xAB);
    const OverlayFontIssue onCard{OverlayFontTarget::card(card), "Card", "Nope"};
    EXPECT_EQ(onCard.id(), "font-card-" + card.toString());
    EXPECT_NE(OverlayFontTarget::overlay(AppearanceElement::counter), OverlayFontTarget::overlay(AppearanceElement::cueName));
}

} // namespace
