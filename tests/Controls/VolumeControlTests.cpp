/*
 * Checks a volume slider with its percent box, and the state setters behind such controls. Moving
 * the slider previews the level in the audio engine, while a commit stores it with one undo step;
 * the fixture wires both to the application state and feeds `clickVolumeChanged` back into the
 * control. Slider positions are ten-thousandths of the level, so 5000 is 0.5 and reads as 50 in
 * the box. The last two tests call the setters with no widget, covering odd input, restored
 * preferences and an undo after the film was replaced.
 */
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorVolumeControl.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "Playback/AudioPlaybackEngine.h"
#include "State/AppState.h"
#include "Support/ScriptedUserInteraction.h"

#include <QAccessible>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The click inspector's volume: the preview sets the click engine directly, the commit stores the
// level as one undo step.
class ClickVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale is shared by the whole process, so it is pinned before the control is
        // built, to keep number text the same on every machine, and `TearDown` puts the system's
        // back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // With `false` the level is stored without an undo step. The unsaved flag is then cleared,
        // so a test that finds it set knows its own action did it.
        state.setClickVolume(0.8, false);
        state.setHasUnsavedChanges(false);
        control = new InspectorVolumeControl(
            "Click Volume", state.clickVolume(), [this](double level) { state.updateEngineVolumeDirectly(float(level)); },
            [this](double level) { state.setClickVolume(level, true); });
        // `control` is the context object, so Qt drops the connection when the control is
        // destroyed and the lambda cannot run on a dead pointer.
        QObject::connect(&state, &AppState::clickVolumeChanged, control, [this](float v) { control->setValue(v); });
        shown.layout->addWidget(control);
        ASSERT_TRUE(shown.show());
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Needs no Backspace, as the first typed character replaces the selection.
    void typePercent(const QString& text, Qt::Key key = Qt::Key_Return)
    {
        auto* box = control->percentField()->box();
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, key);
    }

    velmora::test::ScopedUserInteraction interaction;
    AppState state{false};
    // Declared after `state`, so the control is gone before the state that its callbacks use.
    velmora::test::ShownWindow shown;
    InspectorVolumeControl* control = nullptr;
};

TEST_F(ClickVolumeTest, ASliderDragPreviewsAndCommitsOnceOnRelease)
{
    EXPECT_EQ(control->slider()->objectName(), "volume.Click Volume");
    EXPECT_EQ(control->width(), 194);
    auto* slider = control->slider();
    // Marks the slider as held, so the three moves that follow count as one drag: each is a
    // preview, and only the release commits.
    slider->setSliderDown(true);
    for (int position : {7000, 6000, 5000})
        slider->setValue(position);
    EXPECT_FLOAT_EQ(state.audioEngine().volume(), 0.5f);  // heard at once
    EXPECT_FLOAT_EQ(state.clickVolume(), 0.8f);          // the document waits
    EXPECT_TRUE(state.undoStack().empty());
    EXPECT_EQ(control->percentField()->box()->text(), "50");
    // The drag keeps its 0.5 and commits it on release. Undo then returns to 0.1, the level stored
    // just before the commit, and not to the 0.8 from before the drag.
    state.setClickVolume(0.1, false);                    // outside changes wait while dragging
    EXPECT_DOUBLE_EQ(control->localValue(), 0.5);
    slider->setSliderDown(false);
    EXPECT_FLOAT_EQ(state.clickVolume(), 0.5f);
    ASSERT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(state.undoTitle(), "Undo Change Click Volume");
    state.undo();
    EXPECT_FLOAT_EQ(state.clickVolume(), 0.1f);
    EXPECT_EQ(slider->value(), 1000);
}

TEST_F(ClickVolumeTest, TypedPercentCommitsAndAnInvalidOneDisablesTheSlider)
{
    typePercent("50");
    EXPECT_FLOAT_EQ(state.clickVolume(), 0.5f);
    EXPECT_EQ(control->slider()->value(), 5000);
    EXPECT_EQ(state.undoStack().size(), 1u);

    // Outside 0 to 100, so the stored level stays at 0.5 and the slider is locked until the entry
    // is dropped. Escape does that without adding an undo step.
    typePercent("150");
    ASSERT_TRUE(control->validationError());
    EXPECT_EQ(*control->validationError(), "Enter a number from 0 to 100.");
    EXPECT_EQ(control->messageLabel()->text(), "Enter a number from 0 to 100.");
    EXPECT_FALSE(control->slider()->isEnabled());
    EXPECT_FLOAT_EQ(state.clickVolume(), 0.5f);
    QTest::keyClick(control->percentField()->box(), Qt::Key_Escape);
    EXPECT_FALSE(control->validationError());
    EXPECT_TRUE(control->slider()->isEnabled());
    EXPECT_EQ(state.undoStack().size(), 1u);
}

