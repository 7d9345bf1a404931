/*
 * Checks how buttons, inline buttons, list rows and inspector headers look, first as values
 * returned by the style functions and then on real widgets in a shown window. The first test runs
 * a table of interaction states through those functions and compares fill, border, label colour
 * and opacity. The second measures and grabs widgets, and clicks inside and outside a button's
 * rounded shape, to show that the same colours reach the screen.
 */
#include "Controls/AccessibilityPreferences.h"
#include "Controls/DS.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "Controls/WorkbenchStyle.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

using WorkbenchStyle::Interaction;
using WorkbenchStyle::Look;

// Keeps the table rows short. The order matters, as all the flags are plain booleans: `with(true,
// false, true)` is enabled, not pressed and hovered.
Interaction with(bool enabled, bool pressed, bool hovered, bool contrast = false)
{
    return Interaction{enabled, pressed, hovered, contrast};
}

// One table row: the look a style function returned, beside the values expected of it.
struct LookCase {
    const char* name;
    Look look;
    // Empty means that nothing is painted, which is how a control at rest can be bare.
    std::optional<QColor> fill;
    std::optional<QColor> border;
    QColor label;
    double opacity;
};

TEST(WorkbenchStyleTest, EachLookFollowsItsStateTable)
{
    const QColor clear;
    // Where flags compete, disabled beats pressed and hovered, and pressed beats hovered. Contrast
    // changes the border alone: a plain hovered button keeps `surfaceHover` but goes from
    // `borderHover` to `controlOutline`. Disabled buttons and rows fade to 0.55, while a disabled
    // header keeps opacity 1 and changes only its label colour.
    const LookCase cases[] = {
        {"prominent disabled ignores hover and press", WorkbenchStyle::button(true, with(false, true, true)),
         WorkbenchStyle::prominentDisabled, DS::border, DS::textDisabled, 0.55},
        {"prominent hovered", WorkbenchStyle::button(true, with(true, false, true)), WorkbenchStyle::prominentHovered,
         DS::borderHover, QColor(Qt::white), 1},
        {"prominent pressed", WorkbenchStyle::button(true, with(true, true, true)), WorkbenchStyle::prominentPressed,
         DS::borderHover, QColor(Qt::white), 1},
        {"prominent resting is the accent", WorkbenchStyle::button(true, with(true, false, false)), DS::accent, DS::border,
         QColor(Qt::white), 1},
        {"plain hovered", WorkbenchStyle::button(false, with(true, false, true)), DS::surfaceHover, DS::borderHover,
         DS::textSecondary, 1},
        {"plain with contrast", WorkbenchStyle::button(false, with(true, false, true, true)), DS::surfaceHover,
         DS::controlOutline, DS::textSecondary, 1},
        {"inline selected with contrast", WorkbenchStyle::inlineButton(true, with(true, false, true, true)),
         DS::controlOnHover, DS::controlOutline, DS::textPrimary, 1},
        {"inline selected", WorkbenchStyle::inlineButton(true, with(true, false, false)), DS::controlOn,
         DS::controlOnBorder, DS::textPrimary, 1},
        {"inline at rest is bare", WorkbenchStyle::inlineButton(false, with(true, false, false)), std::nullopt,
         std::nullopt, DS::textSecondary, 1},
        {"row at rest is bare", WorkbenchStyle::listRow(false, with(true, false, false)), std::nullopt, std::nullopt,
         DS::textSecondary, 1},
        {"selected disabled row keeps its fill", WorkbenchStyle::listRow(true, with(false, false, true)), DS::controlOn,
         std::nullopt, DS::textDisabled, 0.55},
        {"header pressed", WorkbenchStyle::inspectorHeader(with(true, true, true)), DS::surfacePressed, std::nullopt,
         DS::textPrimary, 1},
        {"header hovered", WorkbenchStyle::inspectorHeader(with(true, false, true)), DS::hoverOverlay, std::nullopt,
         DS::textPrimary, 1},
        {"header disabled", WorkbenchStyle::inspectorHeader(with(false, true, true)), std::nullopt, std::nullopt,
         DS::textDisabled, 1},
    };
    for (const auto& c : cases) {
        // All rows share the checks below, so a failure needs the row's name to be traced.
        SCOPED_TRACE(c.name);
        // Two optionals are equal when both are empty or both hold the same colour, so a fill that
        // should be absent is checked too.
        EXPECT_EQ(c.look.fill, c.fill);
        EXPECT_EQ(c.look.border, c.border);
        EXPECT_EQ(c.look.label, c.label);
        EXPECT_DOUBLE_EQ(c.look.opacity, c.opacity);
    }
    // The accent bar has no column in the table; a selected row keeps it even when disabled.
    EXPECT_TRUE(WorkbenchStyle::listRow(true, with(false, false, false)).accentBar);
}

TEST(WorkbenchButtonTest, SizesPaintAndNames)
{
    velmora::test::ShownWindow shown;
    auto* regular = new WorkbenchButton("Export", true);
    // The third argument asks for the compact size: 28 high instead of 32, with 18 instead of 24
    // added to the text width.
    auto* compact = new WorkbenchButton("Cancel", false, true);
    auto* row = new WorkbenchListRow(true);
    row->contentLayout()->setContentsMargins(12, 0, 0, 0); // the row's own padding
    row->contentLayout()->addWidget(new QLabel("Cue 1"));
    // A fixed height makes the pixel positions below predictable: 20 is the middle of the row.
    row->setFixedHeight(40);
    shown.layout->addWidget(regular);
    shown.layout->addWidget(compact);
    shown.layout->addWidget(row);
    ASSERT_TRUE(shown.show());
    EXPECT_EQ(regular->height(), 32);
    EXPECT_EQ(compact->height(), 28);
    EXPECT_EQ(regular->sizeHint().width(), regular->fontMetrics().horizontalAdvance("Export") + 24);
    EXPECT_EQ(compact->sizeHint().width(), compact->fontMetrics().horizontalAdvance("Cancel") + 18);
    EXPECT_EQ(regular->accessibleName(), "Export");
    // The prominent fill inside, away from the label; the row's accent bar on its leading edge.
    using velmora::test::pixel;
    using velmora::test::sameColour;
    // Four pixels in is clear of the label, and half the height is clear of the rounded corners,
    // so only the fill is sampled.
    EXPECT_TRUE(sameColour(pixel(*regular, {4, regular->height() / 2}), DS::accent));
    EXPECT_TRUE(sameColour(pixel(*row, {1, 20}), DS::accentIndicator));
    EXPECT_FALSE(sameColour(pixel(*row, {1, 4}), DS::accentIndicator)); // inset 8 from the top

    int clicks = 0;
    QObject::connect(regular, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(regular, Qt::LeftButton, {}, QPoint(regular->width() / 2, 16));
    // The point lies within the widget's rectangle but outside its painted shape, so it must not
    // count and `clicks` stays at 1.
    QTest::mouseClick(regular, Qt::LeftButton, {}, QPoint(0, 1)); // outside the rounded corner
    EXPECT_EQ(clicks, 1);
    regular->setEnabled(false);
    // `look()` follows the widget's present state, so disabling the button is enough to give the
    // disabled values from the table.
    EXPECT_EQ(regular->look().opacity, 0.55);
    EXPECT_EQ(*regular->look().fill, WorkbenchStyle::prominentDisabled);
}

} // namespace
