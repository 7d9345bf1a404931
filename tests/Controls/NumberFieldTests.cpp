/*
 * Drives a number field with keys, clicks and drags, and checks the state's value, the text in the
 * box and the undo stack against each other. A commit, a step or a scrub writes through the
 * binding and reports the values before and after, from which the fixture records one undo step.
 * The property's change signal runs the other way and brings the box up to date after an undo or
 * an outside write, unless a draft is being typed. An entry that cannot be committed blocks
 * stepping, scrubbing and document commit requests until Escape drops it.
 */
#include "Controls/ControlDriving.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorStepper.h"
#include "Controls/NumericScrubSurface.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"
#include "Support/ScriptedUserInteraction.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using velmora::test::dragVertically;
using velmora::test::sendMouse;

// A number field over the state's additional film time (seconds, 0 … 10 by 0.1), wired the way an
// inspector wires it: committed changes become one undo step, and the field follows the property.
class NumberFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The field reads and writes with the default locale, so without this "4.25" would be
        // refused where the separator is a comma.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Set directly, so it leaves the undo stack empty and the counts in the tests start from
        // none.
        state.setAdditionalVideoTime(3.0);
        field = makeField(options);
        ASSERT_TRUE(shown.show());
        field->box()->setFocus();
        ASSERT_TRUE(field->box()->hasFocus());
    }

    // The default locale belongs to the whole process and would leak into later tests.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    InspectorNumberField* makeField(InspectorNumberField::Options fieldOptions)
    {
        auto* made = new InspectorNumberField(
            "Pre-roll", Binding<double>{[this] { return state.additionalVideoTime(); }, [this](double v) { state.setAdditionalVideoTime(v); }},
            fieldOptions);
        // The values are copied, as the closures run long after this call. Undo only writes the
        // property; its signal is what brings the box back.
        made->onUndoableChange = [this](double before, double after) {
            state.pushGeneralUndo("Change Pre-roll", [this, before] { state.setAdditionalVideoTime(before); },
                                  [this, after] { state.setAdditionalVideoTime(after); });
        };
        // The field is the receiver, so deleting it, as the whole number test does, also ends the
        // connection.
        QObject::connect(&state, &AppState::additionalVideoTimeChanged, made, &InspectorNumberField::boundValueChanged);
        shown.layout->addWidget(made);
        // Tests add a second field to a window already on screen, where the layout alone would
        // show it only after a later event.
        made->show();
        return made;
    }

    void type(const QString& text, int key = Qt::Key_Return)
    {
        // Keys go straight to the box whether or not it has the focus, and the selection makes
        // them replace the old text.
        field->box()->selectAll();
        QTest::keyClicks(field->box(), text);
        QTest::keyClick(field->box(), static_cast<Qt::Key>(key));
    }

    QPointF unitCentre() const { return QPointF(field->suffixSurface()->rect().center()); }

    static InspectorNumberField::Options defaultOptions()
    {
        InspectorNumberField::Options o;
        o.lower = 0;
        o.upper = 10;
        o.step = 0.1;
        o.precision = 1;
        o.suffix = " s ";
        o.showsStepper = true;
        return o;
    }

    velmora::test::ScopedUserInteraction interaction;
    AppState state{false};
    velmora::test::ShownWindow shown;
    InspectorNumberField::Options options = defaultOptions();
    InspectorNumberField* field = nullptr;
};

TEST_F(NumberFieldTest, ShowsTheBoundValueWithItsUnitAndNames)
{
    EXPECT_EQ(field->box()->text(), "3");
    EXPECT_EQ(field->box()->accessibleName(), "Pre-roll");
    EXPECT_EQ(field->box()->objectName(), "number.Pre-roll");
    EXPECT_EQ(field->box()->height(), 28);
    EXPECT_FALSE(field->suffixSurface()->toolTip().isEmpty());
    const auto labels = field->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "s"; })); // trimmed
    EXPECT_EQ(field->stepper()->upButton()->accessibleName(), "Pre-roll Increment");
}

