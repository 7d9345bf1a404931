/*
 * Checks the pure timing rules over rows of cues: their order, which one is current or presented
 * at a moment, when each enters, which overlap, and which lane each is drawn in. A small fixture
 * supplies hand-worked times for the first tests. Overlap groups are then checked against the
 * pairwise overlaps, using two helpers that expand groups into pairs and measure the time those
 * pairs cover, on fixed layouts and on seeded random ones. The last tests cover unreadable starts,
 * lanes of disabled cues and the text of a LiveFailure.
 */
#include "Show/LiveFailure.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimelineMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>

namespace {

// Only the last byte varies, so the identifiers sort by that number, which lets tests decide ties
// between equal starts.
Uuid idWithLastByte(std::uint8_t last)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = last;
    return Uuid(bytes);
}

// The arguments end with postRoll and then enabled, while the struct has enabled before postRoll.
// Both convert silently between bool and double in a call, so mixing them up would compile.
ShowCueTiming row(std::uint8_t id, const char* name, double start, double duration, double leadIn = 0,
                  double postRoll = 0, bool enabled = true)
{
    return {idWithLastByte(id), name, start, duration, leadIn, enabled, postRoll};
}

std::string names(const std::vector<ShowCueTiming>& rows)
{
    std::string text;
    for (const auto& r : rows)
        text += r.name;
    return text;
}

class ShowScheduleExample : public testing::Test {
protected:
    // Deliberately out of time order, with E's identifier sorting before the others.
    ShowCueTiming a = row(10, "A", 10, 20, 2, 3);
    ShowCueTiming b = row(20, "B", 25, 10, 4);
    ShowCueTiming d = row(40, "D", 40, 5, 1);
    ShowCueTiming e = row(1, "E", 30, 0);
    // Members are initialised in the order they are declared, so this list must stay below the
    // cues it copies.
    std::vector<ShowCueTiming> rows{d, e, b, a};
};

// E has no length but is still listed. X starts at 0 and would come first if disabled cues were
// kept.
TEST_F(ShowScheduleExample, OrdersByStartAndLeavesDisabledCuesOut)
{
    EXPECT_EQ(names(ShowSchedule::ordered(rows)), "ABED");
    auto withDisabled = rows;
    withDisabled.push_back(row(50, "X", 0, 5, 0, 0, false));
    EXPECT_EQ(names(ShowSchedule::ordered(withDisabled)), "ABED");
}

TEST_F(ShowScheduleExample, CurrentPrefersThePlayingCueThenTheEarliestLeadIn)
{
    const auto ordered = ShowSchedule::ordered(rows);
    struct Case { double at; const char* name; };
    // A plays from 10 to 30 with a lead-in of 2, so it is current from exactly 8 but not at 7.9.
    // At 25 both A and B are playing and the later start, B, wins. Ends are exclusive: at 35 B is
    // over, and at 45 so is D.
    for (auto c : {Case{7.9, ""}, Case{8, "A"}, Case{25, "B"}, Case{35, ""}, Case{39, "D"}, Case{45, ""}}) {
        const auto cue = ShowSchedule::current(c.at, ordered);
        EXPECT_EQ(cue ? cue->name : "", c.name) << c.at;
    }
}

TEST_F(ShowScheduleExample, PresentationHoldsACueThroughItsPostRoll)
{
    // A ends at 30 and its post-roll of 3 holds it until 33, where the end is again exclusive. An
    // infinite post-roll holds nothing, so a broken value cannot keep a cue on screen for good.
    EXPECT_EQ(ShowSchedule::presentation(31, {a})->name, "A");
    EXPECT_FALSE(ShowSchedule::presentation(33, {a}));
    auto broken = a;
    broken.postRoll = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(ShowSchedule::presentation(31, {broken}));
}

TEST_F(ShowScheduleExample, EntrancesListEachCueOnceAtItsFirstCurrentMoment)
{
    const auto entrances = ShowSchedule::entrances(rows);
    // E never enters, because a cue without length has no moment at which it is current.
    ASSERT_EQ(entrances.size(), 3u);
    EXPECT_EQ(entrances[0], (ShowCueEntrance{a, 8}));
    EXPECT_EQ(entrances[1], (ShowCueEntrance{b, 25})); // A still plays when B's lead-in starts
    EXPECT_EQ(entrances[2], (ShowCueEntrance{d, 39}));
}

TEST_F(ShowScheduleExample, OverlapsAndLanes)
{
    const auto overlaps = ShowSchedule::overlaps(rows);
    ASSERT_EQ(overlaps.size(), 1u);
    EXPECT_EQ(overlaps[0], (ShowCueOverlap{a, b}));
    EXPECT_EQ(overlaps[0].id(), a.id.toString() + b.id.toString());

    const auto lanes = ShowTimelineMath::lanes(rows);
    EXPECT_EQ(lanes.size(), 3u);
    // A lane is taken from the lead-in on. B's begins at 21 while A runs to 30, so B moves to lane
    // 1; D's begins at 39, when lane 0 is free again. E gets no entry at all.
    EXPECT_EQ(lanes.at(a.id), 0);
    EXPECT_EQ(lanes.at(b.id), 1);
    EXPECT_EQ(lanes.at(d.id), 0);
    EXPECT_FALSE(lanes.contains(e.id));
}

