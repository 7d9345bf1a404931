/*
 * Types into an inspector text field with simulated keys in a shown window and checks what reaches
 * the application state. The fixture binds the field's getter to the cue name and its setter to
 * `renameCue`, and a signal carries state changes back, so its tests act at one end and read the
 * name, the undo stack or the box at the other. A commit can come from Return, Tab, loss of focus
 * or `DocumentEditing::requestCommit`. Two tests stand apart from the fixture: one binds a field
 * to a local string, the other calls `renameShow` with no widget.
 */
#include "Controls/InspectorTextField.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/ScriptedUserInteraction.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The cue-name field as the inspector wires it: commits go through the rename.
class CueNameFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sets the starting name without an undo entry, which lets the tests count undo steps from
        // zero.
        state.setCueName("Cue 1M1");
        field = new InspectorTextField(
            "Cue Name",
            Binding<QString>{[this] { return QString::fromStdString(state.cueName()); },
                             [this](const QString& name) { state.renameCue(name.toStdString()); }},
            {.allowsEmpty = false});
        // The binding is only a getter and a setter, so news of a change has to arrive through
        // this connection.
        QObject::connect(&state, &AppState::cueNameChanged, field, &InspectorTextField::boundTextChanged);
        shown.layout->addWidget(field);
        ASSERT_TRUE(shown.show());
        // Comes after the wait in `show()`, because a widget gets the keyboard focus only in an
        // active window.
        field->box()->setFocus();
    }

    // Replaces the whole text, then presses `key`. `Qt::Key_unknown` means no closing key, which
    // leaves the text typed but not committed.
    void type(const QString& text, Qt::Key key = Qt::Key_Return)
    {
        field->box()->selectAll();
        QTest::keyClick(field->box(), Qt::Key_Backspace);
        QTest::keyClicks(field->box(), text);
        if (key != Qt::Key_unknown)
            QTest::keyClick(field->box(), key);
    }

    velmora::test::ScopedUserInteraction interaction;
    AppState state{false};
    // Declared after `state`, so it is destroyed first: the field goes with its window while the
    // state behind its binding still exists.
    velmora::test::ShownWindow shown;
    InspectorTextField* field = nullptr;
};

// Another cue was chosen while the field still showed the old one and had the keyboard (its view
// re-reads on the next turn): leaving the field must not give the new cue the old cue's name.
TEST_F(CueNameFieldTest, LeavingTheFieldUntouchedNeverWritesAnOlderName)
{
    // Without the signal the field keeps its old text, which is the moment this test needs; the
    // check of "Cue 1M1" below proves it was reached.
    QObject::disconnect(&state, &AppState::cueNameChanged, field, &InspectorTextField::boundTextChanged);
    state.setCueName("Waltz");
    ASSERT_EQ(field->box()->text(), "Cue 1M1");
    // The box was never edited, so leaving it writes nothing and re-reads the binding, which now
    // gives "Waltz".
    field->box()->clearFocus();
    EXPECT_EQ(state.cueName(), "Waltz");
    EXPECT_TRUE(state.undoStack().empty());
    EXPECT_EQ(field->box()->text(), "Waltz");
}

TEST_F(CueNameFieldTest, ARenameIsTrimmedShownTrimmedAndUndoable)
{
    EXPECT_EQ(field->box()->objectName(), "text.Cue Name");
    EXPECT_EQ(field->box()->accessibleName(), "Cue Name");
    type("  Main Title  ");
    EXPECT_EQ(state.cueName(), "Main Title");
    EXPECT_EQ(field->box()->text(), "Main Title");
    EXPECT_TRUE(state.hasUnsavedChanges());
    ASSERT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(state.undoTitle(), "Undo Rename Cue");
    state.undo();
    EXPECT_EQ(state.cueName(), "Cue 1M1");
    EXPECT_EQ(field->box()->text(), "Cue 1M1");
    state.redo();
    EXPECT_EQ(state.cueName(), "Main Title");
}

TEST_F(CueNameFieldTest, TheSameNameRecordsNothing)
{
    // The leading space makes the text differ from the stored name, but after trimming both are
    // "Cue 1M1", so there is no undo step and no unsaved change.
    type(" Cue 1M1");
    EXPECT_TRUE(state.undoStack().empty());
    EXPECT_FALSE(state.hasUnsavedChanges());
    EXPECT_EQ(field->box()->text(), "Cue 1M1");
}

