/*
 * Drives the cue list's selection, removal, inclusion and preview through the app object, without
 * a list widget. The fixture class passes the active act's cue order to each click or key as the
 * order shown, and reads the outcome back as cue names. Two states are followed side by side: the
 * set of selected rows with its anchor, and the single edited cue. Steps within a test build on
 * the selection, anchor and undo stack left by the ones before, so their order matters.
 */
#include "ShowEditor/ShowEditorFixture.h"

#include <QKeyEvent>

using namespace velmora::test;

namespace {

class CueListTest : public ShowEditorFixture {
protected:
    // Reads the active act anew on each call, so the order stays right after a removal, an undo or
    // a change of act.
    std::vector<Uuid> order()
    {
        std::vector<Uuid> ids;
        for (const ShowCue& cue : activeAct().cues)
            ids.push_back(cue.id);
        return ids;
    }
    // Returns whether the list handled the key. Cues opened by it are appended to activated, which
    // is not cleared between presses.
    bool key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, code, mods);
        return app.cueListKey(event, order(), [this](const Uuid& id) { activated.push_back(id); });
    }
    // Looks only at the active act's cues, so a selected id from another act would not show here;
    // checking that needs the size of the id set itself.
    std::set<std::string> selectedNames()
    {
        std::set<std::string> names;
        for (const ShowCue& cue : activeAct().cues)
            if (app.cueSelection().ids.count(cue.id))
                names.insert(cue.name);
        return names;
    }
    std::string editedName()
    {
        const ShowCue* edited = app.selectedShowCue();
        return edited ? edited->name : std::string();
    }

    std::vector<Uuid> activated;
};

} // namespace

TEST_F(CueListTest, ClicksAndKeysSelectWithinTheShownOrder)
{
    makeShow({"A", "B", "C", "D"});
    EXPECT_TRUE(app.selectCueRow(cueNamed("B"), order(), Qt::ShiftModifier)); // no anchor: B alone
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"B"}));
    // The lone Shift click on B also made B the anchor, so this one selects the range from B to C.
    app.selectCueRow(cueNamed("C"), order(), Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"B", "C"}));
    app.selectCueRow(cueNamed("A"), order(), Qt::ControlModifier); // toggles A, anchoring there
    // With Control held too, the range from the anchor A to D is added to the selection instead of
    // replacing it.
    app.selectCueRow(cueNamed("D"), order(), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"A", "B", "C", "D"}));
    app.selectCueRow(cueNamed("C"), order(), Qt::NoModifier);
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"C"}));

    // The plain click left the anchor on C, so Shift+Down extends from there to D.
    EXPECT_TRUE(key(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"C", "D"}));
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"D"})); // clamped at the last cue
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_TRUE(app.cueSelection().ids.empty());
    EXPECT_FALSE(key(Qt::Key_Return)); // no focus: not handled
    EXPECT_TRUE(key(Qt::Key_Up));      // nothing selected: the last cue
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"D"}));
    EXPECT_TRUE(key(Qt::Key_Return));
    // Exactly one entry also shows that the earlier unhandled Return opened nothing.
    EXPECT_EQ(activated, std::vector<Uuid>{cueNamed("D")});
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(selectedNames().size(), 4u);
    EXPECT_FALSE(key(Qt::Key_Space));
    EXPECT_FALSE(key(Qt::Key_Return, Qt::AltModifier));

    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(app.cueListKey(selectAll, {}, nullptr)); // an empty filtered list selects nothing
    EXPECT_TRUE(app.cueSelection().ids.empty());
    EXPECT_FALSE(app.cueSelection().anchor);

    // While exporting, clicks and keys are both refused and report false.
    app.setIsExporting(true);
    EXPECT_FALSE(app.selectCueRow(cueNamed("A"), order(), Qt::NoModifier));
    EXPECT_FALSE(key(Qt::Key_Down));
    app.setIsExporting(false);
}

TEST_F(CueListTest, AnotherActStartsFromItsOwnEditedCue)
{
    makeShow({"A", "B"});
    app.selectCueRow(cueNamed("A"), order(), Qt::NoModifier);
    app.selectCueRow(cueNamed("B"), order(), Qt::ShiftModifier);
    // The new act becomes the active one, so the cues added next, and order() from here on, belong
    // to it.
    ASSERT_TRUE(app.addAct());
    app.addShowCues({writeCue("C.mid"), writeCue("D.mid")});
    ASSERT_EQ(activeAct().cues.size(), 2u);
    app.selectShowCue(cueNamed("D"));
    // The selection still comes from the first act until this call brings it in line with the
    // edited cue D.
    app.reconcileCueSelection();
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"D"}));
    EXPECT_EQ(app.cueSelection().ids.size(), 1u); // nothing of the first act leaks over
    // C lies outside the selection, so an action on it takes C alone; once the range from D to C
    // is selected, the same action takes both.
    EXPECT_EQ(app.cueActionIDs(cueNamed("C")), (std::set<Uuid>{cueNamed("C")}));
    app.selectCueRow(cueNamed("C"), order(), Qt::ShiftModifier);
    EXPECT_EQ(app.cueActionIDs(cueNamed("C")), (std::set<Uuid>{cueNamed("C"), cueNamed("D")}));
}

