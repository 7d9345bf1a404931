#include "Show/LiveFailure.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimelineMath.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

Uuid idWithLastByte(std::uint8_t last)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = last;
    return Uuid(bytes);
}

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
    std::vector<ShowCueTiming> rows{d, e, b, a};
};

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
    for (auto c : {Case{7.9, ""}, Case{8, "A"}, Case{25, "B"}, Case{35, ""}, Case{39, "D"}, Case{45, ""}}) {
        const auto cue = ShowSchedule::current(c.at, ordered);
        EXPECT_EQ(cue ? cue->name : "", c.name) << c.at;
    }
}

TEST_F(ShowScheduleExample, PresentationHoldsACueThroughItsPostRoll)
{
    EXPECT_EQ(ShowSchedule::presentation(31, {a})->name, "A");
    EXPECT_FALSE(ShowSchedule::presentation(33, {a}));
    auto broken = a;
    broken.postRoll = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(ShowSchedule::presentation(31, {broken}));
}

TEST_F(ShowScheduleExample, EntrancesListEachCueOnceAtItsFirstCurrentMoment)
{
    const auto entrances = ShowSchedule::entrances(rows);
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
    EXPECT_TRUE(ShowSchedule::overlaps({first, row(2, "Q", 9.99999995, 1)}).empty());
    EXPECT_EQ(ShowSchedule::overlaps({first, row(2, "Q", 9.9999998, 1)}).size(), 1u);
}

TEST(ShowSchedule, UnreadableStartsNeitherCrashNorBecomeCurrent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<ShowCueTiming> rows;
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
        EXPECT_STREQ(error.what(), "Relink the artwork.");
        EXPECT_EQ(dynamic_cast<const LiveFailure&>(error).localizedDescription(), "Relink the artwork.");
    }
}

} // namespace
