/*
 * Checks TimelineEventIndex in two ways. An index that is rebuilt over older extents must answer
 * like one built fresh from the new extents, so order, spans and positions kept from before cannot
 * leak into later answers. The static differences function must report the old and new extents of
 * the events that changed between two lists, and those alone. Both tests run a table of named
 * cases against one fixed starting list, so a failure names the kind of change that broke.
 */
#include "Timeline/TimelineEventIndex.h"

#include "Click/CountIn.h"
#include "Timeline/TimelineMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Two parallel lists: the event at index i runs from starts[i] to ends[i], so both need the same
// length.
struct Extents {
    std::vector<double> starts;
    std::vector<double> ends;
};

// Everything a paint reads from an index: the order, the events each span finds and where they stand.
void expectSameAnswers(const TimelineEventIndex& index, const TimelineEventIndex& fresh)
{
    // 100 s laid out on 1,000 points below, so one second takes 10 points.
    const TimelineMapping mapping(CountInPlan::none(), std::nullopt, 100, false, nullptr);
    // Fatal, because the loops below use places taken from the fresh index on both. It ends only
    // this helper; the calling test goes on.
    ASSERT_EQ(index.size(), fresh.size());
    for (std::size_t place = 0; place < fresh.size(); ++place)
        ASSERT_EQ(index.event(place), fresh.event(place)) << place;
    // The stretches cover the whole timeline, the inside of an event that began earlier (10 to 12
    // seen from 11), two events sharing a start, an empty stretch on the zero-length event at 60,
    // and one reaching before 0.
    for (const auto& [from, to] : {std::pair{0.0, 100.0}, std::pair{11.0, 12.0}, std::pair{25.0, 31.0},
                                   std::pair{60.0, 60.0}, std::pair{-5.0, 1.0}}) {
        EXPECT_EQ(index.span(from, to), fresh.span(from, to)) << from << " " << to;
        // A span is a half-open run of places, last excluded, so an empty one skips the loop.
        const auto [first, last] = fresh.span(from, to);
        for (std::size_t place = first; place < last; ++place)
            EXPECT_EQ(index.meets(place, from), fresh.meets(place, from));
    }
    const auto& at = index.positions(mapping, 1000, 100);
    const auto& expected = fresh.positions(mapping, 1000, 100);
    // An undefined time stands nowhere alike in both.
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        // The four-iterator form also compares lengths, so a list that is merely a prefix of the
        // other fails.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
    };
    EXPECT_TRUE(same(at.startX, expected.startX));
    EXPECT_TRUE(same(at.endX, expected.endX));
    EXPECT_TRUE(same(at.reachX, expected.reachX));
    EXPECT_EQ(at.nextColumn, expected.nextColumn);
    // Wrapped as one-element lists so that an undefined width passes through the same NaN-aware
    // comparison.
    EXPECT_TRUE(same({at.widest}, {expected.widest}));
}

} // namespace

