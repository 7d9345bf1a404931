/*
 * Checks how a saved window frame is fitted onto a screen, given a minimum size. The size is held
 * between the minimum and the screen, the screen winning when it is the smaller, and the frame is
 * then moved by the least that brings it inside. A screen without area leaves the frame alone.
 */
#include "Controls/InspectorWindowLayout.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    QRectF current;
    QRectF screen;
    QRectF expected;
};

TEST(InspectorWindowLayoutTest, RestoredFramesAreFittedOntoTheVisibleScreen)
{
    const QSizeF minimum(1100, 640);
    const QRectF screen(0, 25, 1920, 1055);
    const FitCase cases[] = {
        {"empty screen leaves the frame", {10, 10, 300, 200}, {0, 0, 0, 800}, {10, 10, 300, 200}},
        {"screen smaller than the minimum", {100, 100, 1400, 900}, {0, 0, 1024, 600}, {0, 0, 1024, 600}},
        {"too large shrinks to the screen", {-50, 0, 3000, 2000}, screen, screen},
        {"too small grows to the minimum", {200, 200, 500, 300}, screen, {200, 200, 1100, 640}},
        {"off the right and bottom moves in to the edge", {1500, 900, 1200, 700}, screen, {720, 380, 1200, 700}},
        {"off the left and top moves to start at the edge", {-400, -300, 1200, 700}, screen, {0, 25, 1200, 700}},
        {"a second screen's frame comes back", {2500, 100, 1200, 700}, screen, {720, 100, 1200, 700}},
        {"a fitting frame is unchanged", {100, 100, 1200, 700}, screen, {100, 100, 1200, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Off the right and bottom: x = 1920 - 1200 = 720, y = 25 + 1055 - 700 = 380.
        EXPECT_EQ(InspectorWindowLayout::frameFittingRestoredWindow(c.current, c.screen, minimum), c.expected);
    }
}

} // namespace
