/*
 * Drives a pop-up menu and a segmented picker that read and write their value through bindings,
 * and checks both the stored value and the option shown. A pick goes out through the setter, and
 * the control then shows what the getter returns, so a dropped write leaves the old option
 * showing. Changes made elsewhere arrive only through `refresh`, called directly or connected to
 * the state's signal. The segmented picker also has to settle a pending entry in another field
 * before it writes, and it writes nothing while an editing gesture is active.
 */
#include "Controls/ControlDriving.h"
#include "Controls/DSTextField.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/NumericScrubSurface.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/ScriptedUserInteraction.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

using velmora::test::ShownWindow;
using DisplayMode = AppState::TimelineDisplayMode;

// The timeline display choice as the toolbar offers it: a menu over the state's display mode.
TEST(InspectorMenuTest, PicksWriteTheStateAndItemsAreIdentifiedByPosition)
{
    AppState state(false);
    ShownWindow shown;
    auto* menu = new InspectorMenu("Display");
    shown.layout->addWidget(menu);
    const Binding<DisplayMode> binding{[&] { return state.timelineDisplayMode(); },
                                       [&](DisplayMode mode) { state.setTimelineDisplayMode(mode); }};
    menu->configure(binding, {{"Bars and Beats", DisplayMode::barsAndBeats}, {"Timecode", DisplayMode::time}});
    ASSERT_TRUE(shown.show());
    EXPECT_EQ(menu->accessibleName(), "Display");
    EXPECT_EQ(menu->shownOption(), 0);

    menu->choose(1);
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::time);
    EXPECT_EQ(menu->shownOption(), 1);

    // Same titles, swapped values: the items stay and item 0 now writes timecode's partner.
    const QStandardItem* before = qobject_cast<QStandardItemModel*>(menu->model())->item(0);
    // The state holds `time`, which was option 1 and is now option 0. The unchanged item address
    // shows that the model kept its items although the values behind them were swapped.
    menu->configure(binding, {{"Bars and Beats", DisplayMode::time}, {"Timecode", DisplayMode::barsAndBeats}});
    EXPECT_EQ(qobject_cast<QStandardItemModel*>(menu->model())->item(0), before);
    EXPECT_EQ(menu->shownOption(), 0); // the bound timecode is now option 0
    menu->choose(1);
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::barsAndBeats);
}

TEST(InspectorMenuTest, SeparatorDisabledValuesAndUnmatchedValues)
{
    ShownWindow shown;
    auto* menu = new InspectorMenu("Pulse");
    shown.layout->addWidget(menu);
    int stored = 2;
    int writes = 0;
    // Writes are counted because a write of the value already stored would not show in `stored`.
    const Binding<int> binding{[&] { return stored; }, [&](int v) { stored = v; ++writes; }};
    // The flag asks for the separator, and the last argument disables Quarter, whose value and
    // option index are both 1.
    menu->configure(binding, {{"Automatic", 0}, {"Quarter", 1}, {"Eighth", 2}}, true, {1});
    ASSERT_TRUE(shown.show());
    // The separator takes a model row but no option number: Quarter is option 1 in row 2, and
    // Eighth is option 2 in row 3. `shownOption` and `choose` count options, while `item` and
    // `itemData` count rows.
    ASSERT_EQ(menu->count(), 4); // three items and the separator after the first
    EXPECT_FALSE(menu->itemData(1).isValid());
    auto* items = qobject_cast<QStandardItemModel*>(menu->model());
    EXPECT_FALSE(items->item(2)->isEnabled()); // Quarter
    EXPECT_TRUE(items->item(3)->isEnabled());
    EXPECT_EQ(menu->shownOption(), 2);

    menu->choose(1);
    EXPECT_EQ(writes, 0);
    stored = 7; // no option holds it
    // With no option holding 7, the menu stays on the last match, Eighth.
    menu->refresh();
    EXPECT_EQ(menu->shownOption(), 2);
}

class SegmentedControlTest : public ::testing::Test {
protected:
    // The display mode is cast to and from the segment index, so `barsAndBeats` has to be 0 and
    // `time` 1. Segment 2 is disabled and its index is not meant to reach the cast.
    void SetUp() override
    {
        // The timeline's display picker over the state, with a third choice that is not offered.
        control = new DSSegmentedPicker(
            Binding<int>{[this] { return static_cast<int>(state.timelineDisplayMode()); },
                         [this](int v) { state.setTimelineDisplayMode(static_cast<DisplayMode>(v)); }},
            {"Bars", "Time", "Frames"}, {2});
        // Without this connection the picker would miss a mode set directly on the state.
        QObject::connect(&state, &AppState::timelineDisplayModeChanged, control, &InspectorSegmentedControl::refresh);
        field = new DSTextField(QFont());
        InspectorNumberField::Options options;
        // The upper limit makes 4 an acceptable entry and 40 a refused one.
        options.upper = 10;
        number = new InspectorNumberField("Size", Binding<double>{[this] { return size; }, [this](double v) { size = v; }}, options);
        shown.layout->addWidget(control);
        shown.layout->addWidget(field);
        shown.layout->addWidget(number);
        ASSERT_TRUE(shown.show());
    }