TEST_F(ClickVolumeTest, ASliderMoveWhileAnEditorHoldsAnInvalidEntryBeepsAndIsIgnored)
{
    velmora::test::ShownWindow other;
    InspectorNumberField::Options options;
    double stored = 1;
    auto* field = new InspectorNumberField("Other", Binding<double>{[&] { return stored; }, [&](double v) { stored = v; }}, options);
    other.layout->addWidget(field);
    field->box()->selectAll();
    QTest::keyClicks(field->box(), "9");
    // Makes sure of the premise: the other field does not accept 9 and goes on holding an entry it
    // cannot commit.
    ASSERT_FALSE(field->commit());
    const int beeps = interaction->beeps;
    // The refused entry blocks the move before any preview: the slider returns to 8000 and the
    // engine stays at 0.8.
    control->slider()->setValue(2000);
    EXPECT_EQ(interaction->beeps, beeps + 1);
    EXPECT_EQ(control->slider()->value(), 8000);
    EXPECT_FLOAT_EQ(state.audioEngine().volume(), 0.8f);
}

TEST_F(ClickVolumeTest, TheStoredLevelRecordsNothingAndTheSliderSpeaksWholePercent)
{
    // 80 percent is the 0.8 already stored, so the commit changes nothing.
    typePercent("80");
    EXPECT_TRUE(state.undoStack().empty());
    EXPECT_FALSE(state.hasUnsavedChanges());
    EXPECT_EQ(InspectorVolumeControl::accessibleLevel(0.756), "76 percent");
    // 7560 is the level 0.756, or 75.6 percent, which is spoken as a rounded 76 instead of the raw
    // slider position.
    control->slider()->setValue(7560);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control->slider());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), "76 percent");
    EXPECT_EQ(accessible->text(QAccessible::Name), "Click Volume");
}

TEST(ClickVolumeSetterTest, IgnoresNonFiniteClampsAndLeavesTheEngineAloneWhileRestoring)
{
    AppState state(false);
    state.setClickVolume(0.5, false);
    // Not-a-number cannot be clamped to a sensible level, so the setter ignores it and keeps 0.5,
    // whereas the 3 below is finite and becomes 1.
    state.setClickVolume(NAN, true);
    EXPECT_FLOAT_EQ(state.clickVolume(), 0.5f);
    state.setClickVolume(3, true);
    EXPECT_FLOAT_EQ(state.clickVolume(), 1.0f);
    // While this flag is set the level is stored but not passed on: the state ends at 0.25 and the
    // engine keeps the earlier 1.0.
    state.isRestoringPreferences = true;
    state.setClickVolume(0.25, false);
    state.isRestoringPreferences = false;
    EXPECT_FLOAT_EQ(state.clickVolume(), 0.25f);
    EXPECT_FLOAT_EQ(state.audioEngine().volume(), 1.0f);
}

TEST(FilmVolumeSetterTest, ChangesTheActiveActsFilmAndUndoOnlyWhileThatFilmStays)
{
    AppState state(false);
    // Without an open show there is no film to change, so not even an undo step is recorded.
    state.setFilmVolume(0.5, true); // no show
    EXPECT_TRUE(state.undoStack().empty());
    ShowProject show("Concert");
    ASSERT_FALSE(show.acts.empty());
    show.acts[0].video = ShowVideo{};
    // The id is what ties an undo step to its film; the end of the test swaps it to stand for
    // another film.
    show.acts[0].video->id = Uuid::random();
    state.setShow(show);

    state.setFilmVolume(0.4, true);
    EXPECT_FLOAT_EQ(state.show()->acts[0].video->volume, 0.4f);
    EXPECT_EQ(state.undoTitle(), "Undo Change Film Volume");
    state.undo();
    EXPECT_FLOAT_EQ(state.show()->acts[0].video->volume, 1.0f);
    state.redo();
    EXPECT_FLOAT_EQ(state.show()->acts[0].video->volume, 0.4f);

    // Another film in the act: undo leaves it alone.
    state.modifyShow([](std::optional<ShowProject>& open) { open->acts[0].video->id = Uuid::random(); });
    // The step would bring back 1.0, but the film now has a different id, so its 0.4 stays.
    state.undo();
    EXPECT_FLOAT_EQ(state.show()->acts[0].video->volume, 0.4f);
}

} // namespace
