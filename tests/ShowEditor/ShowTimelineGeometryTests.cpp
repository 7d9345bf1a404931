/*
 * Checks the arithmetic of the show timeline without a window: where cue blocks and labels are
 * drawn, what a point hits, which time a scrub or arrow step gives, and the tooltip, heights and
 * order. A Document takes the width, the height and the act's duration in seconds; cue timings and
 * a map from cue id to lane supply the rest.
 */
#include "Show/ShowTimelineMath.h"
#include "ShowEditor/ShowTimelineGeometry.h"
#include "Support/CueFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ShowTimelineGeometry;
using velmora::test::showCueTiming;

// Fills the lanes from 0 to `largest` with one random id each, so that a test can set the number
// of rows without making cues.
Lanes lanesUpTo(int largest)
{
    Lanes lanes;
    for (int lane = 0; lane <= largest; ++lane)
        lanes[Uuid::random()] = lane;
    return lanes;
}

TEST(ShowTimelineGeometry, RowsShareTheHeightBelowTheRulerButNeverGetBelowTheirMinimumPitch)
{
    struct Case {
        int largestLane;
        double viewHeight;
        int lane;
        TimelineRect expected;
    };
    // A 100-second act drawn 1,000 points wide: 10 points per second.
    const Case cases[] = {
        {0, 300, 0, {100, 40, 200, 250}},
        {3, 216, 3, {100, 172, 200, 34}},
        {3, 400, 1, {100, 130, 200, 80}},
        {3, 150, 2, {100, 128, 200, 34}}, // rows narrower than 44 points keep the 44-point pitch
    };
    for (const Case& c : cases) {
        Lanes lanes = lanesUpTo(c.largestLane);
        const ShowCueTiming row = showCueTiming("A", 10, 20);
        lanes[row.id] = c.lane;
        const Document document{1000, c.viewHeight, 100};
        EXPECT_EQ(document.cueRect(row, lanes), c.expected) << c.viewHeight;
    }
}

TEST(ShowTimelineGeometry, BlocksAreCutToTheActAndAnEmptySpanIsNeitherDrawnNorHit)
{
    const Document document{1000, 300, 100};
    const TimelineRect visible{0, 0, 1000, 300};
    // A cue without a lane is drawn in the first row, and an empty map counts as one row.
    const Lanes none;
    const ShowCueTiming early = showCueTiming("Early", -5, 10);
    const ShowCueTiming late = showCueTiming("Late", 95, 20);
    // Starts exactly at the act's end, so nothing of it is left to draw.
    const ShowCueTiming beyond = showCueTiming("Beyond", 100, 5);
    EXPECT_EQ(document.cueRect(early, none), (TimelineRect{0, 40, 50, 250}));
    EXPECT_EQ(document.cueRect(late, none), (TimelineRect{950, 40, 50, 250}));
    EXPECT_EQ(document.cueRect(beyond, none), TimelineRect{});
    EXPECT_TRUE(document.cuesAt(1000, 100, visible, {beyond}, none).empty());
    // The empty rectangle sits at 0, 0, so the left edge is tried as well: it must not be hit
    // there.
    EXPECT_TRUE(document.cuesAt(0, 100, visible, {beyond}, none).empty());
}

TEST(ShowTimelineGeometry, TheTopmostBlockWinsAndASliverIsHitTwoPointsWideButNeverInTheRuler)
{
    const Document document{1000, 300, 100};
    const TimelineRect visible{200, 0, 500, 300};
    const ShowCueTiming first = showCueTiming("First", 30, 10);
    const ShowCueTiming second = showCueTiming("Second", 40, 10); // touches the first
    const ShowCueTiming sliver = showCueTiming("Sliver", 60, 0.05); // half a point at this scale
    const std::vector<ShowCueTiming> rows{first, second, sliver};
    const Lanes lanes = ShowTimelineMath::lanes(rows);

    // At 10 points a second the two blocks meet at x = 400, and the shared edge belongs to the
    // later one only.
    const auto touching = document.cuesAt(400, 100, visible, rows, lanes);
    ASSERT_EQ(touching.size(), 1u);
    EXPECT_EQ(touching.back().name, "Second");
    // The sliver is drawn from 600 to 600.5 but is hit up to 602, so 601.8 finds it and 602.1 does
    // not.
    const auto narrow = document.cuesAt(601.8, 100, visible, rows, lanes);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow.front().name, "Sliver");
    EXPECT_TRUE(document.cuesAt(602.1, 100, visible, rows, lanes).empty());
    EXPECT_TRUE(document.cuesAt(350, 31, visible, rows, lanes).empty()); // the ruler band
    EXPECT_TRUE(document.cuesAt(350, 10, visible, rows, lanes).empty());
}