    void click(int segment) { QTest::mouseClick(control->segment(segment), Qt::LeftButton); }

    velmora::test::ScopedUserInteraction interaction;
    // Members are destroyed in reverse order, so the state and the size outlive the window with
    // the widgets whose bindings read them.
    AppState state{false};
    double size = 1;
    ShownWindow shown;
    DSSegmentedPicker* control = nullptr;
    DSTextField* field = nullptr;
    InspectorNumberField* number = nullptr;
};

TEST_F(SegmentedControlTest, AClickWritesTheIndexEndsEditingElsewhereAndKeepsNoFocus)
{
    EXPECT_EQ(control->height(), 28);
    EXPECT_NEAR(control->segment(0)->width(), control->segment(1)->width(), 1); // equal up to rounding
    // The focus starts in the text field so that the click has an editor to take it from.
    field->setFocus();
    click(1);
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::time);
    EXPECT_EQ(control->selectedSegment(), 1);
    EXPECT_FALSE(field->hasFocus());
    // Focus may be nowhere or on an unrelated widget; only the picker and its segments are ruled
    // out.
    EXPECT_EQ(QApplication::focusWidget() == control || control->isAncestorOf(QApplication::focusWidget()), false);
    click(2); // disabled segment
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::time);
    // The state changed elsewhere: the picker follows; the keyboard moves past the disabled segment.
    state.setTimelineDisplayMode(DisplayMode::barsAndBeats);
    EXPECT_EQ(control->selectedSegment(), 0);
    control->setFocus(Qt::TabFocusReason);
    // The first press moves from segment 0 to 1 and writes `time`. The second finds only the
    // disabled segment ahead and leaves the mode alone.
    QTest::keyClick(control, Qt::Key_Right);
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::time);
}

TEST_F(SegmentedControlTest, APendingEntryCommitsFirstAndARefusedOneBeeps)
{
    number->box()->setFocus();
    number->box()->selectAll();
    // No Return follows, so the 4 is still pending when the segment is clicked, and the click
    // itself has to get it committed.
    QTest::keyClicks(number->box(), "4");
    click(1);
    EXPECT_EQ(size, 4.0);
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::time);

    number->box()->setFocus();
    number->box()->selectAll();
    QTest::keyClicks(number->box(), "40");
    // Had the click gone through, the mode would be `barsAndBeats`; the refused 40 holds the
    // picker on segment 1.
    click(0);
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::time);
    EXPECT_EQ(control->selectedSegment(), 1);
    EXPECT_GE(interaction->beeps, 1);
}

TEST_F(SegmentedControlTest, NothingHappensDuringAScrubOrWhenTheBindingRefuses)
{
    auto* surface = number->suffixSurface();
    ASSERT_EQ(surface, nullptr); // no unit: scrub through a plain surface instead
    NumericScrubSurface scrub(&shown.window);
    NumericScrubTarget target;
    target.upper = 10;
    target.begin = [] { return std::optional<double>(1); };
    scrub.setTarget(target);
    scrub.resize(20, 20);
    // The last argument leaves out the release, so after ten moves of two points the scrub is
    // still open when the segment is clicked.
    velmora::test::dragVertically(&scrub, QPointF(10, 10), -20, Qt::NoModifier, false);
    ASSERT_TRUE(EditingGesture::active());
    click(1);
    EXPECT_EQ(state.timelineDisplayMode(), DisplayMode::barsAndBeats);
    // Ends the open scrub, so that the refusal tested next can come only from the binding.
    scrub.finish(true);

    // A binding that refuses shows the old segment again.
    auto* stubborn = new InspectorSegmentedControl(Binding<int>{[] { return 0; }, [](int) {}}, {"A", "B"});
    shown.layout->addWidget(stubborn);
    // The window is already up, so a widget added now needs its own `show()` to be visible at
    // once.
    stubborn->show();
    stubborn->choose(1);
    EXPECT_EQ(stubborn->selectedSegment(), 0);
}

} // namespace
