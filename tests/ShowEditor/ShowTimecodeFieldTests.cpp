/*
 * Checks the start timecode field by itself with a recording action, then joined to the state, and
 * the menu that switches between plain and drop-frame numbering. Typing changes a draft that is
 * judged at the field's frame rate; Return hands a valid draft to the action, whose answer decides
 * whether it is taken. setValue() supplies the model value that Escape goes back to.
 */
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "Show/ShowTimecode.h"
#include "ShowEditor/ShowEditorFixture.h"
#include "ShowEditor/ShowTimecodeField.h"
#include "ShowEditor/TimecodeNumberingControl.h"
#include "Controls/InspectorMenu.h"

#include <QLabel>

using namespace velmora::test;

namespace {

// A shown field whose apply action records what it is given and accepts unless told otherwise.
struct FieldRig {
    explicit FieldRig(double fps, bool confirm = false)
    {
        // The action holds a pointer to this rig, so a rig must stay where it was built and not be
        // copied.
        field = new ShowTimecodeField("Start Timecode", [this](const std::string& entry) {
            applied.push_back(entry);
            return accepts;
        });
        field->setFps(fps);
        field->setRequiresConfirmation(confirm);
        field->setValue("01:00:00:00");
        window.layout->addWidget(field);
        // A second place for the focus, so that tests can leave the field.
        window.layout->addWidget(other = new QLineEdit);
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(window.show());
        // Starts with the focus in the field, where a draft takes precedence over values set from
        // outside.
        field->input()->setFocus();
    }
    void type(const QString& text)
    {
        field->input()->selectAll();
        // The deletion is a keystroke of its own, so an empty text really empties the field;
        // keyClicks() with no characters would leave the old value.
        QTest::keyClick(field->input(), Qt::Key_Backspace);
        QTest::keyClicks(field->input(), text);
    }
    QString message() const { return field->validationLabel()->isVisibleTo(field) ? field->validationLabel()->text() : QString(); }
    bool buttonShown() const { return field->button()->isVisibleTo(field); }

    ShownWindow window;
    ShowTimecodeField* field = nullptr;
    QLineEdit* other = nullptr;
    std::vector<std::string> applied;
    bool accepts = true;
};

} // namespace

TEST(ShowTimecodeFieldTest, InvalidDraftsSayWhatIsWrongAndOnlyValidOnesApply)
{
    struct Case {
        double fps;
        QString draft;
        QString message; // empty: valid
    };
    // Frames run from 0 to one below the nominal rate, so 24 is too high at 24 fps. Drop-frame
    // leaves out two labels a minute at 29.97 fps and four at 59.94, hence the first labels 02 and
    // 04. A semicolon at 25 fps fails because that rate has no drop-frame counting.
    const Case cases[] = {
        {24, "01:00:00:24", "Use HH:MM:SS:FF (24 fps)."},
        {24, "01:00:00:23", ""},
        {29.97, "00:01:00;00",
         "The label 00:01:00;00 is skipped in drop-frame counting: every minute but each tenth starts at frame 02. "
         "Enter another value."},
        {59.94, "00:01:00;03",
         "The label 00:01:00;03 is skipped in drop-frame counting: every minute but each tenth starts at frame 04. "
         "Enter another value."},
        {29.97, "00:01:00;02", ""},
        {29.97, "nonsense", "Use HH:MM:SS:FF (30 fps)."},
        {25, "01:00:00;00", "Use a valid drop-frame address; skipped frame numbers are not valid."},
        {59.94, "", "Use HH:MM:SS:FF (60 fps)."}, // emptied while focused
    };
    for (const Case& c : cases) {
        FieldRig rig(c.fps);
        rig.type(c.draft);
        EXPECT_EQ(rig.message(), c.message) << c.draft.toStdString();
        // A valid draft that differs from the model brings up the button; an invalid one shows the
        // message in its place.
        EXPECT_EQ(rig.buttonShown(), c.message.isEmpty()) << c.draft.toStdString();
        // Return goes to valid and invalid drafts alike; the action must hear of the valid ones
        // only.
        QTest::keyClick(rig.field->input(), Qt::Key_Return);
        if (c.message.isEmpty()) {
            EXPECT_EQ(rig.applied, std::vector<std::string>{c.draft.toStdString()});
            EXPECT_FALSE(rig.buttonShown()); // committed: nothing left to apply
        } else {
            EXPECT_TRUE(rig.applied.empty());
            // Tab cannot leave an invalid entry; Escape brings the model value back.
            QTest::keyClick(rig.field->input(), Qt::Key_Tab);
            EXPECT_TRUE(rig.field->input()->hasFocus());
            QTest::keyClick(rig.field->input(), Qt::Key_Escape);
            EXPECT_EQ(rig.field->input()->text(), "01:00:00:00");
            EXPECT_EQ(rig.field->draft(), "01:00:00:00");
        }
    }
}

