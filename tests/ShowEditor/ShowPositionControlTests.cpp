// The show position readout of the control bar: typing, stepping and dragging a timecode, read back
// from the seeks it asks the state for.

#include "Controls/NumericTextInput.h"
#include "Controls/ReadoutKeyboardAccess.h"
#include "Controls/ShownWindow.h"
#include "ShowEditor/ShowEditorFixture.h"
#include "ShowEditor/ShowPositionControl.h"
#include "State/EditingGesture.h"
#include "Support/MainLoopWait.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

using namespace velmora::test;

namespace {

// Plays the part of the film for the control. A seek the control asks for goes through the
// playback hooks into `seeks` and back to the control as its new position. makeAct() only installs
// the hooks; showControl() has to follow before anything seeks, because the seek hook uses the
// `control` pointer unchecked.
class ShowPositionControlTest : public ShowEditorFixture {
protected:
    // A show whose active act counts from `origin` at `fps` and lasts 60 s; seeks are recorded.
    void makeAct(const std::string& origin, double fps)
    {
        makeShow({"A"});
        // Origin and rate are written straight into the active act. A semicolon before the frames,
        // as in 10:00:00;00, makes its labels drop-frame.
        app.modifyShow([&](std::optional<ShowProject>& show) {
            show->acts[show->activeIndex()].origin = origin;
            show->acts[show->activeIndex()].frameRate = fps;
        });
        useHooks();
    }
    void useHooks()
    {
        // Fixes the end of the act: 60 s at 25 fps are 1,500 frames, so an act from 10:00:00:00
        // ends at 10:01:00:00.
        app.showPlaybackHooks.showDuration = [] { return 60.0; };
        // Handing the time back lets successive steps build on each other: 2.08 s, one frame up to
        // 2.12 s, ten frames down to 1.72 s.
        app.showPlaybackHooks.seekFilm = [this](double time) {
            seeks.push_back(time);
            control->setPosition(time);
        };
    }
    void showControl(bool caption = true)
    {
        control = new ShowPositionControl(app, caption);
        window.layout->addWidget(control);
        ASSERT_TRUE(window.show());
    }
    // Types into the open entry and presses Return.
    void type(const QString& text)
    {
        // The entry must be open, and the events of its opening handled, before keys are sent to
        // it. Selecting all makes the keys replace what is there, which matters when a refused
        // entry is still open with its old text.
        control->beginEditing();
        QApplication::processEvents();
        NumericTextInput* entry = control->entry();
        entry->selectAll();
        QTest::keyClicks(entry, text);
        QTest::keyClick(entry, Qt::Key_Return);
        QApplication::processEvents();
    }

