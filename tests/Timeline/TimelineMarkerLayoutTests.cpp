/*
 * Checks how clusters() turns marker positions on a line into label boxes, given the line's width,
 * one label's width, an alignment and optionally the ids to keep apart. Markers come from at(),
 * and the boxes are compared by ids, extent, centre and width.
 */
#include "Timeline/TimelineMarkerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace TimelineMarkerLayout;

namespace {

// Ids are random on each call, so a test that compares ids must keep the returned vector.
std::vector<Marker> at(std::initializer_list<double> xs)
{
    std::vector<Marker> markers;
    for (double x : xs)
        markers.push_back({Uuid::random(), x});
    return markers;
}

} // namespace

TEST(TimelineMarkerLayout, CrowdedLabelsMergeIntoOneBox)
{
    const auto markers = at({100, 110, 300});
    const auto result = clusters(markers, 1000, 28, Alignment::center);
    // An assertion that ends the test here, since the lines below index both boxes.
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].ids, (std::vector{markers[0].id, markers[1].id}));
    EXPECT_EQ(result[0].firstX, 100);
    EXPECT_EQ(result[0].lastX, 110);
    EXPECT_EQ(result[0].center, 105);
    // A group is 80 wide rather than 28, so this one spans 65 to 145.
    EXPECT_EQ(result[0].width, 80);
    EXPECT_EQ(result[1], (Cluster{{markers[2].id}, 300, 300, 300, 28}));

    // 28-point labels: closer than 4 points apart merge, 5 apart stay separate.
    struct Case {
        double gap;
        std::size_t count;
    };
    // The first box ends at 414: a gap of 31 starts the next at 417 and merges, 33 starts it at
    // 419 and does not.
    for (const Case c : {Case{20, 1}, Case{31, 1}, Case{33, 2}})
        EXPECT_EQ(clusters(at({400, 400 + c.gap}), 1000, 28, Alignment::center).size(), c.count) << c.gap;
}

// In the last case 140 and 170 merge first; their 80-point box around 155 starts at 115, one point
// from the first label's end at 114.
TEST(TimelineMarkerLayout, BoxesStayOnTheLine)
{
    const auto leading = clusters(at({0, 1000}), 1000, 48, Alignment::leading);
    ASSERT_EQ(leading.size(), 2u);
    EXPECT_EQ(leading[0].center, 24);  // from 0 to 48
    EXPECT_EQ(leading[1].center, 976); // pulled back to end at 1000
    // A group on a line narrower than 80 points is as wide as the line.
    const auto narrow = clusters(at({10, 12}), 50, 28, Alignment::center);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].width, 50);
    EXPECT_EQ(narrow[0].center, 25);
    // A grown group swallows the one before it.
    EXPECT_EQ(clusters(at({100, 140, 170}), 1000, 28, Alignment::center).size(), 1u);
}

TEST(TimelineMarkerLayout, IsolatedMarkersStandAlone)
{
    const auto markers = at({100, 110, 120});
    const auto result = clusters(markers, 1000, 28, Alignment::center, {markers[1].id});
    ASSERT_EQ(result.size(), 2u);
    // The group closes over the isolated marker, which keeps its own box inside the group's span.
    EXPECT_EQ(result[0].ids, (std::vector{markers[0].id, markers[2].id}));
    EXPECT_EQ(result[1], (Cluster{{markers[1].id}, 110, 110, 110, 28}));
}

TEST(TimelineMarkerLayout, OrderAndBadInput)
{
    auto markers = at({300, 100, 100, std::numeric_limits<double>::quiet_NaN(), 700});
    auto result = clusters(markers, 1000, 28, Alignment::center);
    std::reverse(markers.begin(), markers.end());
    // Reversing the input swaps the two markers at 100, so equal results show that input order
    // does not matter.
    EXPECT_EQ(clusters(markers, 1000, 28, Alignment::center), result);
    // The pair at 100, then 300 and 700; the NaN position gets no box.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_LT(result[0].ids[0].toString(), result[0].ids[1].toString()); // equal x: by the id's text
    EXPECT_TRUE(clusters(markers, 0, 28, Alignment::center).empty());
    EXPECT_TRUE(clusters(markers, std::numeric_limits<double>::infinity(), 28, Alignment::center).empty());
}
