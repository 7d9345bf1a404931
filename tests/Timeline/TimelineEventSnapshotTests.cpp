/*
 * Checks how a snapshot of streamers, punches and flutters answers moved(), which takes the ids to
 * move, a delta in seconds and a lower and upper bound. The named events shift by one shared
 * delta, cut down so that the earliest start and the latest event time stay within the bounds. The
 * result is a new snapshot, and comparing it whole with the source shows that nothing else
 * changed.
 */
#include "Timeline/TimelineEventSnapshot.h"

#include "Support/CueFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using velmora::test::flutterAt;
using velmora::test::punchAt;
using velmora::test::streamerAt;

// The streamer runs from 6 to 10. A delta of -8 is cut to -6 because its start reaches 0, giving
// 4; a delta of 55 is cut to 50 because its end reaches 60.
TEST(TimelineEventSnapshot, OneStreamerStopsAtEitherBound)
{
    const TimelineEventSnapshot snapshot({streamerAt(10, 4)}, {}, {});
    const std::set<Uuid> ids{snapshot.streamers[0].id};
    struct Case {
        double delta, punchTime;
    };
    for (const Case c : {Case{-8, 4}, Case{55, 60}, Case{5, 15}, Case{0, 10}}) {
        SCOPED_TRACE(c.delta);
        const auto moved = snapshot.moved(ids, {}, {}, c.delta, 0, 60);
        EXPECT_EQ(moved.streamers[0].punchTime, c.punchTime);
        EXPECT_EQ(moved.streamers[0].duration, 4);
    }
    EXPECT_EQ(snapshot.moved(ids, {}, {}, 0, 0, 60), snapshot);
}

TEST(TimelineEventSnapshot, NothingMovesWithoutNamedEventsOrAFiniteDelta)
{
    const TimelineEventSnapshot snapshot({streamerAt(10, 4)}, {punchAt(3)}, {flutterAt(5, 100, 1)});
    EXPECT_EQ(snapshot.moved({}, {}, {}, 3, 0, 60), snapshot);
    // Random ids match no event here, so they are ignored instead of failing.
    EXPECT_EQ(snapshot.moved({Uuid::random()}, {Uuid::random()}, {}, 3, 0, 60), snapshot);
    const std::set<Uuid> punches{snapshot.punches[0].id};
    // An infinite delta is dropped altogether, not clamped: the punch stays at 3 and does not jump
    // to 60.
    for (double delta : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(snapshot.moved({}, punches, {}, delta, 0, 60), snapshot);
}

TEST(TimelineEventSnapshot, AGroupIsClampedAsOneBlock)
{
    // A streamer from 6 to 10, a punch at 20, a flutter at 40 whose later flashes run far past 60.
    const TimelineEventSnapshot snapshot({streamerAt(10, 4), streamerAt(30, 1)}, {punchAt(20)}, {flutterAt(40, 100, 1)});
    const std::set<Uuid> s{snapshot.streamers[0].id}, p{snapshot.punches[0].id}, f{snapshot.flutters[0].id};
    // The streamer starts at 6, so -10 becomes -6 for all three, which keeps their spacing.
    auto moved = snapshot.moved(s, p, f, -10, 0, 60);
    EXPECT_EQ(moved.streamers[0].punchTime, 4); // the streamer's start stops at 0
    EXPECT_EQ(moved.punches[0].punchTime, 14);
    EXPECT_EQ(moved.flutters[0].flutterTime, 34);
    EXPECT_EQ(moved.streamers[1], snapshot.streamers[1]); // not named, not moved

    // Taken from the original snapshot again, not from the moved one. The flutter at 40 has 20 s
    // of room, so 30 becomes 20 for the whole group.
    moved = snapshot.moved(s, p, f, 30, 0, 60);
    EXPECT_EQ(moved.flutters[0].flutterTime, 60); // only the first flash counts
    EXPECT_EQ(moved.streamers[0].punchTime, 30);
}

TEST(TimelineEventSnapshot, AGroupPastABoundIsNeverPulledBack)
{
    const TimelineEventSnapshot snapshot({streamerAt(2, 4)}, {punchAt(30)}, {});
    const std::set<Uuid> s{snapshot.streamers[0].id}, p{snapshot.punches[0].id};
    EXPECT_EQ(snapshot.moved(s, p, {}, -5, 0, 60), snapshot); // starts at -2 already
    // The start at -2 does not hinder a move to the right: the punch has 30 s of room up to 60, so
    // 50 becomes 30.
    EXPECT_EQ(snapshot.moved(s, p, {}, 50, 0, 60).punches[0].punchTime, 60);
    EXPECT_EQ(snapshot.moved(s, p, {}, 5, 0, 60).punches[0].punchTime, 35);
    // Past both bounds: no movement either way.
    for (double delta : {-5.0, 5.0})
        EXPECT_EQ(snapshot.moved(s, p, {}, delta, 0, 20), snapshot);
}