    ShownWindow window;
    ShowPositionControl* control = nullptr;
    std::vector<double> seeks;
};

TEST_F(ShowPositionControlTest, TheReadoutShowsTheActsTimecodeAndATypedTimecodeSeeksThere)
{
    makeAct("10:00:00:00", 25);
    showControl();
    control->setPosition(1.0);
    EXPECT_EQ(control->display(), "10:00:01:00");
    type("10:00:01:12");
    ASSERT_EQ(seeks.size(), 1u);
    // The origin is 10:00:00:00, so the typed label is 1 s and 12 frames into the act: 1 + 12/25 =
    // 1.48.
    EXPECT_NEAR(seeks.back(), 1.48, 1e-9);
    EXPECT_FALSE(control->entryError());
    EXPECT_EQ(control->caption()->text(), "Timecode");
    EXPECT_EQ(control->caption()->toolTip(), "Current Show Position");
}

TEST_F(ShowPositionControlTest, EntriesOutsideTheActOrUnreadableAreRefusedAndExplained)
{
    makeAct("10:00:00:00", 25);
    showControl();
    struct Case {
        QString text;
        std::optional<double> seek;
        QString caption;
    };
    // The first two labels lie one frame before the origin and one frame after the end; the last
    // two are the bounds themselves, which are accepted.
    const Case cases[] = {
        {"09:59:59:24", std::nullopt, "Outside Act Range"},
        {"10:01:00:01", std::nullopt, "Outside Act Range"},
        {"ten o'clock", std::nullopt, "Use HH:MM:SS:FF"},
        {"10:00:00:00", 0.0, "Timecode"},
        {"10:01:00:00", 60.0, "Timecode"}, // exactly the act's end
    };
    for (const Case& c : cases) {
        seeks.clear();
        // A refused case leaves its entry open. Escape closes it so that the next case starts from
        // the plain readout.
        if (control->isEditing())
            QTest::keyClick(control->entry(), Qt::Key_Escape);
        type(c.text);
        // No recorded seek counts as a refusal, compared with the case's empty optional.
        EXPECT_EQ(seeks.empty() ? std::nullopt : std::optional<double>(seeks.back()), c.seek) << c.text.toStdString();
        EXPECT_EQ(control->caption()->text(), c.caption) << c.text.toStdString();
        // `!c.seek` asks whether a seek is expected at all, not whether it is zero: the origin's
        // 0.0 is an accepted entry.
        EXPECT_EQ(control->entryError(), !c.seek) << c.text.toStdString();
        // A refused entry stays open for correction.
        EXPECT_EQ(control->isEditing(), !c.seek) << c.text.toStdString();
    }
    type("09:00:00:00");
    EXPECT_EQ(control->caption()->toolTip(), "Enter a timecode between 10:00:00:00 and 10:01:00:00.");
    QTest::keyClick(control->entry(), Qt::Key_Escape);
    EXPECT_FALSE(control->entryError());
    EXPECT_FALSE(control->isEditing());
}

TEST_F(ShowPositionControlTest, ALabelDropFrameCountingSkipsIsExplained)
{
    // The act starts on a tenth minute, where label ;00 exists; a minute later ;00 and ;01 are
    // left out.
    makeAct("10:00:00;00", 29.97);
    showControl();
    // Minute 1 begins at frame 1,800, while 60 s at 29.97 fps hold only about 1,798 frames. The
    // label is thus past the end of the act too, and the skipped label is the reason that gets
    // shown.
    type("10:01:00;00");
    EXPECT_TRUE(control->entryError());
    EXPECT_EQ(control->caption()->text(), "Skipped in Drop-Frame");
    EXPECT_EQ(control->caption()->toolTip(),
              "The label 10:01:00;00 is skipped in drop-frame counting: every minute but each tenth starts at frame 02. "
              "Enter another value.");
    QTest::keyClick(control->entry(), Qt::Key_Escape);
    // Frame 900 of the act: inside its range and in a minute that skips no label.
    type("10:00:30;00");
    EXPECT_FALSE(control->entryError());
}

TEST_F(ShowPositionControlTest, WithoutACaptionARefusalShowsTheWarningLine)
{
    makeAct("10:00:00:00", 25);
    // Without a caption there is no label to carry the refusal, so caption() is null and the
    // warning line takes its place.
    showControl(false);
    EXPECT_EQ(control->caption(), nullptr);
    type("nonsense");
    EXPECT_TRUE(control->warningLine()->isVisible());
    EXPECT_EQ(control->warningLine()->text(), "Enter a timecode within this act.");
}

TEST_F(ShowPositionControlTest, DraggingScrubsThreePointsAFrameAsOneGestureAndEscapeReturns)
{
    makeAct("10:00:00:00", 25);
    showControl();
    // Drag distances are totals since the press, with up negative, and count from the position at
    // which the drag began. The second call below therefore lands at 2.0 - 2/25 and not two frames
    // before the 2.12 s reached by the first.
    control->setPosition(2.0);
    control->dragChanged(-10); // 3.33 frames up rounds to 3 later
    EXPECT_TRUE(EditingGesture::active());
    EXPECT_DOUBLE_EQ(seeks.back(), 2.0 + 3 / 25.0);
    control->dragChanged(5); // -1.67 rounds to 2 earlier
    EXPECT_DOUBLE_EQ(seeks.back(), 2.0 - 2 / 25.0);
    control->dragEnded(5);
    EXPECT_FALSE(EditingGesture::active());

    // The earlier drag has ended, so the next one takes 4.0 as its start, which is also where
    // Escape has to return.
    control->setPosition(4.0);
    // 30 points at three a frame are 10 frames, or 0.4 s at 25 fps.
    control->dragChanged(-30);
    EXPECT_DOUBLE_EQ(seeks.back(), 4.0 + 10 / 25.0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the running gesture and not to the control; cancelling it seeks back to the
    // start of the drag.
    ASSERT_TRUE(EditingGesture::handleKeyDown(escape));
    EXPECT_DOUBLE_EQ(seeks.back(), 4.0);
    EXPECT_FALSE(EditingGesture::active());
    const std::size_t count = seeks.size();
    control->dragChanged(-60); // the rest of the cancelled drag is ignored
    // The pointer is still down after Escape, so later moves must be swallowed until the release.
    // Only this end lets the following drag count again.
    control->dragEnded(-60);
    EXPECT_EQ(seeks.size(), count);
    control->dragChanged(-3); // the next drag works again
    EXPECT_DOUBLE_EQ(seeks.back(), 4.0 + 1 / 25.0);
    control->dragEnded(-3);

    // A drag cannot start while another gesture runs.
    ASSERT_TRUE(EditingGesture::begin([] { EditingGesture::end(true); }));
    // Nine points would be three frames, so an unchanged count shows that the drag was turned away
    // and not merely too short.
    const std::size_t before = seeks.size();
    control->dragChanged(-9);
    EXPECT_EQ(seeks.size(), before);
    // The running gesture is shared by the whole process, not kept by the fixture; left open, it
    // would block drags in the tests that follow.
    EditingGesture::end(false);
}

TEST_F(ShowPositionControlTest, ThePointerAndTheKeysDriveTheReadout)
{
    makeAct("10:00:00:00", 25);
    showControl();
    control->setPosition(2.0);
    QWidget* readout = control->readout();
    const QPoint centre = readout->rect().center();
    QTest::mousePress(readout, Qt::LeftButton, Qt::NoModifier, centre);
    // Six points up are two frames, 0.08 s at 25 fps.
    QTest::mouseMove(readout, centre - QPoint(0, 6));
    QTest::mouseRelease(readout, Qt::LeftButton, Qt::NoModifier, centre - QPoint(0, 6));
    ASSERT_FALSE(seeks.empty());
    EXPECT_DOUBLE_EQ(seeks.back(), 2.0 + 2 / 25.0);
    EXPECT_FALSE(EditingGesture::active());

    readout->setFocus();
    // A plain arrow moves one frame and Shift makes it ten, both from the present position: 2.08
    // to 2.12, then down to 1.72.
    QTest::keyClick(readout, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(seeks.back(), 2.0 + 3 / 25.0);
    QTest::keyClick(readout, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(seeks.back(), 2.0 - 7 / 25.0);
    QTest::keyClick(readout, Qt::Key_Return);
    EXPECT_TRUE(control->isEditing());
    QTest::keyClick(control->entry(), Qt::Key_Escape);
    EXPECT_FALSE(control->isEditing());
    QTest::mouseDClick(readout, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(control->isEditing());
    QTest::keyClick(control->entry(), Qt::Key_Escape);

    // For assistive technologies it is the incrementor every time readout is.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(readout);
    // The incrementor is driven through its actions, as a screen reader would do it. Increase is a
    // one-frame step, here from 1.72 to 1.76.
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_EQ(accessible->role(), QAccessible::SpinBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Show Timecode");
    EXPECT_EQ(accessible->text(QAccessible::Value), control->display());
    EXPECT_EQ(accessible->text(QAccessible::Help), ReadoutKeyboardAccess::help);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(seeks.back(), 2.0 - 6 / 25.0);
    // During an export both a step and a press have to do nothing: no further seek, no open entry,
    // and the state reads disabled.
    app.setIsExporting(true);
    const std::size_t count = seeks.size();
    accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(seeks.size(), count);
    EXPECT_FALSE(control->isEditing());
    EXPECT_TRUE(accessible->state().disabled);
    app.setIsExporting(false);
}

TEST_F(ShowPositionControlTest, NothingChangesWhilePlayingOrExporting)
{
    makeAct("10:00:00:00", 25);
    showControl();
    app.setIsExporting(true);
    // Lets the control take in the changed export state before it is asked.
    QApplication::processEvents();
    EXPECT_FALSE(control->editable());
    control->beginEditing();
    EXPECT_FALSE(control->isEditing());
    // Each call would move the position if let through: one frame for the step, three for the
    // nine-point drag.
    control->adjust(1);
    control->dragChanged(-9);
    control->dragEnded(-9);
    EXPECT_TRUE(seeks.empty());
    // Nothing was opened, so there is no entry to accept; commit() still reports failure and marks
    // the error.
    EXPECT_FALSE(control->commit());
    EXPECT_TRUE(control->entryError());
    app.setIsExporting(false);
}

TEST_F(ShowPositionControlTest, DropFrameOriginsAndTheCueOnlyCase)
{
    makeAct("01:00:00;00", 29.97);
    showControl();
    // The time is 60.06 s, beyond the 60 s the duration hook gives, and the readout still shows
    // its label: setPosition() is not held to the act's end.
    control->setPosition(1800 * 1001 / 30000.0); // 1,800 frames: the first frame number of minute 1 is dropped
    EXPECT_EQ(control->display(), "01:01:00;02");

    // Built while the show is still open, so it has to follow the change to a state without one.
    // It lives on the stack, outside the window's layout.
    ShowPositionControl alone(app, true);
    app.closeProject();
    useHooks();
    alone.setPosition(0);
    // With no act to supply a rate, the control counts at 24 fps from 00:00:00:00.
    EXPECT_EQ(alone.fps(), 24);
    alone.beginEditing();
    // The text is set by code instead of typed, so the edit is reported by hand before the commit.
    alone.entry()->setText("garbage");
    alone.entry()->edited();
    EXPECT_FALSE(alone.commit());
    EXPECT_TRUE(alone.caption()->toolTip().startsWith("Enter a timecode between 00:00:00:00 and "));
}

} // namespace

TEST_F(ShowPositionControlTest, AnEntryEndedGivesTheKeyboardBackToTheReadoutWhenOpenedFromItElseToTheWorkspace)
{
    makeAct("10:00:00:00", 25);
    // ClickFocus keeps the workspace out of the Tab order while setFocus() still works. As the
    // window's focus proxy it receives the focus that is given to the window.
    auto* workspace = new QWidget(&window.window);
    workspace->setFocusPolicy(Qt::ClickFocus);
    window.window.setFocusProxy(workspace);
    window.layout->addWidget(workspace);
    showControl();
    QWidget* readout = control->readout();
    struct Ending {
        const char* name;
        bool fromKeyboard;
        Qt::Key key;
    };
    for (const Ending& e : {Ending{"Return on the readout, typed, Return", true, Qt::Key_Return},
                            Ending{"Return on the readout, Escape", true, Qt::Key_Escape},
                            Ending{"a double-click, typed, Return", false, Qt::Key_Return},
                            Ending{"a double-click, Escape", false, Qt::Key_Escape}}) {
        SCOPED_TRACE(e.name);
        if (e.fromKeyboard) {
            readout->setFocus(Qt::TabFocusReason);
            QTest::keyClick(readout, Qt::Key_Return);
        } else {
            // Moves the focus off the readout, which an earlier round may have left focused;
            // otherwise the double-click would look like an opening from the keyboard.
            workspace->setFocus();
            QTest::mouseDClick(readout, Qt::LeftButton);
        }
        // The entry may get the focus only after some turns of the event loop, and keys sent
        // sooner could miss it.
        ASSERT_TRUE(runMainLoopUntil([&] { return control->entry()->hasFocus(); }));
        if (e.key == Qt::Key_Return) {
            control->entry()->selectAll();
            QTest::keyClicks(control->entry(), "10:00:02:00");
        }
        QTest::keyClick(control->entry(), e.key);
        QApplication::processEvents();
        EXPECT_FALSE(control->entry()->isVisible());
        // Focus goes back to where the editing came from, whether it ended with Return or Escape.
        EXPECT_EQ(window.window.focusWidget(), e.fromKeyboard ? readout : workspace);
    }
    // The two Return endings seek once each, though the second asks for the time already reached;
    // the Escapes add none.
    EXPECT_EQ(seeks.size(), 2u);
}
