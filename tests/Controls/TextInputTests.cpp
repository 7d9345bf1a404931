/*
 * Tests the text box by itself, with callbacks that play its owner and record commits, cancels,
 * steps and focus changes. A plain line edit beside it gives the focus somewhere else to go, since
 * commits and refusals depend on the box gaining or losing it. The `accept` flag is the owner's
 * answer to a commit; when false, the box must hold on to the focus. Every test starts with the
 * focus on the other edit and with empty records.
 */
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using velmora::test::ShownWindow;

// A bare text box with a recording owner.
class NumericTextInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box = new NumericTextInput("Tempo", {.numeric = true});
        box->commit = [this] {
            ++commits;
            return accept;
        };
        box->cancel = [this] { ++cancels; };
        box->step = [this](int delta, Qt::KeyboardModifiers) { steps.push_back(delta); };
        box->focus = [this](bool focused) { focusChanges.push_back(focused); };
        other = new QLineEdit;
        shown.layout->addWidget(box);
        shown.layout->addWidget(other);
        ASSERT_TRUE(shown.show());
        other->setFocus();
        // Has to follow the focus move above, which is itself reported; otherwise a stray entry
        // would break the test that expects exactly one `true`.
        focusChanges.clear();
        commits = 0; // the box had the first focus and committed on leaving it
    }

    // What the owner records outlives the window, whose closing still reaches the box.
    bool accept = true;
    int commits = 0;
    int cancels = 0;
    std::vector<int> steps;
    std::vector<bool> focusChanges;
    ShownWindow shown;
    NumericTextInput* box = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(NumericTextInputTest, AFocusRequestFocusesOnceAndSelectsTheText)
{
    box->setDraft("120");
    // A request is known by its id: a new id moves the focus once, and setting the same id again
    // does nothing.
    const Uuid request = Uuid::random();
    box->setFocusRequest(request);
    EXPECT_FALSE(box->hasFocus()); // on the next turn of the main loop
    QApplication::processEvents();
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->selectedText(), "120");
    EXPECT_EQ(focusChanges, std::vector<bool>{true});
    other->setFocus();
    box->setFocusRequest(request); // the same request again
    // Gives a deferred focus change the chance to happen; without this turn the check below would
    // pass even if the repeated request had been honoured.
    QApplication::processEvents();
    EXPECT_FALSE(box->hasFocus());
}

TEST_F(NumericTextInputTest, EscapeCancelsWithoutCommittingAndCommitRequestsOnlyReachAnEditingBox)
{
    // With no box being edited there is nothing to refuse, so the request succeeds without calling
    // `commit`.
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_EQ(commits, 0); // not editing
    box->setFocus();
    // Escape also takes the focus away, but without the commit that leaving the box otherwise
    // causes.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(commits, 0);
    EXPECT_FALSE(box->hasFocus());
    box->setFocus();
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_EQ(commits, 1);
}

TEST_F(NumericTextInputTest, ArrowsStepOnlyNumbersAndNeverWithCommandOrControl)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    // Shift does not block the step or change its delta, which stays -1; the modifiers reach the
    // owner as a separate argument.
    QTest::keyClick(box, Qt::Key_Down, Qt::ShiftModifier);
    // Both modifiers are tried because Qt on macOS reports Command as `ControlModifier` and
    // Control as `MetaModifier`. Of the four presses only the first two step, giving 1 and -1.
    QTest::keyClick(box, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Up, Qt::MetaModifier);
    EXPECT_EQ(steps, (std::vector<int>{1, -1}));

    auto* name = new NumericTextInput("Name", {.numeric = false});
    // Set only to show that it is not called: with `numeric` false the count stays at the two
    // steps recorded above.
    name->step = [this](int delta, Qt::KeyboardModifiers) { steps.push_back(delta); };
    shown.layout->addWidget(name);
    name->show();
    name->setFocus();
    name->setDraft("abc");
    name->setCursorPosition(1);
    QTest::keyClick(name, Qt::Key_Down); // a plain line's own handling
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_EQ(name->text(), "abc");
    EXPECT_EQ(name->objectName(), "number.Name");
}

TEST_F(NumericTextInputTest, ARefusedEntryKeepsTheFocusOnTabAndClicksElsewhere)
{
    accept = false;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(box->hasFocus());
    // Stands in for a click on the other edit. The box regains the focus on a later turn of the
    // event loop, hence the `processEvents` before the check.
    other->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(box->hasFocus()); // taken back
    accept = true;
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(focusChanges.back(), false);
}

TEST_F(NumericTextInputTest, UndoInsideTheBoxUndoesTypingNotTheDocument)
{
    AppState state(false);
    // An entry in the document's undo stack, with empty actions; it must still be there after the
    // key press meant for the box.
    state.pushGeneralUndo("Earlier", [] {}, [] {});
    box->setFocus();
    // The draft is the base that undo returns to: "12" plus the typed "3" gives "123", and one
    // undo gives "12".
    box->setDraft("12");
    QTest::keyClicks(box, "3");
    EXPECT_EQ(box->text(), "123");
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->text(), "12");
    EXPECT_EQ(state.undoStack().size(), 1u);
}

TEST_F(NumericTextInputTest, MixedShowsItsPlaceholder)
{
    box->setPlaceholder(QString("None"));
    EXPECT_EQ(box->placeholderText(), "None");
    // Mixed only covers the box's own placeholder, which has to come back when mixed ends.
    box->setMixed(true);
    EXPECT_EQ(box->placeholderText(), "Mixed");
    box->setMixed(false);
    EXPECT_EQ(box->placeholderText(), "None");
}

} // namespace
