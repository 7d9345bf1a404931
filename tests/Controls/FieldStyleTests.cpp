/*
 * Checks how input fields draw their fill, border and focus ring. The surface look is computed by
 * `resolve` from a plain state, so it is tested as a table without widgets. The text field tests
 * show a real window, move the focus and sample pixels, because the ring is a separate widget that
 * fades and lies outside the field. Reduced motion is a shared preference and is switched back off
 * after use.
 */
#include "Controls/AccentFocusRing.h"
#include "Controls/AccessibilityPreferences.h"
#include "Controls/CompactWorkspaceInspector.h"
#include "Controls/DS.h"
#include "Controls/DSTextField.h"
#include "Controls/InspectorInputSurface.h"
#include "Controls/ShownWindow.h"
#include "Support/MainLoopWait.h"

#include <gtest/gtest.h>

namespace {

using velmora::test::ShownWindow;
using State = InspectorInputSurface::State;

// An empty fill or border means that part is not drawn at all, which differs from drawing it in
// the background colour.
struct SurfaceCase {
    const char* name;
    State state;
    std::optional<QColor> fill;
    std::optional<QColor> border;
};

TEST(InspectorInputSurfaceTest, FillAndBorderFollowTheFirstRuleThatHolds)
{
    // Starts from the default state and lets the lambda change only the flags that a row is about.
    const auto make = [](auto adjust) {
        State state;
        adjust(state);
        return state;
    };
    // A warning beats focus, and focus beats quiet. Raised contrast restores the border that quiet
    // or compact would drop, but the fill stays away because the quiet field is at rest. Hover
    // brings back what quiet and compact hide, except on a disabled field.
    const SurfaceCase cases[] = {
        {"resting", State{}, DS::surfaceControl, DS::borderHover},
        {"invalid and focused shows the warning", make([](State& s) { s.invalid = s.focused = true; }), DS::surfaceControl, DS::warning},
        {"focused", make([](State& s) { s.focused = true; }), DS::surfaceControl, DS::accentIndicator},
        {"contrast beats quiet and compact", make([](State& s) { s.increasedContrast = s.quiet = s.compact = true; }), std::nullopt, DS::controlOutline},
        {"compact keeps its fill but no border", make([](State& s) { s.compact = true; }), DS::surfaceControl, std::nullopt},
        {"compact hovered shows the border", make([](State& s) { s.compact = s.hovered = true; }), DS::surfaceControl, DS::borderHover},
        {"quiet at rest is bare", make([](State& s) { s.quiet = true; }), std::nullopt, std::nullopt},
        {"quiet hovered", make([](State& s) { s.quiet = s.hovered = true; }), DS::surfaceControl, DS::borderHover},
        {"quiet focused", make([](State& s) { s.quiet = s.focused = true; }), DS::surfaceControl, DS::accentIndicator},
        {"disabled quiet never hovers", make([](State& s) { s.quiet = s.hovered = true; s.enabled = false; }), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto look = InspectorInputSurface::resolve(c.state);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.border, c.border);
    }
}

TEST(DSTextFieldTest, FocusShowsOnlyThroughTheRingAndTheRingFollowsReducedMotion)
{
    ShownWindow shown;
    auto* field = new DSTextField(DS::systemFont(13));
    auto* other = new DSTextField(DS::systemFont(13));
    shown.layout->addWidget(field);
    shown.layout->addWidget(other);
    ASSERT_TRUE(shown.show());
    ASSERT_NE(field->focusRing(), nullptr);
    other->setFocus();
    // The field may have had the focus when the window opened, so the test waits until any fade
    // has ended and the ring is fully out.
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return field->focusRing()->ringOpacity() == 0.0; }));

    // With reduced motion the ring jumps to its end value, so the opacity can be read right after
    // the focus moves, without running the event loop.
    AccessibilityPreferences::shared().setReduceMotion(true);
    field->setFocus();
    EXPECT_EQ(field->focusRing()->ringOpacity(), 1.0); // at once
    // The field's own border keeps its resting colour; the ring is drawn outside it.
    EXPECT_TRUE(velmora::test::sameColour(velmora::test::pixel(*field, {field->width() / 2, 0}), DS::borderHover));
    const QColor ring = velmora::test::pixel(*field->focusRing(), {field->focusRing()->width() / 2, 1});
    // The wider tolerance of 8 leaves room for blending at the edge of the thin ring.
    EXPECT_TRUE(velmora::test::sameColour(ring, DS::accentIndicator, 8)) << ring.name().toStdString();
    other->setFocus();
    EXPECT_EQ(field->focusRing()->ringOpacity(), 0.0);
    AccessibilityPreferences::shared().setReduceMotion(false);

    // Without reduced motion the ring fades in over the hover animation.
    field->setFocus();
    // No event loop has run since the focus moved, so the fade cannot have finished yet.
    EXPECT_LT(field->focusRing()->ringOpacity(), 1.0);
    EXPECT_TRUE(velmora::test::runMainLoopUntil([&] { return field->focusRing()->ringOpacity() == 1.0; }));
}

TEST(DSTextFieldTest, CompactHidesTheRestingBorderAndDisabledDrawsAtReducedOpacity)
{
    ShownWindow shown;
    auto* field = new DSTextField(DS::systemFont(13));
    shown.layout->addWidget(field);
    ASSERT_TRUE(shown.show());
    CompactWorkspaceInspector::set(&shown.window, true);
    // The flag is set on the window and found from the field inside it.
    EXPECT_TRUE(CompactWorkspaceInspector::of(field));
    // The top edge shows the fill colour, so the surface is still painted where the border would
    // be.
    EXPECT_TRUE(velmora::test::sameColour(velmora::test::pixel(*field, {field->width() / 2, 0}), DS::surfaceControl));
    CompactWorkspaceInspector::set(&shown.window, false);

    EXPECT_EQ(field->drawnOpacity(), 1.0);
    field->setEnabled(false);
    EXPECT_DOUBLE_EQ(field->drawnOpacity(), 0.45);
    field->setEnabled(true);
    EXPECT_EQ(field->drawnOpacity(), 1.0);
}

} // namespace

namespace {

// The ring is a sibling of its field, not a child, since a child would be clipped to the field. A
// new parent therefore has to be followed explicitly, or the ring would stay behind in the old
// one.
TEST(AccentFocusRingTest, TheRingMovesWithItsFieldToANewParent)
{
    velmora::test::QuietOffscreen quiet;
    QWidget first, second;
    auto* field = new DSTextField(DS::systemFont(13), &first);
    ASSERT_NE(field->focusRing(), nullptr);
    EXPECT_EQ(field->focusRing()->parentWidget(), &first);
    field->setParent(&second);
    EXPECT_EQ(field->focusRing()->parentWidget(), &second);
    field->move(10, 20);
    second.show(); // a hidden widget's moves arrive when it shows
    EXPECT_TRUE(field->focusRing()->isVisible());
    // The ring starts one margin up and to the left of the field's corner at (10, 20), which
    // leaves it room to draw around the field.
    EXPECT_EQ(field->focusRing()->geometry().topLeft(), QPoint(10 - AccentFocusRing::margin, 20 - AccentFocusRing::margin));
}

} // namespace
