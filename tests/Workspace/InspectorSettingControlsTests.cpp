// The setting controls: undoable bindings, the percentage and stepper fields, the font family menu.

#include "Workspace/InspectorSettingControls.h"

#include "Controls/ControlDriving.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorStepper.h"
#include "Controls/NumericTextInput.h"
#include "State/AppState.h"
#include "Support/QuietOffscreen.h"
#include "Workspace/FontFamilyPicker.h"
#include "Support/WaitLimit.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Each test here puts a control on a Binding whose getter and setter are lambdas over a local
// variable or the AppState, drives the control, and then checks the stored value together with the
// number or order of the writes. The fixture supplies the AppState, a small window and a fixed
// English locale. Tests that type or step go through show first, so that the control sits in an
// active window. The undo test needs no widget and calls the binding directly. The font picker
// test stands outside the fixture and is never shown; its signal is emitted by hand.
class SettingControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale belongs to the whole process, so TearDown puts the system's back for
        // the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        window.resize(400, 200);
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    void show(QWidget* widget)
    {
        // The layout gives the widget to the window, which then deletes it; the tests create
        // controls with new and never delete them.
        layout->addWidget(widget);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, velmora::test::waitLimitMs));
    }
    static void type(InspectorNumberField* field, const QString& text)
    {
        velmora::test::typeAndCommit(field->box(), text);
    }

    // Declared first, so it is in place before the window is built and goes away after it.
    velmora::test::QuietOffscreen quiet;
    AppState state{false};
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
};

} // namespace

TEST_F(SettingControlsTest, AnUndoableBindingRecordsOneNamedStepPerChangedValue)
{
    int writes = 0;
    const auto binding = InspectorSettingControls::undoable<double>(
        state, "Change Black Bars", [this] { return state.additionalVideoTime(); },
        [this, &writes](double v) {
            ++writes;
            state.setAdditionalVideoTime(v);
        });
    // Setting the value already held still reaches the setter, but must not leave a step that
    // undoes nothing.
    binding.set(state.additionalVideoTime());
    EXPECT_EQ(writes, 1); // written through, but no step
    EXPECT_TRUE(state.undoStack().empty());
    binding.set(7.5);
    ASSERT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(state.undoStack().back().name(), "Change Black Bars");
    state.undo();
    EXPECT_EQ(state.additionalVideoTime(), 3.0);
    state.redo();
    EXPECT_EQ(state.additionalVideoTime(), 7.5);
}

TEST_F(SettingControlsTest, APercentageFieldEditsAFractionAndBracketsEveryWrite)
{
    double fraction = 0.5;
    std::vector<std::string> calls;
    // The end callback is passed before the start callback, the reverse of the order in which they
    // run. The range is given in fractions: 0.2 to 1.0 is 20 to 100 in the field.
    auto* field = new PercentageSliderField(
        Binding<double>{[&fraction] { return fraction; },
                        [&fraction, &calls](double v) {
                            calls.push_back("write");
                            fraction = v;
                        }},
        0.2, 1.0, [&calls] { calls.push_back("end"); }, [&calls] { calls.push_back("start"); }, false, "Streamer opacity");
    show(field);
    EXPECT_EQ(field->field()->draft(), "50");
    // The percent sign may be typed; 35 is stored as 0.35.
    type(field->field(), "35%");
    EXPECT_DOUBLE_EQ(fraction, 0.35);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "write", "end"}));
    field->boundValueChanged();
    EXPECT_EQ(field->field()->draft(), "35");
    // Below the range is refused in the field; nothing is written.
    type(field->field(), "19");
    // 19 would be 0.19, under the minimum of 0.2, so the fraction keeps its earlier value.
    EXPECT_DOUBLE_EQ(fraction, 0.35);
    EXPECT_TRUE(field->field()->error().has_value());
}

TEST_F(SettingControlsTest, AStepperClickIsRoundedAndHeldInRange)
{
    double value = 9.95;
    auto* field = InspectorSettingControls::draggableStepperField(
        Binding<double>{[&value] { return value; }, [&value](double v) { value = v; }}, "Size", 0, 10, 0.1, " s", 2, true);
    show(field);
    // One step gives 9.95 + 0.1 = 10.05, which is over the maximum and ends at 10.
    field->adjust(1, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(value, 10);
}

TEST(FontFamilyPickerTest, AMissingFamilyIsListedFirstAndChoosingItWritesTheSameName)
{
    velmora::test::QuietOffscreen quiet;
    const QString missing = "No Such Family 7f3a";
    ASSERT_FALSE(FontFamilyPicker::fontFamiliesSet().contains(missing));
    QString chosen = missing;
    int writes = 0;
    FontFamilyPicker picker(Binding<QString>{[&chosen] { return chosen; }, [&chosen, &writes](QString family) {
                                                 ++writes;
                                                 chosen = family;
                                             }});
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(picker.itemText(0), missing);
    EXPECT_EQ(picker.currentText(), missing);
    EXPECT_EQ(picker.count(), static_cast<int>(FontFamilyPicker::fontFamilies().size()) + 1);
    // Qt sends activated for a choice by the user, not for setCurrentIndex, so the signal is
    // emitted here. Choosing the entry already current still writes once.
    emit picker.activated(0);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(chosen, missing);

    // The families are sorted without regard to case.
    const auto& families = FontFamilyPicker::fontFamilies();
    for (std::size_t i = 1; i < families.size(); ++i)
        EXPECT_LE(QString::localeAwareCompare(families[i - 1].toLower(), families[i].toLower()), 0);

    // A family chosen elsewhere that the menu lacks is added at the end.
    chosen = "Another Missing Face";
    // The variable changed behind the picker's back, so the picker has to be told to read the
    // binding again.
    picker.followSelection();
    EXPECT_EQ(picker.currentText(), chosen);
    EXPECT_EQ(picker.currentIndex(), picker.count() - 1);
}
