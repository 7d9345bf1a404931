/*
 * Drives inspector sections, groups and rows in a shown window and checks what the user and the
 * accessibility interface get. A collapsible section reads and writes its open state through a
 * binding, and a click on its header first posts a document commit request, which an entry that
 * cannot be committed refuses. Rows place a title above or beside a control, and lend the title to
 * scrubbing when the control holds a single number. Widgets added to the window's layout belong to
 * the window, so they are made with new and not deleted here.
 */
#include "Controls/CompactWorkspaceInspector.h"
#include "Controls/ControlDriving.h"
#include "Controls/DSTextField.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorTextField.h"
#include "Controls/NumericScrubSurface.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"
#include "Support/ScriptedUserInteraction.h"

#include <QAccessible>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using velmora::test::ShownWindow;

// Counts the document commit requests posted while it lives.
struct CommitRequestCounter {
    int count = 0;
    // The closure keeps a pointer to this object, so a counter has to stay where it was made.
    // Answering true agrees to the request, so counting does not stop a toggle.
    Cancellable subscription = DocumentEditing::observeCommitRequests([this] {
        ++count;
        return true;
    });
};

class InspectorSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        section = new InspectorSection("Click", Binding<bool>{[this] { return open; }, [this](bool v) { open = v; }});
        section->contentLayout()->addWidget(new QLabel("Content"));
        field = new DSTextField(QFont());
        shown.layout->addWidget(field);
        shown.layout->addWidget(section);
        ASSERT_TRUE(shown.show());
    }

    QString accessibleValue() const
    {
        return QAccessible::queryAccessibleInterface(section->headerButton())->text(QAccessible::Value);
    }

    // Members go in reverse order, so the window and its widgets are destroyed before the flag
    // they read and before the scripted interaction.
    velmora::test::ScopedUserInteraction interaction;
    bool open = true;
    ShownWindow shown;
    InspectorSection* section = nullptr;
    DSTextField* field = nullptr;
};