TEST_F(CueListTest, RemovingAskedCuesOpensTheFollowingOneAndUndoBringsThemBack)
{
    makeShow({"A", "B", "C", "D"});
    ASSERT_EQ(cueNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
    app.selectShowCue(cueNamed("B"));
    const Uuid title = cueNamed("B");

    app.removeShowCues({title}, true); // the default button is Cancel
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Remove B from this show?");
    EXPECT_EQ(ui->alerts[0].message, "The original MIDI files will not be changed. You can undo this removal.");
    EXPECT_EQ(ui->alerts[0].buttons, (std::vector<std::string>{"Cancel", "Remove Cue"}));
    EXPECT_EQ(cueNames().size(), 4u);

    // The answer must be queued before the call that asks, since the alert is answered within
    // removeShowCues.
    ui->answerAlert("Remove Cue");
    app.removeShowCues({title}, true);
    EXPECT_EQ(cueNames(), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(editedName(), "C");
    EXPECT_EQ(selectedNames(), (std::set<std::string>{"C"}));
    EXPECT_EQ(lastUndoName(), "Remove Cue");
    EXPECT_TRUE(app.hasUnsavedChanges());

    app.undo();
    EXPECT_EQ(cueNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
    // Undo brings back the edited cue along with the removed one, and redo moves editing on to C
    // again.
    EXPECT_EQ(editedName(), "B");
    app.redo();
    EXPECT_EQ(editedName(), "C");

    // Removing the edited last cues opens the new last cue; removing all leaves no working cue.
    app.selectShowCue(cueNamed("D"));
    ui->answerAlert("Remove Cues");
    app.removeShowCues({cueNamed("C"), cueNamed("D")}, true);
    EXPECT_EQ(ui->alerts.back().title, "Remove 2 cues from this show?");
    EXPECT_EQ(cueNames(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(editedName(), "A");
    // With false as the second argument the cue goes without a question, so no answer is queued.
    app.removeShowCues({cueNamed("A")}, false);
    EXPECT_TRUE(cueNames().empty());
    EXPECT_FALSE(app.midiParser());
    EXPECT_TRUE(app.cueSelection().ids.empty());
    EXPECT_EQ(lastUndoName(), "Remove Cue");

    // The Delete key with nothing selected finds no target: no question.
    const std::size_t asked = ui->alerts.size();
    // Brings A back, so the list has a cue the key could take; the key still counts as handled
    // though nothing is selected.
    app.undo();
    app.setCueSelection({});
    EXPECT_TRUE(key(Qt::Key_Backspace));
    EXPECT_EQ(ui->alerts.size(), asked);
}

TEST_F(CueListTest, IncludingAndExcludingIsOneStepThatRestoresTheMixedState)
{
    makeShow({"A", "B", "C"});
    app.setShowCuesIncluded({cueNamed("A")}, false);
    // Drops the step that excluded A, so the stack holds only what the next call adds and is empty
    // again after its undo.
    app.setUndoStack({});
    app.setShowCuesIncluded({cueNamed("A"), cueNamed("B")}, false);
    EXPECT_EQ(lastUndoName(), "Exclude Cues");
    EXPECT_FALSE(cue("A").enabled);
    EXPECT_FALSE(cue("B").enabled);
    app.undo();
    // A was excluded before the step, so undo leaves it excluded and includes only B.
    EXPECT_FALSE(cue("A").enabled);
    EXPECT_TRUE(cue("B").enabled);
    app.setShowCuesIncluded({cueNamed("B"), cueNamed("C")}, true); // already included: nothing
    EXPECT_TRUE(app.undoStack().empty());
    app.setShowCuesIncluded({cueNamed("A")}, true);
    EXPECT_EQ(lastUndoName(), "Include Cues");
    EXPECT_TRUE(cue("A").enabled);
}

TEST_F(CueListTest, PreviewSeeksToTheCuesLeadInStart)
{
    makeShow({"A", "B"});
    app.selectShowCue(cueNamed("B"));
    ASSERT_TRUE(app.setCueStartTimecode("01:00:10:00"));
    app.selectShowCue(cueNamed("A"));
    // B starts 10 s into the act: a lead-in of 2 s gives 10 - 2 = 8, while 12 s would give -2 and
    // is held at 0.
    for (const auto& [leadIn, expected] : std::vector<std::pair<double, double>>{{2, 8}, {12, 0}}) {
        app.modifyShow([&](std::optional<ShowProject>& show) {
            for (ShowCue& cue : show->acts[show->activeIndex()].cues)
                if (cue.name == "B")
                    cue.leadIn = leadIn;
        });
        app.previewShowCue(cueNamed("B"));
        EXPECT_DOUBLE_EQ(app.showPosition, expected);
    }
}
