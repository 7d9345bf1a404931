/*
 * Exercises DocumentEditing, which asks registered fields to commit before a document action and
 * can give up keyboard focus afterwards. Callbacks register either through a subscription handle
 * or through a widget whose lifetime bounds them; one false answer fails the whole request and
 * beeps once. ScopedUserInteraction counts the beeps. The focus tests need an active window, which
 * the fixture shows and waits for before a test body runs.
 */
#include "State/DocumentEditing.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/WaitLimit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using velmora::test::ScopedUserInteraction;

TEST(DocumentEditingTest, EveryFieldCommitsAndOneRefusalStopsWithOneBeep)
{
    ScopedUserInteraction interaction;
    int commits = 0;
    auto first = DocumentEditing::observeCommitRequests([&] { ++commits; return true; });
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(interaction->beeps, 0);

    auto refusing = DocumentEditing::observeCommitRequests([] { return false; });
    // The count is 1 from the first request; the next request adds one from first and one from
    // later, giving the 3 below.
    auto later = DocumentEditing::observeCommitRequests([&] { ++commits; return true; });
    EXPECT_FALSE(DocumentEditing::requestCommit());
    EXPECT_EQ(commits, 3); // every field ran; a later acceptance does not undo the refusal
    EXPECT_EQ(interaction->beeps, 1);

    // Cancelling takes the callback out at once, so the two that are left both accept and the beep
    // count stays at 1.
    refusing.cancel();
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_EQ(interaction->beeps, 1);
}

TEST(DocumentEditingTest, FieldSubscriptionEndsWithTheField)
{
    ScopedUserInteraction interaction;
    auto field = std::make_unique<QLineEdit>();
    bool valid = false;
    DocumentEditing::onDocumentCommit(field.get(), [&] { return valid; });
    EXPECT_FALSE(DocumentEditing::requestCommit());
    valid = true;
    EXPECT_TRUE(DocumentEditing::requestCommit());
    // The answer must be a refusal when the widget dies: only then does the true result afterwards
    // prove that the callback is gone.
    valid = false;
    field.reset();
    EXPECT_TRUE(DocumentEditing::requestCommit());
    EXPECT_EQ(interaction->beeps, 1);
}

class FocusTest : public ::testing::Test {
protected:
    FocusTest()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(spin);
        layout->addWidget(check);
        layout->addWidget(label);
        // A label has no focus policy by default; with one it stands for a focusable widget that
        // is not an editing control.
        label->setFocusPolicy(Qt::StrongFocus);
        layout->activate(); // size limits settled before the window exists
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, velmora::test::waitLimitMs));
        other.show();
    }

    QWidget window;
    // Adding the widgets to the layout makes window their parent, so it deletes them; the raw
    // pointers stay valid for the whole test.
    QLineEdit* edit = new QLineEdit;
    QSpinBox* spin = new QSpinBox;
    QCheckBox* check = new QCheckBox("Loop");
    QLabel* label = new QLabel("Heading");
    QWidget other;
};

TEST_F(FocusTest, EditingControlsOwnTheFocusOfTheActiveWindowOnly)
{
    struct Case {
        QWidget* focused;
        bool owns;
    };
    for (const Case& c : {Case{edit, true}, Case{spin, true}, Case{check, true}, Case{label, false}}) {
        c.focused->setFocus();
        EXPECT_EQ(DocumentEditing::accessibilityControlOwnsFocusIn(&window), c.owns) << c.focused->metaObject()->className();
    }
    edit->setFocus();
    EXPECT_FALSE(DocumentEditing::accessibilityControlOwnsFocusIn(&other)); // not the active window
    EXPECT_FALSE(DocumentEditing::accessibilityControlOwnsFocus(nullptr));
    EXPECT_FALSE(DocumentEditing::accessibilityControlOwnsFocus(spin)); // not focused
}

TEST_F(FocusTest, LeftPressInTheWindowReleasesFocus)
{
    edit->setFocus();
    const QPointF at(2, 2);
    QMouseEvent right(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    DocumentEditing::releasePointerFocus(&window, label, &right);
    EXPECT_TRUE(edit->hasFocus());
    QMouseEvent left(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    DocumentEditing::releasePointerFocus(&window, &other, &left); // another window's event
    EXPECT_TRUE(edit->hasFocus());
    // A left button and a target inside the window are both needed to release the focus; the two
    // calls above each miss one.
    DocumentEditing::releasePointerFocus(&window, label, &left);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_FALSE(DocumentEditing::accessibilityControlOwnsFocusIn(&window));
}

TEST_F(FocusTest, EndingEditingKeepsTheFocusOnARefusalAndReleasesItOnceEveryFieldCommitted)
{
    ScopedUserInteraction interaction;
    bool valid = false;
    auto field = DocumentEditing::observeCommitRequests([&] { return valid; });
    edit->setFocus();
    // The refusal has to stop the call before it touches the focus, so the user can correct the
    // entry in place.
    EXPECT_FALSE(DocumentEditing::commitAndEndEditing());
    EXPECT_TRUE(edit->hasFocus()) << "the refused entry stays in editing";
    EXPECT_EQ(interaction->beeps, 1);
    valid = true;
    EXPECT_TRUE(DocumentEditing::commitAndEndEditing());
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(interaction->beeps, 1);
}

} // namespace