TEST_F(InspectorSectionTest, AClickTogglesAfterTheCommitRequestAndEndsTextEditing)
{
    EXPECT_EQ(section->headerButton()->objectName(), "section.Click");
    EXPECT_EQ(shown.window.findChild<QWidget*>("section.Click"), section->headerButton()); // the one identifier
    EXPECT_EQ(accessibleValue(), "Expanded");
    EXPECT_TRUE(section->contentWidget()->isVisible());
    // The field needs the focus first, or the last check would pass without the click doing
    // anything.
    field->setFocus();
    CommitRequestCounter requests;
    QTest::mouseClick(section->headerButton(), Qt::LeftButton);
    EXPECT_FALSE(open);
    EXPECT_EQ(requests.count, 1);
    EXPECT_FALSE(section->contentWidget()->isVisible());
    EXPECT_EQ(accessibleValue(), "Collapsed");
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(InspectorSectionTest, TheAccessibilityActionTogglesAndLeavesTheFocus)
{
    field->setFocus();
    auto* accessible = QAccessible::queryAccessibleInterface(section->headerButton());
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Click");
    // The press goes through the accessibility interface, not the mouse, and must not pull the
    // focus out of the text field as a click does.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(open);
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(InspectorSectionTest, ADisabledSectionPostsNothingAndARefusedRequestBeeps)
{
    CommitRequestCounter requests;
    section->setEnabled(false);
    QTest::mouseClick(section->headerButton(), Qt::LeftButton);
    // The direct call is tried too: with only the click, a check made solely by the disabled
    // button would be enough to pass.
    section->toggle(true);
    EXPECT_TRUE(open);
    EXPECT_EQ(requests.count, 0);
    section->setEnabled(true);

    double stored = 1;
    auto* number = new InspectorNumberField("Other", Binding<double>{[&] { return stored; }, [&](double v) { stored = v; }}, {});
    shown.layout->addWidget(number);
    number->box()->selectAll();
    QTest::keyClicks(number->box(), "7");
    // The default options have to refuse 7, as the rest of the test needs an entry that cannot be
    // committed. The counter still agrees to requests, so one refusal is enough to keep the
    // section open.
    ASSERT_FALSE(number->commit());
    QTest::mouseClick(section->headerButton(), Qt::LeftButton);
    EXPECT_TRUE(open);
    EXPECT_EQ(interaction->beeps, 1);
}

TEST(InspectorSectionPlainTest, WithoutABindingTheTitleIsPlainAndAlwaysOpen)
{
    ShownWindow shown;
    auto* section = new InspectorSection("Timing");
    section->contentLayout()->addWidget(new QLabel("x"));
    shown.layout->addWidget(section);
    ASSERT_TRUE(shown.show());
    EXPECT_EQ(section->headerButton(), nullptr);
    EXPECT_TRUE(section->isOpen());
    EXPECT_TRUE(section->accessibleValue().isEmpty());
    // Without a binding there is no state to change, so the content stays visible.
    section->toggle(false);
    EXPECT_TRUE(section->contentWidget()->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(section->headerRow())->text(), "Timing");
}

TEST(InspectorGroupTest, OpenStateLivesWithTheViewOrInTheUserSettings)
{
    velmora::test::ScopedUserInteraction interaction;
    ShownWindow shown;
    auto* group = new InspectorGroup("Labels", true, false);
    auto* fixed = new InspectorGroup("Always", false, false);
    auto* remembered = new RememberedInspectorGroup("Counter", "appearance.counter.labels", false);
    shown.layout->addWidget(group);
    shown.layout->addWidget(fixed);
    shown.layout->addWidget(remembered);
    ASSERT_TRUE(shown.show());
    EXPECT_FALSE(group->section()->isOpen());
    group->section()->toggle(true);
    EXPECT_TRUE(group->section()->isOpen());
    EXPECT_TRUE(fixed->section()->isOpen());
    EXPECT_FALSE(fixed->section()->isCollapsible());

    EXPECT_FALSE(remembered->section()->isOpen());
    remembered->section()->toggle(true);
    EXPECT_EQ(UserDefaults::standard().boolValue("appearance.counter.labels"), true);
    // A second group on the same key starts open although its default is closed, so the stored
    // setting wins over the default.
    RememberedInspectorGroup again("Counter", "appearance.counter.labels", false);
    EXPECT_TRUE(again.section()->isOpen());
    // The settings outlive this test, and a value left behind would make the group start open the
    // next time.
    UserDefaults::standard().remove("appearance.counter.labels");
}

// An inspector row over the state's pre-roll: dragging its title scrubs the value as one undo step.
TEST(InspectorFieldTest, TheTitleScrubsTheRowsOnlyNumberAsOneUndoStep)
{
    velmora::test::ScopedUserInteraction interaction;
    AppState state(false);
    state.setAdditionalVideoTime(2.0);
    ShownWindow shown;
    InspectorNumberField::Options options;
    options.upper = 10;
    options.step = 0.5;
    options.precision = 1;
    auto* number = new InspectorNumberField(
        "Pre-roll", Binding<double>{[&] { return state.additionalVideoTime(); }, [&](double v) { state.setAdditionalVideoTime(v); }},
        options);
    // Called with the values before and after the whole drag. They are copied into the closures,
    // which run later, on undo and redo.
    number->onUndoableChange = [&state](double before, double after) {
        state.pushGeneralUndo("Change Pre-roll", [&state, before] { state.setAdditionalVideoTime(before); },
                              [&state, after] { state.setAdditionalVideoTime(after); });
    };
    auto* row = new InspectorField("Pre-roll", number);
    shown.layout->addWidget(row);
    ASSERT_TRUE(shown.show());
    ASSERT_TRUE(row->titleSurface()->target());
    EXPECT_EQ(row->titleLabel()->text(), "Pre-roll");

    const QPointF centre(row->titleSurface()->rect().center());
    // Negative is upwards, which raises the value. A step takes 4 points, so 16 points take 2.0 to
    // 2.0 + 4 × 0.5 = 4.0.
    velmora::test::dragVertically(row->titleSurface(), centre, -16);
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 4.0); // 4 steps of 0.5
    // No signal of the state is connected to this field, so the box must follow the scrub without
    // one.
    EXPECT_EQ(number->box()->text(), "4");
    ASSERT_EQ(state.undoStack().size(), 1u);
    state.undo();
    EXPECT_DOUBLE_EQ(state.additionalVideoTime(), 2.0);

    // Two numbers in one row: the title is inert.
    auto* pair = new QWidget;
    auto* pairLayout = new QHBoxLayout(pair);
    double a = 1, b = 2;
    pairLayout->addWidget(new InspectorNumberField("A", Binding<double>{[&] { return a; }, [&](double v) { a = v; }}, {}));
    pairLayout->addWidget(new InspectorNumberField("B", Binding<double>{[&] { return b; }, [&](double v) { b = v; }}, {}));
    InspectorField twoNumbers("Size", pair);
    EXPECT_FALSE(twoNumbers.titleSurface()->target());
}

TEST(InspectorFieldTest, CompactPutsA106PointLabelBesideTheControlAndTightensSections)
{
    ShownWindow shown;
    auto* section = new InspectorSection("Overlay");
    double value = 1;
    auto* number = new InspectorNumberField("Size", Binding<double>{[&] { return value; }, [&](double v) { value = v; }}, {});
    auto* row = new InspectorField("Size", number);
    section->contentLayout()->addWidget(row);
    shown.layout->addWidget(section);
    ASSERT_TRUE(shown.show());
    // Both positions are mapped into the row, since the label sits inside another widget and its
    // own position is relative to that one.
    const auto labelPos = [&] { return row->titleLabel()->mapTo(row, QPoint(0, 0)); };
    const auto numberPos = [&] { return number->mapTo(row, QPoint(0, 0)); };
    EXPECT_GT(numberPos().y(), labelPos().y()); // above
    EXPECT_EQ(section->layout()->spacing(), 8);

    // Set on the window only: the section and the row inside have to pick it up from there.
    CompactWorkspaceInspector::set(&shown.window, true);
    shown.layout->activate();
    row->layout()->activate();
    QApplication::processEvents();
    EXPECT_EQ(row->titleLabel()->parentWidget()->width(), 106);
    // The 106 point title column and a gap of 12 put the control at 118.
    EXPECT_EQ(numberPos().x(), 106 + 12);
    EXPECT_EQ(numberPos().y(), 0);
    EXPECT_EQ(section->layout()->spacing(), 4);
    EXPECT_EQ(section->layout()->contentsMargins().top(), 8);
}

TEST(InspectorObjectHeaderTest, RenamesTheCueAndShowsAContextLineOnlyWhenThereIsOne)
{
    velmora::test::ScopedUserInteraction interaction;
    AppState state(false);
    state.setCueName("1M1");
    ShownWindow shown;
    auto* header = new InspectorObjectHeader(
        "Cue Name",
        Binding<QString>{[&] { return QString::fromStdString(state.cueName()); },
                         [&](const QString& name) { state.renameCue(name.toStdString()); }},
        QString());
    auto* withContext = new InspectorObjectHeader("Act", Binding<QString>{[] { return QString("Act 1"); }, [](const QString&) {}},
                                                  QString("Reel 1 · 24 fps"));
    shown.layout->addWidget(header);
    shown.layout->addWidget(withContext);
    ASSERT_TRUE(shown.show());
    // An empty context makes no label at all, not an empty one that would take up room.
    EXPECT_EQ(header->contextLabel(), nullptr);
    ASSERT_NE(withContext->contextLabel(), nullptr);
    EXPECT_EQ(withContext->contextLabel()->text(), "Reel 1 · 24 fps");

    auto* box = header->nameField()->box();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "Opening");
    // Return commits the name through the binding's setter. The undo step comes from renameCue, as
    // no undo callback is set on the header.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(state.cueName(), "Opening");
    EXPECT_EQ(state.undoTitle(), "Undo Rename Cue");
    EXPECT_EQ(box->font().pixelSize(), 15);
}

TEST(SetupFormRowTest, TitleTakesA130PointColumn)
{
    ShownWindow shown;
    auto* row = new SetupFormRow("Output", new DSTextField(QFont()));
    shown.layout->addWidget(row);
    ASSERT_TRUE(shown.show());
    // The column keeps its width even for a title as short as this one.
    EXPECT_EQ(row->titleLabel()->width(), 130);
    EXPECT_EQ(row->titleLabel()->height(), 28);
}

} // namespace