TEST_F(NumberFieldTest, TypedEntryCommitsOnceAsOneUndoStep)
{
    type("4.25");
    // Half rounds away from zero: 4.25 × 10 = 42.5, which becomes 43 and so 4.3.
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 4.3);
    EXPECT_EQ(field->box()->text(), "4.3");
    EXPECT_FALSE(field->box()->hasFocus()); // Return ends editing
    ASSERT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(state.undoTitle(), "Undo Change Pre-roll");
    state.undo();
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    EXPECT_EQ(field->box()->text(), "3"); // follows the property

    // The same value again records nothing.
    field->box()->setFocus();
    // The undo above emptied the stack, and "3.0" reads as the value already there, so a step
    // recorded here would show as one.
    type("3.0");
    EXPECT_EQ(state.undoStack().size(), 0u);
}

TEST_F(NumberFieldTest, RefusedEntriesKeepTheDraftTheFocusAndTheOldValueAndRefuseDocumentActions)
{
    // Only "11" is a finite number, and it is above the upper bound. A refused draft keeps the
    // focus, so the next pass simply types over it.
    for (const char* text : {"abc", "11", "nan", "inf"}) {
        SCOPED_TRACE(text);
        type(text);
        EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
        EXPECT_EQ(field->box()->text(), text);
        EXPECT_TRUE(field->box()->hasFocus());
        ASSERT_TRUE(field->error());
        EXPECT_EQ(*field->error(), "Enter a number from 0 to 10.");
        EXPECT_TRUE(field->messageLabel()->isVisibleTo(field));
    }
    // Tab is consumed and focus stays.
    QTest::keyClick(field->box(), Qt::Key_Tab);
    EXPECT_TRUE(field->box()->hasFocus());
    // A document action is refused with a beep.
    const int beeps = interaction->beeps;
    EXPECT_FALSE(DocumentEditing::requestCommit());
    EXPECT_EQ(interaction->beeps, beeps + 1);
    // Stepping is blocked by the invalid entry.
    QTest::keyClick(field->box(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    // Escape restores the committed display and clears the message.
    QTest::keyClick(field->box(), Qt::Key_Escape);
    EXPECT_EQ(field->box()->text(), "3");
    EXPECT_FALSE(field->error());
    EXPECT_FALSE(field->messageLabel()->isVisibleTo(field));
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_EQ(state.undoStack().size(), 0u);
}

TEST_F(NumberFieldTest, APendingEntryIsCommittedBeforeADocumentAction)
{
    field->box()->selectAll();
    QTest::keyClicks(field->box(), "5");
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    // Typing alone wrote nothing. The request makes the field commit its draft, and the true
    // answer means the action may go on.
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 5.0);
    EXPECT_EQ(state.undoStack().size(), 1u);
}

TEST_F(NumberFieldTest, ArrowsAndStepperStepWithFineAndCoarseFactorsWithinTheRange)
{
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    // One field runs through all cases, so each result builds on the last: 3.0 + 0.1, then + 1, -
    // 0.1, + 0.1 and no change.
    const Step steps[] = {
        {Qt::Key_Up, Qt::NoModifier, 3.1},
        {Qt::Key_Up, Qt::ShiftModifier, 4.1},
        {Qt::Key_Down, Qt::AltModifier, 4.0}, // 0.01 is below what one decimal shows: 0.1
        {Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier, 4.1}, // Option wins
        {Qt::Key_Up, Qt::ControlModifier, 4.1},                 // never steps with Control
    };
    for (const auto& s : steps) {
        QTest::keyClick(field->box(), s.key, s.modifiers);
        EXPECT_DOUBLE_EQ(state.additionalVideoTime(), s.expected);
    }
    // From 4.1 five coarse steps reach 9.1, the sixth is held at 10 and the rest stay there.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(field->box(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 10.0);
    QTest::mouseClick(field->stepper()->downButton(), Qt::LeftButton); // no modifiers held now
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 9.9);
    EXPECT_EQ(field->box()->text(), "9.9");
}