TEST(ShowSchedule, EqualStartsOrderByIdentifierAndTouchingCuesDoNotOverlap)
{
    const auto f = row(0xA0, "F", 30, 5);
    const auto g = row(0xB0, "G", 30, 5);
    const auto overlaps = ShowSchedule::overlaps({g, f});
    ASSERT_EQ(overlaps.size(), 1u);
    EXPECT_EQ(overlaps[0].earlier.name, "F");

    const auto first = row(1, "P", 0, 10);
    // An overlap must exceed 1e-7 seconds. Q starting 0.00000005 before P's end still counts as
    // touching, while 0.0000002 before it is an overlap, so rounding in the times creates no false
    // overlaps.
    EXPECT_TRUE(ShowSchedule::overlaps({first, row(2, "Q", 9.99999995, 1)}).empty());
    EXPECT_EQ(ShowSchedule::overlaps({first, row(2, "Q", 9.9999998, 1)}).size(), 1u);
}

// The pairs a group stands for: each cue with every earlier cue of its run still running when it starts.
std::vector<ShowCueOverlap> pairsOf(const std::vector<ShowCueOverlapGroup>& groups)
{
    std::vector<ShowCueOverlap> pairs;
    // Goes by later cue first and then by earlier cue, since the result is compared element by
    // element with ShowSchedule::overlaps. The same 1e-7 tolerance applies. In a chain such as A
    // 0–10, B 5–15, C 12–20, A and C share a group but give no pair.
    for (const auto& group : groups)
        for (std::size_t later = 1; later < group.cues.size(); ++later)
            for (std::size_t earlier = 0; earlier < later; ++earlier)
                if (!(group.cues[earlier].start + group.cues[earlier].duration <= group.cues[later].start + 1e-7))
                    pairs.push_back({group.cues[earlier], group.cues[later]});
    return pairs;
}

// How long two or more cues run at once, from the pairs: the merged spans of their overlaps.
double pairsOverlapLength(const std::vector<ShowCueOverlap>& pairs)
{
    std::vector<std::pair<double, double>> spans;
    for (const auto& [earlier, later] : pairs)
        spans.emplace_back(later.start, std::min(earlier.start + earlier.duration, later.start + later.duration));
    std::sort(spans.begin(), spans.end());
    double length = 0;
    double coveredTo = -std::numeric_limits<double>::infinity();
    // With the spans sorted, only the part beyond coveredTo is added, so shared time counts once.
    // For 10–20, 15–20 and 15–30 this adds 10, 0 and 10, giving 20. Starting coveredTo at minus
    // infinity lets the first span count in full.
    for (const auto& [from, to] : spans) {
        length += std::max(0.0, to - std::max(from, coveredTo));
        coveredTo = std::max(coveredTo, to);
    }
    return length;
}

