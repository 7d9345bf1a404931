// The sums behind the timeline's zoom, focus ranges and scrolling, on plain viewport values.

#include "Timeline/TimelineScrolling.h"
#include "Timeline/TimelineViewport.h"
#include "Timeline/TimelineZoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using TimelineViewport::Range;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(TimelineViewportTest, FocusRangeFramesTheSelectionWithinTheBounds)
{
    struct Case {
        const char* what;
        std::vector<Range> ranges;
        Range bounds;
        double minimumSpan;
        std::optional<Range> expected;
    };
    const std::vector<Case> cases = {
        {"an instant gets the minimum span around it", {{0.5, 0.5}}, {0, 1}, 0.1, Range{0.45, 0.55}},
        {"an instant near the start is shifted, not cut", {{0.01, 0.01}}, {0, 1}, 0.1, Range{0, 0.1}},
        {"a selection touching the end ends at 1", {{0.9, 1}}, {0, 1}, 0.01, Range{0.88, 1}},
        {"a tenth spare on each side", {{20, 30}, {40, 40}}, {0, 100}, 1, Range{0.18, 0.42}},
        {"a minimum span longer than the bounds", {{0.5, 0.5}}, {0, 1}, 3, Range{0, 1}},
        {"the whole bounds", {{0, 1}}, {0, 1}, 0, Range{0, 1}},
        {"undefined ranges are left out", {{nan, 0.2}, {0.5, 0.5}}, {0, 1}, 0.1, Range{0.45, 0.55}},
        {"nothing defined", {{nan, nan}}, {0, 1}, 0.1, std::nullopt},
        {"nothing selected", {}, {0, 1}, 0.1, std::nullopt},
        {"inverted bounds", {{0.5, 0.5}}, {1, 0}, 0.1, std::nullopt},
        {"undefined bounds", {{0.5, 0.5}}, {0, nan}, 0.1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto range = TimelineViewport::focusRange(c.ranges, c.bounds, c.minimumSpan);
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.what;
        if (range) {
            EXPECT_NEAR(range->lower, c.expected->lower, 1e-12) << c.what;
            EXPECT_NEAR(range->upper, c.expected->upper, 1e-12) << c.what;
        }
    }
}

TEST(TimelineZoomTest, LimitsStepsAndTheLogarithmicSlider)
{
    // A 10-minute cue in a timeline area 1,124 points wide.
    const TimelineZoom::Limits tenMinutes = TimelineZoom::limits(1124, 600);
    EXPECT_NEAR(tenMinutes.fit, 1000.0 / 600, 1e-12);
    EXPECT_EQ(tenMinutes.maximum, 500);
    EXPECT_NEAR(tenMinutes.fit * TimelineZoom::stepFactor, 2.5, 1e-12);
    // Three hours: the width cap holds the maximum under 500.
    EXPECT_NEAR(TimelineZoom::limits(1124, 10800).maximum, 185.185, 0.001);
    // Unmeasured: the fit is a placeholder that the first layout replaces.
    EXPECT_EQ(TimelineZoom::limits(0, 600).fit, 0.01);
    // Narrower than the header column: one point of timeline.
    EXPECT_NEAR(TimelineZoom::limits(100, 60).fit, 1.0 / 60, 1e-12);
    EXPECT_EQ(TimelineZoom::timelineWidth(60, 1.0 / 60, 1), 1);
    EXPECT_EQ(TimelineZoom::timelineWidth(10800, 500, 1000), 2'000'000);

    EXPECT_EQ(TimelineZoom::sliderPosition(tenMinutes.fit, tenMinutes), 0);
    EXPECT_NEAR(TimelineZoom::sliderPosition(500, tenMinutes), 1, 1e-12);
    EXPECT_NEAR(TimelineZoom::levelForSlider(TimelineZoom::sliderPosition(40, tenMinutes), tenMinutes), 40, 1e-9);
    EXPECT_NEAR(TimelineZoom::levelForSlider(7, tenMinutes), 500, 1e-9);
    EXPECT_EQ(TimelineZoom::levelForSlider(nan, tenMinutes), tenMinutes.minimum);
}

TEST(TimelineZoomTest, AResizeKeepsAFittedZoomFittedAndOnlyClampsAnyOther)
{
    const TimelineZoom::Limits before = TimelineZoom::limits(1124, 600);
    const TimelineZoom::Limits after = TimelineZoom::limits(1724, 600);
    EXPECT_EQ(TimelineZoom::refitted(before.minimum, before.minimum, after), after.minimum);
    EXPECT_EQ(TimelineZoom::refitted(20, before.minimum, after), 20);
    EXPECT_EQ(TimelineZoom::refitted(2, before.minimum, after), after.minimum);
}

TEST(TimelineZoomTest, SpokenValue)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {1.04, "Fit"}, {1.5, "1.5 times fit"}, {9.94, "9.9 times fit"}, {10.4, "10 times fit"}, {nan, "Fit"}};
    for (const auto& [ratio, text] : cases)
        EXPECT_EQ(TimelineZoom::spokenValue(ratio * 2, 2), text) << ratio;
}