TEST(TimelineEventIndex, ARebuildAnswersAsAFreshIndexOfTheNewExtents)
{
    // NaN differs from itself, so a plain comparison of old and new extents would report a change
    // each time.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Out of order on purpose: by start the events run 2, 0, then 1 and 4 tied at 28, then 3,
    // which has no length.
    const Extents before{{10, 28, 5, 60, 28}, {12, 30, 9, 60, 33}};
    struct Case {
        const char* name;
        Extents after;
    };
    const Case cases[] = {
        {"unchanged", before},
        {"a start moved", {{10, 28, 26, 60, 28}, {12, 30, 9, 60, 33}}},
        {"an end moved", {{10, 28, 5, 60, 28}, {12, 30, 9, 60, 40}}},
        {"two events exchanged", {{28, 10, 5, 60, 28}, {30, 12, 9, 60, 33}}},
        {"equal starts exchanged", {{10, 28, 5, 60, 28}, {12, 33, 9, 60, 30}}},
        {"one added", {{10, 28, 5, 60, 28, 1}, {12, 30, 9, 60, 33, 2}}},
        {"one removed", {{10, 28, 5, 60}, {12, 30, 9, 60}}},
        {"none", {{}, {}}},
        {"an undefined start", {{10, nan, 5, 60, 28}, {12, 30, 9, 60, 33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineMapping mapping(CountInPlan::none(), std::nullopt, 100, false, nullptr);
        TimelineEventIndex index;
        // Gives the index an earlier state to carry over; without it the next rebuild would start
        // from nothing, just as the fresh one does.
        index.rebuild(before.starts, before.ends);
        (void)index.positions(mapping, 1000, 100); // kept only while the extents stay the same
        index.rebuild(c.after.starts, c.after.ends);
        TimelineEventIndex fresh;
        fresh.rebuild(c.after.starts, c.after.ends);
        expectSameAnswers(index, fresh);
        // The same extents again, an undefined one among them, keep answering the same.
        index.rebuild(c.after.starts, c.after.ends);
        expectSameAnswers(index, fresh);
    }
}

namespace {

// A minimal event for differences: an extent plus one property that alters only its look. The
// defaulted comparison covers every field, so a selection change alone makes two events differ.
// The field order matters, as the cases fill it by position and leave selected out when it is
// false.
struct Drawn {
    int id = 0;
    double start = 0;
    double end = 0;
    bool selected = false;
    bool operator==(const Drawn&) const = default;
};

} // namespace

// What a change touches is every old and new extent of the events that differ, and nothing of the
// events left alike, wherever the lists line up.
TEST(TimelineEventIndex, DifferencesAreTheExtentsOfWhatCameWentMovedOrChangedLook)
{
    using Extents = std::vector<std::pair<double, double>>;
    // The third event has no length, so its extent is the point 10 to 10 and must still be
    // reported.
    const std::vector<Drawn> before{{1, 0, 2}, {2, 5, 7}, {3, 10, 10}, {4, 20, 22}};
    struct Case {
        const char* name;
        std::vector<Drawn> after;
        Extents touched;
    };
    const Case cases[] = {
        {"unchanged", before, {}},
        {"selected", {{1, 0, 2}, {2, 5, 7, true}, {3, 10, 10}, {4, 20, 22}}, {{5, 7}, {5, 7}}},
        {"first and last selected", {{1, 0, 2, true}, {2, 5, 7}, {3, 10, 10}, {4, 20, 22, true}},
         {{0, 2}, {0, 2}, {20, 22}, {20, 22}}},
        {"moved", {{1, 0, 2}, {2, 5, 7}, {3, 12, 12}, {4, 20, 22}}, {{10, 10}, {12, 12}}},
        {"appended", {{1, 0, 2}, {2, 5, 7}, {3, 10, 10}, {4, 20, 22}, {5, 30, 31}}, {{30, 31}}},
        {"inserted", {{1, 0, 2}, {5, 3, 4}, {2, 5, 7}, {3, 10, 10}, {4, 20, 22}}, {{3, 4}}},
        {"removed", {{1, 0, 2}, {3, 10, 10}, {4, 20, 22}}, {{5, 7}}},
        {"all removed", {}, {{0, 2}, {5, 7}, {10, 10}, {20, 22}}},
        // Another event in the same place, and two swapped in the list (drawn in the other order).
        {"replaced", {{1, 0, 2}, {6, 5, 7}, {3, 10, 10}, {4, 20, 22}}, {{5, 7}, {5, 7}}},
        {"swapped", {{1, 0, 2}, {3, 10, 10}, {2, 5, 7}, {4, 20, 22}}, {{5, 7}, {10, 10}, {10, 10}, {5, 7}}},
    };
    for (const Case& c : cases) {
        Extents touched;
        TimelineEventIndex::differences(before, c.after, [&](double start, double end) { touched.emplace_back(start, end); });
        // Order and repeats count: an event that only changes its look gives its extent twice,
        // once as old and once as new. The swapped case gives old then new at each place: 5 to 7,
        // 10 to 10, then 10 to 10, 5 to 7.
        EXPECT_EQ(touched, c.touched) << c.name;
    }
    Extents fromNothing;
    TimelineEventIndex::differences(std::vector<Drawn>{}, before, [&](double start, double end) { fromNothing.emplace_back(start, end); });
    // From an empty list each of the four events is new and has no old extent, so there is one
    // call per event.
    EXPECT_EQ(fromNothing.size(), before.size());
}