TEST_F(CueNameFieldTest, ABlankNameIsRefusedUntilEscapeRestoresTheName)
{
    // Three spaces trim to nothing, and `allowsEmpty` is false, so Return leaves the field in
    // error with the focus still in the box.
    type("   ");
    ASSERT_TRUE(field->error());
    EXPECT_EQ(*field->error(), "Enter a name.");
    EXPECT_TRUE(field->messageLabel()->isVisibleTo(field));
    EXPECT_TRUE(field->box()->hasFocus());
    EXPECT_EQ(state.cueName(), "Cue 1M1");
    // Counted from here, so that a beep from the refused Return would not upset the check.
    const int beeps = interaction->beeps;
    EXPECT_FALSE(DocumentEditing::requestCommit());
    EXPECT_EQ(interaction->beeps, beeps + 1);
    // Escape drops the refused text and its error; after that nothing is left to block a document
    // action.
    QTest::keyClick(field->box(), Qt::Key_Escape);
    EXPECT_FALSE(field->error());
    EXPECT_EQ(field->box()->text(), "Cue 1M1");
    EXPECT_TRUE(DocumentEditing::requestCommit());
}

TEST_F(CueNameFieldTest, TabAndDocumentActionsCommitAPendingName)
{
    type("Reel 2", Qt::Key_unknown);
    EXPECT_EQ(state.cueName(), "Cue 1M1");
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_EQ(state.cueName(), "Reel 2");
    type("Reel 3", Qt::Key_Tab);
    EXPECT_EQ(state.cueName(), "Reel 3");
    EXPECT_EQ(state.undoStack().size(), 2u);
}

TEST_F(CueNameFieldTest, AnOutsideRenameDoesNotOverwriteTyping)
{
    // The draft wins twice: it stays in the box when the name changes to "Elsewhere", and it
    // replaces that name on leaving.
    type("Typing", Qt::Key_unknown);
    state.renameCue("Elsewhere");
    EXPECT_EQ(field->box()->text(), "Typing");
    field->box()->clearFocus();
    EXPECT_EQ(state.cueName(), "Typing"); // leaving the box commits
}

TEST(InspectorTextFieldTest, AMixedFieldLeftAloneKeepsTextsButAnEditCounts)
{
    velmora::test::ShownWindow shown;
    QString stored = "A";
    int writes = 0;
    auto* field = new InspectorTextField(
        "Label", Binding<QString>{[&] { return stored; }, [&](const QString& text) { stored = text; ++writes; }},
        {.allowsEmpty = true});
    shown.layout->addWidget(field);
    ASSERT_TRUE(shown.show());
    field->box()->clearFocus();
    field->setMixed(true);
    EXPECT_EQ(field->box()->text(), "");
    EXPECT_EQ(field->box()->placeholderText(), "Mixed");
    // The box is empty while "A" is stored, yet the commit succeeds without a write because nobody
    // edited the text.
    EXPECT_TRUE(field->commit());
    EXPECT_EQ(writes, 0);
    // Typing and deleting everything is an edit: an empty text is written where allowed.
    field->box()->setFocus();
    // The text ends as it began, empty, so comparing texts would find no change; the edit itself
    // has to count, and `stored` goes from "A" to "".
    QTest::keyClicks(field->box(), "x");
    QTest::keyClick(field->box(), Qt::Key_Backspace);
    EXPECT_TRUE(field->commit());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored, "");
}

TEST(RenameShowTest, TrimsIgnoresEmptyAndUndoes)
{
    AppState state(false);
    state.renameShow("Nothing open");
    EXPECT_TRUE(state.undoStack().empty());
    state.setShow(ShowProject("Concert"));
    // Neither call is a rename: the first trims to nothing, the second to the name the show
    // already has.
    state.renameShow("   ");
    state.renameShow("Concert ");
    EXPECT_TRUE(state.undoStack().empty());
    state.renameShow("  Gala  ");
    EXPECT_EQ(state.show()->name, "Gala");
    EXPECT_TRUE(state.hasUnsavedChanges());
    EXPECT_EQ(state.undoTitle(), "Undo Rename Show");
    state.undo();
    EXPECT_EQ(state.show()->name, "Concert");
    state.redo();
    EXPECT_EQ(state.show()->name, "Gala");
}

} // namespace