TEST_F(NumberFieldTest, AScrubDragIsOneUndoStepOfAStepPerFourPoints)
{
    auto* surface = field->suffixSurface();
    // 40 points up: 10 steps of 0.1.
    dragVertically(surface, unitCentre(), -40);
    EXPECT_NEAR(state.additionalVideoTime(), 4.0, 1e-9);
    EXPECT_FALSE(EditingGesture::active());
    ASSERT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(state.undoTitle(), "Undo Change Pre-roll");
    state.undo();
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);

    // Shift: 10 × 0.1 per step, downwards decreases.
    dragVertically(surface, unitCentre(), 8, Qt::ShiftModifier);
    EXPECT_NEAR(state.additionalVideoTime(), 1.0, 1e-9);
    // Ctrl's 0.01 (the desktop keeps Alt drags) is finer than one decimal shows: the step stays 0.1.
    state.setAdditionalVideoTime(3.0);
    dragVertically(surface, unitCentre(), -40, Qt::ControlModifier);
    EXPECT_NEAR(state.additionalVideoTime(), 4.0, 1e-9);
}

TEST_F(NumberFieldTest, OptionScrubsATenthOfTheStepWhereThePrecisionShowsIt)
{
    InspectorNumberField::Options fine = defaultOptions();
    // With a step of 1 and two decimals, Option's tenth is 0.1, which the precision can show, so
    // it is not raised.
    fine.step = 1;
    fine.precision = 2;
    auto* second = makeField(fine);
    auto* surface = second->suffixSurface();
    // 10 steps of 0.1, then 10 steps of 10 held at the upper bound.
    dragVertically(surface, QPointF(surface->rect().center()), -40, Qt::AltModifier);
    EXPECT_NEAR(state.additionalVideoTime(), 4.0, 1e-9);
    dragVertically(surface, QPointF(surface->rect().center()), -40, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 10.0);
    EXPECT_EQ(state.undoStack().size(), 2u);
}

TEST_F(NumberFieldTest, AScrubClampsWithoutADeadZoneAndEveryValueIsInRangeAndRounded)
{
    std::vector<double> seen;
    QObject::connect(&state, &AppState::additionalVideoTimeChanged, [&seen](double v) { seen.push_back(v); });
    auto* surface = field->suffixSurface();
    // 200 points up with Shift would be 50 units; the range stops it at 10. Then 4 points down.
    dragVertically(surface, unitCentre(), -200, Qt::ShiftModifier, false);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 10.0);
    // Shift is no longer held, so 4 points down are one step of 0.1: 10.0 - 0.1 = 9.9. Had the
    // overshoot of 43 units been kept, the value would still stand at 10.
    sendMouse(surface, QEvent::MouseMove, unitCentre() + QPointF(0, -196), Qt::NoModifier);
    EXPECT_NEAR(state.additionalVideoTime(), 9.9, 1e-9);
    sendMouse(surface, QEvent::MouseButtonRelease, unitCentre() + QPointF(0, -196));
    for (double v : seen) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 10.0);
        EXPECT_NEAR(v * 10, std::round(v * 10), 1e-9);
    }
    EXPECT_EQ(state.undoStack().size(), 1u);
}

TEST_F(NumberFieldTest, EscapeCancelsAScrubAndSmallPressesDoNothing)
{
    auto* surface = field->suffixSurface();
    // Just short of the 4 points a step takes, so nothing is written and no gesture stays open.
    dragVertically(surface, unitCentre(), -3.9, Qt::NoModifier, true, 1.3);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    EXPECT_FALSE(EditingGesture::active());

    dragVertically(surface, unitCentre(), -40, Qt::NoModifier, false);
    EXPECT_TRUE(EditingGesture::active());
    // The surface takes the focus during a drag, since that is how Escape reaches it.
    EXPECT_TRUE(surface->hasFocus());
    QTest::keyClick(surface, Qt::Key_A); // swallowed
    EXPECT_TRUE(EditingGesture::active());
    QTest::keyClick(surface, Qt::Key_Escape);
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    EXPECT_EQ(field->box()->text(), "3");
    EXPECT_TRUE(state.undoStack().empty());
    // The rest of the press does nothing.
    sendMouse(surface, QEvent::MouseMove, unitCentre() + QPointF(0, -80));
    sendMouse(surface, QEvent::MouseButtonRelease, unitCentre() + QPointF(0, -80));
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
}

