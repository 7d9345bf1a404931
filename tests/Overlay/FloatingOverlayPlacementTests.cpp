// The floating overlay's placements: fitting a frame to a display, and what is stored between launches.

#include "Overlay/FloatingOverlayPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::test {
namespace {

// Exercises the rules for placing the floating overlay, working on plain rectangles and JSON text
// with no window involved. A requested frame is fitted to a display first, and a fitted frame is
// kept as a placement measured from that display's top-left corner. Placements are recorded per
// display, encoded to text, and read back from either the current or the older stored value. The
// two constants here supply the non-finite input of the fitting cases.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FloatingOverlayPlacement, FittingKeepsTheFrameOnItsDisplayAt16By9WithinTheWidthLimits)
{
    struct Case {
        const char* what;
        FloatingOverlayRect requested;
        FloatingOverlayRect display;
        FloatingOverlayRect expected;
    };
    const FloatingOverlayRect hd{0, 0, 1920, 1080};
    // Width decides the size and height follows at 9/16, so the requested heights of 1 have no
    // effect: on the portrait display 5000 is cut to 1080, giving 1080 x 9 / 16 = 607.5. The tiny
    // display's height of 100 allows only 177.8 of width, which overrides the minimum of 240.
    // Position is clamped after sizing: 1800 + 480 passes 1920, so x becomes 1440. Since y grows
    // downwards, bottom-left means y = 1080 - 270 = 810.
    const Case cases[] = {
        {"too narrow grows to 240", {100, 100, 100, 56}, hd, {100, 100, 240, 135}},
        {"too wide on 16:10", {0, 0, 5000, 1}, {0, 0, 1920, 1200}, {0, 0, 1920, 1080}},
        {"too wide on portrait", {0, 0, 5000, 1}, {0, 0, 1080, 1920}, {0, 0, 1080, 607.5}},
        {"tiny display keeps its own limit", {0, 0, 100, 1}, {0, 0, 200, 100}, {0, 0, 100 * 16.0 / 9.0, 100}},
        {"off the right and top edges", {1800, -50, 480, 270}, hd, {1440, 0, 480, 270}},
        {"left of and below the display", {-300, 1000, 480, 270}, hd, {0, 810, 480, 270}},
        {"on a second display to the right", {1900, 10, 960, 540}, {1920, 0, 2560, 1440}, {1920, 10, 960, 540}},
        {"infinite width takes 960", {10, 10, inf, 1}, hd, {10, 10, 960, 540}},
        {"non-finite origin starts bottom-left", {nan, inf, 480, 270}, hd, {0, 810, 480, 270}},
    };
    for (const Case& c : cases) {
        const auto fitted = FloatingOverlayPlacement::fitted(c.requested, c.display);
        EXPECT_DOUBLE_EQ(fitted.x, c.expected.x) << c.what;
        EXPECT_DOUBLE_EQ(fitted.y, c.expected.y) << c.what;
        EXPECT_DOUBLE_EQ(fitted.width, c.expected.width) << c.what;
        EXPECT_DOUBLE_EQ(fitted.height, c.expected.height) << c.what;
    }
}

TEST(FloatingOverlayPlacement, FrameAndPlacementConvertBothWaysFromTheDisplaysTopLeft)
{
    // A display whose origin is not zero shows that the offsets are relative: 1920 + 80 = 2000 and
    // -200 + 40 = -160. The placement holds no height; 540 comes from 960 x 9 / 16.
    const FloatingOverlayRect display{1920, -200, 2560, 1440};
    const FloatingOverlayPlacement placement{"A", 80, 40, 960};
    const auto frame = placement.frame(display);
    EXPECT_EQ(frame, (FloatingOverlayRect{2000, -160, 960, 540}));
    EXPECT_EQ(FloatingOverlayPlacement::of(frame, "A", display), placement);
}

std::string text(const Json& json) { return StoredFormat::dump(json); }

TEST(FloatingOverlayPlacements, LoadingPrefersTheCurrentKeyAndTakesOverTheOlderOne)
{
    const FloatingOverlayPlacement onA{"A", 10, 20, 480};
    const FloatingOverlayPlacement onB{"B", 30, 40, 640};
    FloatingOverlayPlacements both;
    both.record(onA);
    // Recording also selects the display, so B, recorded last, is the one that loading must pick
    // below.
    both.record(onB);
    const FloatingOverlayPlacement legacy{"L", 1, 2, 300};

    // The current key wins over the older one and selects its display's placement.
    auto loaded = FloatingOverlayPlacements::load(both.encoded(), text(legacy.toJSON()));
    EXPECT_EQ(loaded.remembered, both);
    EXPECT_EQ(loaded.placement, onB);

    // A selected display without an entry keeps the default placement.
    FloatingOverlayPlacements dangling = both;
    dangling.selectedDisplayID = "gone";
    loaded = FloatingOverlayPlacements::load(dangling.encoded(), std::nullopt);
    // The unmatched selection is returned as stored, so the entries for A and B survive the round
    // trip.
    EXPECT_EQ(loaded.remembered, dangling);
    EXPECT_EQ(loaded.placement, FloatingOverlayPlacement{});

    // Corrupt or incomplete data under the current key falls back to the older placement.
    for (const std::string& corrupt : {std::string("{not json"), std::string(R"({"selectedDisplayID":"A"})"),
                                      std::string(R"({"selectedDisplayID":"A","displays":{"A":{"displayID":"A","x":1,"y":2}}})"),
                                      std::string(R"({"selectedDisplayID":3,"displays":{}})")}) {
        // The four texts are broken JSON, a missing display map, an entry without its width, and a
        // selection that is a number. One bad part rejects the whole value; nothing is salvaged
        // from the rest.
        loaded = FloatingOverlayPlacements::load(corrupt, text(legacy.toJSON()));
        EXPECT_EQ(loaded.placement, legacy) << corrupt;
        // The older single placement becomes a set of one entry, selected under its own display.
        EXPECT_EQ(loaded.remembered.selectedDisplayID, "L") << corrupt;
        ASSERT_EQ(loaded.remembered.displays.size(), 1u) << corrupt;
        EXPECT_EQ(loaded.remembered.displays.at("L"), legacy) << corrupt;
    }

    // An older placement with no display gives its numbers but remembers nothing.
    loaded = FloatingOverlayPlacements::load(std::nullopt, text(FloatingOverlayPlacement{"", 5, 6, 700}.toJSON()));
    EXPECT_EQ(loaded.placement, (FloatingOverlayPlacement{"", 5, 6, 700}));
    EXPECT_EQ(loaded.remembered, FloatingOverlayPlacements{});

    // Nothing usable anywhere: the defaults.
    loaded = FloatingOverlayPlacements::load(std::string("[]"), std::string(R"({"x":1})"));
    EXPECT_EQ(loaded.placement, (FloatingOverlayPlacement{"", 80, 80, 960}));
    EXPECT_EQ(loaded.remembered, FloatingOverlayPlacements{});
}

TEST(FloatingOverlayPlacements, EachDisplayGetsItsOwnLastPlacementOrTheDefault)
{
    FloatingOverlayPlacements remembered;
    remembered.record({"A", 10, 20, 480});
    remembered.record({"", 1, 1, 300}); // no display: nothing changes
    EXPECT_EQ(remembered.selectedDisplayID, "A");
    EXPECT_EQ(remembered.displays.size(), 1u);

    const FloatingOverlayPlacement current{"A", 50, 60, 500};
    // The current placement already belongs to A, so it wins over the recorded 10, 20, 480.
    EXPECT_EQ(remembered.placementFor("A", current), current);
    // B has no entry and gets the default numbers under its own id, not those of A.
    EXPECT_EQ(remembered.placementFor("B", current), (FloatingOverlayPlacement{"B", 80, 80, 960}));
    // Here the current placement belongs to B, so the one recorded for A is used.
    EXPECT_EQ(remembered.placementFor("A", FloatingOverlayPlacement{"B", 0, 0, 300}),
              (FloatingOverlayPlacement{"A", 10, 20, 480}));
}

} // namespace
} // namespace velmora::test
