/*
 * Pins the values of the shared design tokens: colours, fonts, hover and expand animations, and
 * the palette that widgets get from the application style. Tokens are read directly, while the
 * animation settings are applied to a `QVariantAnimation` or sampled along their curve. Reduced
 * motion is a shared preference, so a test that turns it on has to turn it off again.
 */
#include "Controls/AccessibilityPreferences.h"
#include "Controls/ApplicationStyle.h"
#include "Controls/DS.h"

#include <QApplication>
#include <QLineEdit>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

struct TokenCase {
    const char* name;
    QColor token;
    double red, green, blue, alpha;
};

TEST(DSTest, ColourTokensHoldTheirSrgbComponents)
{
    const TokenCase cases[] = {
        {"accent", DS::accent, 0.42, 0.12, 0.66, 1},
        {"accentIndicator", DS::accentIndicator, 0.75, 0.58, 0.9, 1},
        {"warning", DS::warning, 0.95, 0.68, 0.2, 1},
        {"textTertiary", DS::textTertiary, 0.7, 0.7, 0.7, 1},
        {"surfaceBase", DS::surfaceBase, 0.13, 0.13, 0.145, 1},
        {"surfaceControl", DS::surfaceControl, 0.21, 0.21, 0.21, 1},
        {"controlOnHover", DS::controlOnHover, 0.42, 0.12, 0.66, 0.24},
        {"controlOnBorder", DS::controlOnBorder, 0.75, 0.58, 0.9, 1},
        {"borderHover", DS::borderHover, 0.3, 0.3, 0.3, 1},
        {"rulerBG", DS::rulerBG, 0.16, 0.16, 0.17, 1},
        {"hoverOverlay", DS::hoverOverlay, 1, 1, 1, 0.06},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance allows for QColor's 16-bit components but not for 8-bit rounding: 0.42
        // stored as 107/255 is 0.4196, already 0.0004 off.
        EXPECT_NEAR(c.token.redF(), c.red, 1e-4);
        EXPECT_NEAR(c.token.greenF(), c.green, 1e-4);
        EXPECT_NEAR(c.token.blueF(), c.blue, 1e-4);
        EXPECT_NEAR(c.token.alphaF(), c.alpha, 1e-4);
    }
}

TEST(DSTest, TitleFontsHaveTheirPixelSizesAndWeights)
{
    EXPECT_EQ(DS::Typography::windowTitle().pixelSize(), 20);
    EXPECT_EQ(DS::Typography::windowTitle().weight(), QFont::DemiBold);
    EXPECT_EQ(DS::Typography::sectionTitle().pixelSize(), 15);
    EXPECT_EQ(DS::Typography::brandTitle().pixelSize(), 28);
    EXPECT_EQ(DS::TransportReadout::valueFont().weight(), QFont::Medium);
    EXPECT_EQ(DS::TransportReadout::captionFont().pixelSize(), 12);
}

TEST(DSTest, HoverAnimationEasesOutOver120MsAndIsInstantUnderReducedMotion)
{
    QVariantAnimation animation;
    DS::hoverAnimation().configure(animation);
    EXPECT_EQ(animation.duration(), 120);
    // The standard ease-out Bézier (0, 0, 0.58, 1) is at about 0.685 halfway through.
    EXPECT_NEAR(animation.easingCurve().valueForProgress(0.5), 0.685, 0.005);

    AccessibilityPreferences::shared().setReduceMotion(true);
    // Configuring the same animation again has to replace its 120 ms, so the preference is read at
    // each call and not once at the start.
    DS::hoverAnimation().configure(animation);
    AccessibilityPreferences::shared().setReduceMotion(false);
    EXPECT_EQ(animation.duration(), 0);
}

TEST(DSTest, ExpandSpringOvershootsSlightlyAndSettlesAtTheEnd)
{
    // Should the animation be returned by value, binding a reference to its member keeps the whole
    // temporary alive for the test.
    const QEasingCurve& curve = DS::expandAnimation().curve;
    double peak = 0;
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, curve.valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.0);
    // The overshoot has to stay under two percent across 101 samples, and the curve still ends at
    // exactly 1, so nothing jumps when the animation stops.
    EXPECT_LT(peak, 1.02);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0.0), 0.0);
}

TEST(DSTest, TheApplicationDrawsWidgetsInTheTokenPalette)
{
    // The palette checks mean something only with this style installed, so the test stops here
    // without it.
    ASSERT_NE(qobject_cast<ApplicationStyle*>(QApplication::style()), nullptr);
    QLineEdit field;
    EXPECT_EQ(field.palette().color(QPalette::Window), DS::surfaceBase);
    EXPECT_EQ(field.palette().color(QPalette::Base), DS::surfaceControl);
    EXPECT_EQ(field.palette().color(QPalette::Text), DS::textPrimary);
    EXPECT_EQ(field.palette().color(QPalette::Disabled, QPalette::Text), DS::textDisabled);
    EXPECT_EQ(field.palette().color(QPalette::Highlight), DS::accent);
}

} // namespace