TEST_F(NumberFieldTest, AnInvalidEntryElsewhereRefusesTheScrubWithABeep)
{
    InspectorNumberField::Options other = defaultOptions();
    other.upper = 5;
    auto* second = makeField(other);
    second->box()->setFocus();
    second->box()->selectAll();
    QTest::keyClicks(second->box(), "99");
    ASSERT_FALSE(second->commit());

    const int beeps = interaction->beeps;
    // The scrub is refused because the other field cannot commit its entry. That refusal beeps
    // once, and no gesture begins.
    dragVertically(field->suffixSurface(), unitCentre(), -40);
    EXPECT_EQ(interaction->beeps, beeps + 1);
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    EXPECT_TRUE(state.undoStack().empty());

    // Its own invalid entry refuses its own scrub before any gesture starts: no beep.
    QTest::keyClick(second->box(), Qt::Key_Escape);
    field->box()->setFocus();
    field->box()->selectAll();
    QTest::keyClicks(field->box(), "x");
    dragVertically(field->suffixSurface(), unitCentre(), -40);
    EXPECT_EQ(interaction->beeps, beeps + 1);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
}

TEST_F(NumberFieldTest, ADisabledFieldEndsADragAsCancelledAndCannotBeScrubbed)
{
    auto* surface = field->suffixSurface();
    dragVertically(surface, unitCentre(), -40, Qt::NoModifier, false);
    ASSERT_TRUE(EditingGesture::active());
    // The drag had moved the value by 10 steps. Disabling ends it as Escape would, putting back
    // 3.0, and the later drag is not taken at all.
    field->setEnabled(false);
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    sendMouse(surface, QEvent::MouseButtonRelease, unitCentre());
    dragVertically(surface, unitCentre(), -40);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 3.0);
    EXPECT_TRUE(state.undoStack().empty());
}

TEST_F(NumberFieldTest, AMixedFieldShowsMixedKeepsValuesWhenBlankAndWritesATypedEqualValue)
{
    field->box()->clearFocus(); // a focused field keeps what it shows
    field->setMixed(true);
    EXPECT_EQ(field->box()->text(), "");
    EXPECT_EQ(field->box()->placeholderText(), "Mixed");
    // A blank mixed field has nothing to write, so the commit succeeds and the stack stays empty.
    EXPECT_TRUE(field->commit());
    EXPECT_TRUE(state.undoStack().empty());
    type("3");
    EXPECT_EQ(state.undoStack().size(), 1u); // written even though it equals the value
}

TEST_F(NumberFieldTest, AnOutsideChangeDoesNotOverwriteTyping)
{
    field->box()->selectAll();
    QTest::keyClicks(field->box(), "7");
    state.setAdditionalVideoTime(6.0);
    EXPECT_EQ(field->box()->text(), "7");
    QTest::keyClick(field->box(), Qt::Key_Escape);
    // Escape shows what the property holds now, 6, not the 3 that stood there when typing began.
    EXPECT_EQ(field->box()->text(), "6");
    state.setAdditionalVideoTime(2.0);
    EXPECT_EQ(field->box()->text(), "2");
}

TEST_F(NumberFieldTest, WholeNumberFieldsStepByAtLeastOneAndSayWholeNumber)
{
    InspectorNumberField::Options whole = defaultOptions();
    whole.precision = 0;
    whole.step = 0.5;
    // type works on field, so the fixture's field is replaced, not joined by a second one.
    delete field;
    field = makeField(whole);
    field->box()->setFocus();
    // A step of 0.5 is below what whole numbers can show and is raised to 1: 3 becomes 4.
    QTest::keyClick(field->box(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 4.0);
    // In range but not whole, so it is refused rather than rounded.
    type("2.5");
    ASSERT_TRUE(field->error());
    EXPECT_EQ(*field->error(), "Enter a whole number from 0 to 10.");
}

} // namespace
