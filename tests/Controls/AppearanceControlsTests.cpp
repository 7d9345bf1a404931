// The appearance rows of the controls kit: the on/off row, the colour well and the choice buttons.

#include "Controls/AppearanceChoice.h"
#include "Controls/AppearanceToggle.h"
#include "Controls/ColorWell.h"
#include "Controls/DS.h"
#include "Controls/ShownWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::ShownWindow;

namespace {

// Both rows edit one bool through copies of the same binding, one drawn as a check box and one as
// a switch. The value is compared separately from what a row shows, because the binding can drop a
// write.
TEST(AppearanceToggleTest, TheTitleFlipsTheValueOnlyWhileEnabledAndARefusedWriteReadsBack)
{
    ShownWindow shown;
    bool value = false;
    bool refuse = false;
    // While `refuse` is set the write is dropped without any report, so a row can learn of the
    // refusal only by calling the getter again.
    Binding<bool> binding{[&] { return value; }, [&](bool on) {
                              if (!refuse)
                                  value = on;
                          }};
    auto* box = new AppearanceToggle("Meter", binding, false, "Shows the meter");
    auto* switched = new AppearanceToggle("Punches", binding, true);
    shown.layout->addWidget(box);
    shown.layout->addWidget(switched);
    ASSERT_TRUE(shown.show());
    EXPECT_NE(qobject_cast<QCheckBox*>(box->control()), nullptr);
    EXPECT_NE(qobject_cast<ToggleSwitch*>(switched->control()), nullptr);
    EXPECT_EQ(box->control()->accessibleName(), "Meter");
    EXPECT_EQ(box->toolTip(), "Shows the meter");

    QTest::mouseClick(box->titleButton(), Qt::LeftButton);
    EXPECT_TRUE(value);
    EXPECT_TRUE(box->control()->isChecked());
    // The binding holds just a getter and a setter and announces nothing, so the second row is
    // told to read the value that the first one wrote. The click below then turns true into false.
    switched->refresh();
    EXPECT_TRUE(switched->control()->isChecked());
    QTest::mouseClick(switched->control(), Qt::LeftButton);
    EXPECT_FALSE(value);

    // The value is false here, so a click that got through the disabled row would show up as true.
    box->setEnabled(false);
    QTest::mouseClick(box->titleButton(), Qt::LeftButton);
    EXPECT_FALSE(value);

    box->setEnabled(true);
    refuse = true;
    // A checkable button toggles itself on a click before anyone knows whether the write was kept.
    QTest::mouseClick(box->control(), Qt::LeftButton);
    EXPECT_FALSE(value);
    EXPECT_FALSE(box->control()->isChecked()); // shows the kept value again
}

TEST(ColorWellTest, PicksWriteTheBindingWithOrWithoutOpacity)
{
    ShownWindow shown;
    QColor stored(Qt::white);
    Binding<QColor> binding{[&] { return stored; }, [&](const QColor& c) { stored = c; }};
    // The last argument decides whether opacity is kept: alpha 100 is stored as 255 through the
    // first well and stays 100 through the second.
    auto* opaque = new ColorWell("Meter Color", binding, false);
    auto* translucent = new ColorWell("Punch and flutter color", binding, true);
    shown.layout->addWidget(opaque);
    shown.layout->addWidget(translucent);
    ASSERT_TRUE(shown.show());
    EXPECT_EQ(opaque->accessibleName(), "Meter Color");

    opaque->choose(QColor(10, 20, 30, 100));
    EXPECT_EQ(stored, QColor(10, 20, 30, 255));
    EXPECT_TRUE(velmora::test::sameColour(velmora::test::pixel(*opaque, opaque->rect().center()), QColor(10, 20, 30)));
    translucent->choose(QColor(10, 20, 30, 100));
    EXPECT_EQ(stored, QColor(10, 20, 30, 100));
    // Puts an opaque colour back, since the translucent well left alpha 100 in the shared value.
    opaque->choose(QColor(10, 20, 30));

    // A click opens the picker on the current colour; its choice is written through the binding.
    QTest::mouseClick(opaque, Qt::LeftButton);
    ASSERT_NE(opaque->picker(), nullptr);
    // `rgb()` reports an opaque alpha, so this compares red, green and blue only.
    EXPECT_EQ(opaque->picker()->currentColor().rgb(), QColor(10, 20, 30).rgb());
    EXPECT_FALSE(opaque->picker()->testOption(QColorDialog::ShowAlphaChannel));
    // Setting the colour and accepting stands in for the user's pick. The binding has to be
    // written by the time `accept()` returns, as no event loop runs before the check.
    opaque->picker()->setCurrentColor(QColor(200, 100, 0));
    opaque->picker()->accept();
    EXPECT_EQ(stored, QColor(200, 100, 0));
}

TEST(AppearanceChoiceTest, LooksFollowSelectionConnectionAndPointer)
{
    using WorkbenchStyle::Interaction;
    // The second argument is the selection and the third the connection. The buttons are never
    // shown, because `lookFor` is given the interaction instead of reading the pointer.
    AppearanceChoiceButton connected("Left", false, true);
    AppearanceChoiceButton framed("Left", false, false);
    AppearanceChoiceButton chosen("Left", true, true);
    // The flags run hovered, pressed, enabled, and `rest` keeps the defaults. `press` sets the
    // first two together, which is what puts their order of precedence to the test.
    const Interaction rest, hover{true, false, true}, press{true, true, true}, disabled{false, false, false};

    EXPECT_FALSE(connected.lookFor(rest).fill.has_value());
    EXPECT_FALSE(connected.lookFor(rest).border.has_value());
    EXPECT_EQ(framed.lookFor(rest).fill, DS::surfaceControl);
    EXPECT_EQ(framed.lookFor(rest).border, DS::border);
    EXPECT_EQ(connected.lookFor(hover).fill, DS::surfaceHover);
    EXPECT_EQ(connected.lookFor(press).fill, DS::surfacePressed); // pressed wins over hovered
    EXPECT_EQ(chosen.lookFor(rest).fill, DS::controlOn);
    EXPECT_EQ(chosen.lookFor(hover).fill, DS::controlOnHover);
    EXPECT_EQ(chosen.lookFor(press).fill, DS::controlOnPressed);
    // Selection brings a border even to a connected button, which has none while unselected.
    EXPECT_EQ(chosen.lookFor(rest).border, DS::controlOnBorder);
    EXPECT_EQ(chosen.lookFor(rest).label, DS::textPrimary);
    EXPECT_EQ(connected.lookFor(rest).label, DS::textSecondary);
    EXPECT_EQ(chosen.lookFor(disabled).label, DS::textDisabled);
    EXPECT_DOUBLE_EQ(chosen.lookFor(disabled).opacity, 0.4);
}

} // namespace