TEST(ShowSchedule, OverlapGroupsStandForExactlyThePairwiseOverlaps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Layout {
        const char* name;
        std::vector<ShowCueTiming> rows;
        std::vector<std::string> groups; // the names of each group's cues, in time order
        std::vector<double> lengths;
    };
    // Groups join cues through a chain, but the length counts just the time when two or more run.
    // In the chain layout that is 5–10 and 12–15, hence 8; under the long cue it is 10–20 and
    // 30–40, hence 20.
    std::vector<Layout> layouts = {
        {"no cues", {}, {}, {}},
        {"cues one after another, touching", {row(1, "A", 0, 10), row(2, "B", 10, 5), row(3, "C", 15.00000005, 1)}, {}, {}},
        {"the sheet's example: A with B, A with C, B with C",
         {row(3, "C", 15, 25), row(1, "A", 0, 30), row(2, "B", 10, 10)}, {"ABC"}, {20}},
        {"a chain: A with B and B with C, A not with C", {row(1, "A", 0, 10), row(2, "B", 5, 10), row(3, "C", 12, 8)}, {"ABC"}, {8}},
        {"a long cue under two short ones that do not meet",
         {row(1, "A", 0, 100), row(2, "B", 10, 10), row(3, "C", 30, 10)}, {"ABC"}, {20}},
        {"two runs apart", {row(1, "A", 0, 10), row(2, "B", 5, 10), row(3, "C", 20, 10), row(4, "D", 29, 10)}, {"AB", "CD"}, {5, 1}},
        {"a cue of no length, a disabled cue and one of no readable length take no part",
         {row(1, "A", 0, 10), row(2, "Z", 5, 0), row(3, "X", 9, 20, 0, 0, false), row(4, "N", 9, nan), row(5, "B", 12, 5)}, {}, {}},
        {"equal starts order by identifier", {row(0xB0, "G", 30, 5), row(0xA0, "F", 30, 5)}, {"FG"}, {5}},
        {"a run ends exactly where the next cue starts", {row(1, "A", 0, 10), row(2, "B", 2, 8), row(3, "C", 10, 4)}, {"AB"}, {8}},
    };
    // Fifty cues at the reel's start, each a second longer than the one before.
    Layout reel{"fifty cues at the reel's start", {}, {""}, {49}};
    // The cues last 1 to 50 seconds from a common start. Two are still running until the second
    // longest ends, at 49, which is the expected length.
    for (int i = 0; i < 50; ++i) {
        reel.rows.push_back(row(static_cast<std::uint8_t>(i + 1), "x", 0, 1 + i));
        reel.groups[0] += "x";
    }
    layouts.push_back(reel);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const auto groups = ShowSchedule::overlapGroups(layout.rows);
        ASSERT_EQ(groups.size(), layout.groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(names(groups[g].cues), layout.groups[g]);
            EXPECT_DOUBLE_EQ(groups[g].overlapLength, layout.lengths[g]);
        }
        EXPECT_EQ(pairsOf(groups), ShowSchedule::overlaps(layout.rows));
    }

    // Shuffled layouts of every kind: the groups stand for the pairs, and each group's length is
    // what its pairs' overlaps cover.
    std::mt19937 random(72);
    // The fixed seed lets a failing round be repeated, and the trace above each round's checks
    // names it.
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<ShowCueTiming> rows;
        const int count = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            // Whole and quarter seconds are exact in binary and often coincide, so equal starts
            // and exact touches turn up frequently without rounding noise.
            const double start = static_cast<double>(random() % 40) / (random() % 2 ? 1 : 4);
            // Runs from 0 to 11, in halves at times, and about one in eight loses 3. This brings
            // in zero and negative lengths, which must take no part in an overlap.
            const double duration = static_cast<double>(random() % 12) / (random() % 2 ? 1 : 2) - (random() % 8 == 0 ? 3 : 0);
            rows.push_back(row(static_cast<std::uint8_t>(i), "r", start, duration, 0, 0, random() % 10 != 0));
        }
        const auto groups = ShowSchedule::overlapGroups(rows);
        EXPECT_EQ(pairsOf(groups), ShowSchedule::overlaps(rows));
        for (const auto& group : groups) {
            EXPECT_GE(group.cues.size(), 2u);
            EXPECT_NEAR(group.overlapLength, pairsOverlapLength(pairsOf({group})), 1e-9);
            for (const auto& cue : group.cues)
                EXPECT_TRUE(ShowSchedule::overlapsAnother(groups, cue.id));
        }
        // Also asks about cues outside every group, so a lookup that answered true too freely
        // would fail here.
        for (const auto& cue : rows) {
            const auto pairs = ShowSchedule::overlaps(rows);
            const bool inPair = std::any_of(pairs.begin(), pairs.end(), [&cue](const ShowCueOverlap& pair) {
                return pair.earlier.id == cue.id || pair.later.id == cue.id;
            });
            EXPECT_EQ(ShowSchedule::overlapsAnother(groups, cue.id), inPair);
        }
    }
}

TEST(ShowSchedule, UnreadableStartsNeitherCrashNorBecomeCurrent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<ShowCueTiming> rows;
    // Every third row, 0, 3, 6 up to 39, has a readable start, which makes 14; the other 26 are
    // NaN. NaN compares false with everything, so sorting on the raw starts would break the
    // consistent ordering std::sort relies on. The readable rows must come first and be the only
    // ones with entrances and lanes.
    for (std::uint8_t i = 0; i < 40; ++i)
        rows.push_back(row(i, i % 3 ? "n" : "x", i % 3 ? nan : i, 2));
    const auto ordered = ShowSchedule::ordered(rows);
    EXPECT_EQ(ordered.front().name, "x");
    EXPECT_EQ(ordered.back().name, "n");
    EXPECT_EQ(ShowSchedule::entrances(rows).size(), 14u);
    EXPECT_EQ(ShowTimelineMath::lanes(rows).size(), 14u);
}

TEST(ShowTimelineMath, DisabledCuesIgnoreTheirLeadIn)
{
    const auto earlier = row(1, "A", 0, 10);
    // If the lead-in of 4 counted, this cue would take its lane from 6, inside A, and be pushed to
    // lane 1. Being disabled, it begins at 10, just as A ends.
    const auto disabled = row(2, "B", 10, 5, 4, 0, false);
    const auto enabled = row(3, "C", 20, 5, 15);
    const auto lanes = ShowTimelineMath::lanes({earlier, disabled, enabled});
    EXPECT_EQ(lanes.at(disabled.id), 0);
    EXPECT_EQ(lanes.at(enabled.id), 1); // its lane starts at 5, inside A
}

TEST(LiveFailure, DescriptionIsTheMessageAlone)
{
    try {
        throw LiveFailure("Relink the artwork.");
    } catch (const std::exception& error) {
        // Caught as std::exception, so the message must reach handlers that do not know the type.
        // The reference cast on the next line would throw std::bad_cast if the object were
        // something else.
        EXPECT_STREQ(error.what(), "Relink the artwork.");
        EXPECT_EQ(dynamic_cast<const LiveFailure&>(error).localizedDescription(), "Relink the artwork.");
    }
}

} // namespace