TEST(ShowTimecodeFieldTest, AnUnchangedEntryAppliesOnlyWhenAnEstimateIsConfirmed)
{
    {
        FieldRig rig(24);
        // Spaces around the entry do not count, so this draft equals the model value and there is
        // nothing to apply.
        rig.type("  01:00:00:00 ");
        EXPECT_FALSE(rig.buttonShown());
        QTest::keyClick(rig.field->input(), Qt::Key_Return);
        EXPECT_TRUE(rig.applied.empty());
    }
    // With confirmation required the button is there from the start, since accepting the value as
    // it stands is itself a change.
    FieldRig rig(24, true);
    EXPECT_TRUE(rig.buttonShown());
    EXPECT_EQ(rig.field->button()->text(), "Confirm");
    EXPECT_EQ(rig.field->button()->accessibleName(), "Confirm start timecode");
    EXPECT_TRUE(rig.field->button()->isEnabled());
    QTest::keyClick(rig.field->input(), Qt::Key_Tab); // leaving applies nothing unchanged
    EXPECT_TRUE(rig.applied.empty());
    rig.field->input()->setFocus();
    // Return is a deliberate confirmation and applies the same text that merely leaving the field
    // did not.
    QTest::keyClick(rig.field->input(), Qt::Key_Return);
    EXPECT_EQ(rig.applied, std::vector<std::string>{"01:00:00:00"});
    // Too short to be a timecode.
    rig.type("01:00");
    EXPECT_TRUE(rig.buttonShown()); // an estimate keeps its button, disabled while invalid
    EXPECT_FALSE(rig.field->button()->isEnabled());
}

TEST(ShowTimecodeFieldTest, ARefusedEntryKeepsTheDraftAndTypingWinsOverOutsideChanges)
{
    FieldRig rig(24);
    rig.accepts = false;
    rig.type("02:00:00:00");
    QTest::keyClick(rig.field->input(), Qt::Key_Return);
    // The action was asked once and said no, so the draft and its button stay for another try.
    EXPECT_EQ(rig.applied.size(), 1u);
    EXPECT_EQ(rig.field->draft(), "02:00:00:00");
    EXPECT_TRUE(rig.buttonShown());

    // The new value is kept as the model value though it is not shown, which is why Escape then
    // brings up 03:00:00:00 and not the 01:00:00:00 the rig began with.
    rig.field->setValue("03:00:00:00"); // the user is typing: the draft stays
    EXPECT_EQ(rig.field->input()->text(), "02:00:00:00");
    QTest::keyClick(rig.field->input(), Qt::Key_Escape);
    EXPECT_EQ(rig.field->input()->text(), "03:00:00:00");
    rig.other->setFocus();
    rig.field->setValue("04:00:00:00"); // not focused: the model wins
    EXPECT_EQ(rig.field->input()->text(), "04:00:00:00");
}

namespace {
class ShowTimecodeFieldStateTest : public ShowEditorFixture {};
} // namespace

TEST_F(ShowTimecodeFieldStateTest, TypingADropFrameStartPlacesTheCueOnThatFrame)
{
    makeShow({"A", "B"});
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(29.97)));
    app.setDropFrame(true);
    // The action below sets the start of the selected cue.
    app.selectShowCue(cueNamed("B"));

    ShownWindow window;
    // The state's answer is passed on, so a start it refuses would stay in the field as a draft.
    auto* field = new ShowTimecodeField("Start Timecode", [this](const std::string& text) { return app.setCueStartTimecode(text); });
    field->setFps(29.97);
    field->setValue(QString::fromStdString(app.smpteTimecode));
    window.layout->addWidget(field);
    ASSERT_TRUE(window.show());
    field->input()->setFocus();
    field->input()->selectAll();
    QTest::keyClicks(field->input(), "01:01:00;02");
    QTest::keyClick(field->input(), Qt::Key_Return);

    // Reads the stored start as seconds and writes it back as a label. Minute 1 skips ;00 and ;01,
    // so ;02 is its first frame, and a slip of one frame either way would show.
    const auto placed = ShowTimecode::seconds(cue("B").project.smpteTimecode, 29.97);
    ASSERT_TRUE(placed);
    EXPECT_EQ(ShowTimecode::string(*placed, 29.97, true), "01:01:00;02");
    EXPECT_EQ(app.smpteTimecode, "01:01:00;02");
}

TEST_F(ShowTimecodeFieldStateTest, TheNumberingMenuShowsOnlyAtDropFrameRatesAndRenumbers)
{
    makeShow({"A"});
    ShownWindow window;
    auto* control = new TimecodeNumberingControl(app);
    window.layout->addWidget(control);
    ASSERT_TRUE(window.show());
    EXPECT_FALSE(control->isVisible()); // 24 fps
    // The control follows the state by itself: no refresh is called before its visibility is
    // checked.
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(59.94)));
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(control->menu()->shownOption(), 0);
    control->menu()->choose(1);
    // The start keeps its frame and gets a new label. 01:00:00:00 counted plainly is frame
    // 216,000; drop-frame leaves out 4 labels in 54 minutes of the hour, 216 in all, so the label
    // moves on by 216 frames, which is 3 s and 36 frames.
    EXPECT_EQ(activeAct().origin, "01:00:03;36");
    EXPECT_EQ(control->menu()->shownOption(), 1);
    app.undo();
    EXPECT_EQ(control->menu()->shownOption(), 0);
}