// A 1,000-point view over a 10,124-point document with the 124-point header column.
TimelineViewportGeometry view(double offset)
{
    return {offset, 1000, 10124, 124};
}

TEST(TimelineScrollingTest, RevealTurnsAPageOnlyNearTheRightEdge)
{
    EXPECT_FALSE(TimelineScrolling::revealPlayhead(1000 - 25, view(0)));
    EXPECT_EQ(TimelineScrolling::revealPlayhead(1000 - 23, view(0)), 1000 - 23 - 124 - 32);
    // Left of the visible timeline area.
    EXPECT_EQ(TimelineScrolling::revealPlayhead(2100, view(2000)), 2100 - 124 - 32);
    // Near the document's end the page turn stops at the last offset.
    EXPECT_EQ(TimelineScrolling::revealPlayhead(10000, view(8000)), 9124);
    // A view past the end of a document that shrank is pulled back though the playhead shows.
    EXPECT_EQ(TimelineScrolling::revealPlayhead(9500, view(9500)), 9124);
    EXPECT_FALSE(TimelineScrolling::revealPlayhead(nan, view(0)));
    EXPECT_FALSE(TimelineScrolling::revealPlayhead(500, {0, 0, 10124, 124}));
}

TEST(TimelineScrollingTest, AnchorsKeepTheirTimeInPlaceAcrossAZoom)
{
    // The pointer over timeline x 876 (content 1000) at offset 500: after doubling the width that
    // time lies at content 124 + 2 * 1376 and must still sit under the pointer.
    const auto pointer = TimelineScrolling::pointerAnchor(500, view(500));
    const TimelineViewportGeometry wider{500, 1000, 124 + 20000, 124};
    EXPECT_NEAR(TimelineScrolling::anchoredOffset(pointer, 20000, wider), 124 + 2 * 876 - 500, 1e-9);
    // Inside the header column the anchor is the first visible timeline point.
    EXPECT_EQ(TimelineScrolling::pointerAnchor(40, view(0)).visibleX, 124);

    // A visible playhead keeps its place; one off screen leaves the anchor to the middle.
    const auto playhead = TimelineScrolling::defaultAnchor(0.1, view(500));
    EXPECT_NEAR(playhead.visibleX, 124 + 1000 - 500, 1e-9);
    const auto middle = TimelineScrolling::defaultAnchor(0.9, view(500));
    EXPECT_EQ(middle.visibleX, (1000 + 124) / 2.0);
    // A document narrower than the view stays at offset 0.
    EXPECT_EQ(TimelineScrolling::anchoredOffset(middle, 500, {0, 1000, 624, 124}), 0);
}

TEST(TimelineScrollingTest, FollowerRules)
{
    PlayheadFollower::Situation stopped{false, false, true, false};
    PlayheadFollower::Situation playing{false, true, true, false};
    PlayheadFollower::Situation stepping{false, false, true, true};

    PlayheadFollower follower;
    // The first movement is only recorded.
    EXPECT_FALSE(follower.update(5000, stopped, view(0)));
    EXPECT_TRUE(follower.hasMoved());
    // A jump out of view centres the playhead; a jump inside the view does not scroll.
    EXPECT_EQ(follower.update(6000, stopped, view(0)), 6000 - 500);
    EXPECT_FALSE(follower.update(5700, stopped, view(5500)));
    // A step that comes within 96 points of the right edge scrolls by the least needed.
    EXPECT_EQ(follower.update(6420, stepping, view(5500)), 6420 - 1000 + 96);
    // While playing and following: a page turn near the edge.
    EXPECT_EQ(follower.update(6924 - 20, playing, view(5924)), 6904 - 124 - 32);
    // Back to the start.
    EXPECT_EQ(follower.update(124, stopped, view(6748)), 0);

    // With following off nothing scrolls while playing, not even back to the start.
    PlayheadFollower off;
    PlayheadFollower::Situation unfollowed{false, true, false, false};
    EXPECT_FALSE(off.update(5000, unfollowed, view(0)));
    EXPECT_FALSE(off.update(9000, unfollowed, view(0)));
    EXPECT_FALSE(off.update(124, unfollowed, view(3000)));
    // Scrubbing only records.
    EXPECT_FALSE(off.update(8000, {true, false, true, false}, view(0)));
    EXPECT_EQ(off.lastX(), 8000);
}

} // namespace