TEST(ShowTimelineGeometry, ALabelSticksToTheVisibleLeftEdgeAndHidesUnderTheRuler)
{
    const Document document{10000, 300, 100}; // 100 points per second
    const TimelineRect block = document.cueRect(showCueTiming("Long", 10, 60), {});
    ASSERT_EQ(block.x, 1000);
    const auto scrolled = document.labelRect(block, {3000, 0, 800, 300});
    ASSERT_TRUE(scrolled);
    // The label keeps 5 points from both visible edges, 3000 + 5 and 800 - 10, and its top is 9
    // below the block's. Only 10 points of the block are visible from 6990, which those margins
    // use up.
    EXPECT_EQ(*scrolled, (TimelineRect{3005, 49, 790, 16}));
    // Scrolled down so that the label's top would sit under the ruler band.
    EXPECT_FALSE(document.labelRect(block, {3000, 20, 800, 300}));
    // A visible part too narrow for a label.
    EXPECT_FALSE(document.labelRect(block, {6990, 0, 800, 300}));
}

TEST(ShowTimelineGeometry, ScrubbingLandsOnFramesWithinTheAct)
{
    struct Case {
        double x;
        double width;
        double duration;
        double fps;
        double expected;
    };
    // A position that is not a number, a zero width and a zero duration all give the start, so no
    // division by zero gets into a seek.
    const Case cases[] = {
        {900, 900, 90, 25, 90.0},       // the far right of a 90-second act
        {-5, 900, 90, 25, 0},           // dragged past the left edge
        {100.3, 1000, 100, 25, 10.04},  // 10.03 s rounds to frame 251
        {NAN, 1000, 100, 25, 0},
        {500, 0, 100, 25, 0},
        {500, 1000, 0, 25, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR((Document{c.width, 300, c.duration}.scrubTime(c.x, c.fps)), c.expected, 1e-12) << c.x;
    // The middle is 50 s, or 1498.5 frames at 30000/1001 a second, so the time must move to a
    // whole frame. Turning it back into frames shows whether it did.
    const double ntsc = Document{1000, 300, 100}.scrubTime(500, 29.97);
    EXPECT_NEAR(ntsc * 30000 / 1001, std::round(ntsc * 30000 / 1001), 1e-9);
}

TEST(ShowTimelineGeometry, ArrowStepsAreWholeFramesAndStayInTheAct)
{
    // 29.97 stands for exactly 30000/1001, so a frame lasts 1001/30000 s.
    EXPECT_DOUBLE_EQ(steppedTime(0, 1, 60, 29.97), 1001.0 / 30000);
    EXPECT_DOUBLE_EQ(steppedTime(0, 10, 60, 29.97), 10 * 1001.0 / 30000);
    // Ten frames are 0.4 s, which would pass the end at 60; the step stops there, and the one
    // below stops at 0.
    EXPECT_DOUBLE_EQ(steppedTime(59.99, 10, 60, 25), 60);
    EXPECT_DOUBLE_EQ(steppedTime(0.01, -1, 60, 25), 0);
}

TEST(ShowTimelineGeometry, TooltipsNameEveryCueUnderThePointer)
{
    const double origin = 3600; // 01:00:00:00
    // The times shown are the origin plus the cue's start and end: 3600 + 10 and 3600 + 40 for
    // Intro. The last argument leaves Sting out of the show, which the tooltip adds to its line.
    const std::vector<ShowCueTiming> rows{showCueTiming("Intro", 10, 30), showCueTiming("Sting", 12, 2, false)};
    EXPECT_EQ(tooltip(rows, origin, 25, false),
              "Intro \u00B7 01:00:10:00\u201301:00:40:00\nSting \u00B7 01:00:12:00\u201301:00:14:00 \u00B7 Excluded");
    EXPECT_EQ(tooltip({}, origin, 25, false), "");
}

TEST(ShowTimelineGeometry, HeightsFollowTheLanes)
{
    // No lanes count as one row: 96 for the panel, 44 + 40 for the content. A second lane adds 44
    // to the panel, but six lanes add only three times that, while the needed height grows with
    // all six.
    EXPECT_EQ(panelMinimumHeight({}), 96);
    EXPECT_EQ(neededHeight({}), 84);
    EXPECT_EQ(panelMinimumHeight(lanesUpTo(1)), 140);
    EXPECT_EQ(panelMinimumHeight(lanesUpTo(5)), 96 + 3 * 44);
    EXPECT_EQ(neededHeight(lanesUpTo(5)), 6 * 44 + 40);
}

TEST(ShowTimelineGeometry, TheTimelineOrderIsByStartWithTiesInActOrder)
{
    // A and C start together, so their order in the act decides between them.
    const ShowCueTiming a = showCueTiming("A", 20, 5), b = showCueTiming("B", 10, 5), c = showCueTiming("C", 20, 5);
    EXPECT_EQ(timelineOrder({a, b, c}), (std::vector<Uuid>{b.id, a.id, c.id}));
}

} // namespace
