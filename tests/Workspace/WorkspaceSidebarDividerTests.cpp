/*
 * Tests how a sidebar divider turns key presses, accessibility calls and mouse gestures into
 * widths, and whether a dragged width is still there when the application is built again. Three
 * tests drive a lone divider through a small rig that stands in for its owner: each reported width
 * is recorded and handed back as the new preference. The preference is kept apart from the width
 * in use, which is the preference held within limits that depend on the available space. The last
 * test uses the real window, where the layout sets the limit and the presentation holds the
 * result.
 */
#include "Workspace/WorkspaceSidebarDivider.h"
#include "Workspace/WorkspaceLayout.h"

#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspaceNavigator.h"
#include "Workspace/WorkspacePresentation.h"
#include "Support/WaitLimit.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

struct DividerRig {
    // The callback is installed after the starting values, so the record holds only what later
    // input causes. It must feed the width back with setPreferredWidth, or the next step would
    // start from the old preference. It captures this, so a rig has to stay where it was built.
    DividerRig(double preferred, double available)
    {
        divider.setPreferredWidth(preferred);
        divider.setAvailable(available);
        divider.changed = [this](double width) {
            written.push_back(width);
            divider.setPreferredWidth(width);
        };
        divider.resize(8, 400);
        divider.show();
    }
    WorkspaceSidebarDivider divider;
    std::vector<double> written;
};

TEST(WorkspaceSidebarDivider, KeysStepWithinTheLimitsAndIgnoreTheRest)
{
    velmora::test::QuietOffscreen quiet;
    DividerRig rig(1000, 1280);
    EXPECT_EQ(rig.divider.currentWidth(), 420);
    rig.divider.setFocus();
    QTest::keyClick(&rig.divider, Qt::Key_Left);
    QTest::keyClick(&rig.divider, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&rig.divider, Qt::Key_Right);
    for (int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(&rig.divider, static_cast<Qt::Key>(key));
    // The preference of 1000 counts as 420, the upper limit, so the steps are 420 - 16 = 404, 404
    // - 64 = 340 with Shift, then 340 + 16 = 356. Comparing the whole list also proves that the
    // other four keys reported nothing.
    EXPECT_EQ(rig.written, (std::vector<double>{404, 340, 356}));
    // From 356 the third Shift step would reach 164, so the width stops at 180 and the remaining
    // presses must not push it lower.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(&rig.divider, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(rig.written.back(), 180);
}

TEST(WorkspaceSidebarDivider, IsASettableSplitterOfWholePointsWithinItsLimits)
{
    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction ui;
    DividerRig rig(1000, 1280);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&rig.divider);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Splitter);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Sidebar Width");
    EXPECT_EQ(accessible->text(QAccessible::Help),
              "Use Left and Right Arrow to resize. Hold Shift for larger changes. Double-click to reset.");
    EXPECT_EQ(accessible->text(QAccessible::Value), "420 points");
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toLongLong(), 420);
    EXPECT_EQ(value->minimumValue().toDouble(), 180);
    EXPECT_EQ(value->maximumValue().toDouble(), 420);
    EXPECT_EQ(value->minimumStepSize().toDouble(), 16);

    // A set value is clamped; one that is not a finite number is ignored; halves round away from zero.
    for (const auto& [set, written] : {std::pair{300.5, 300.5}, {50.0, 180.0}, {qInf(), 180.0}}) {
        // The rows depend on their order: infinity is expected to leave the 180 written by the row
        // before it. Had it been clamped instead, the result would be 420.
        value->setCurrentValue(set);
        EXPECT_EQ(rig.written.back(), written) << set;
    }
    rig.divider.setPreferredWidth(300.5);
    EXPECT_EQ(value->currentValue().toLongLong(), 301);
    EXPECT_EQ(accessible->text(QAccessible::Value), "301 points");
    // Steps start from the exact width, not the rounded 301 that is announced: 300.5 + 16 = 316.5.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(rig.written.back(), 316.5);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(rig.written.back(), 300.5);

    // The limits follow the available width; a disabled divider takes no value.
    rig.divider.setAvailable(560);
    // In a narrow space both limits meet, here at 140, below the usual minimum of 180.
    EXPECT_EQ(value->minimumValue().toDouble(), 140);
    EXPECT_EQ(value->maximumValue().toDouble(), 140);
    rig.divider.setEnabled(false);
    // The number of reports is compared, since a repeated width would not show in the last value.
    const std::size_t count = rig.written.size();
    value->setCurrentValue(150);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(rig.written.size(), count);
    EXPECT_TRUE(accessible->state().disabled);
}

TEST(WorkspaceSidebarDivider, DragFollowsThePointerEscapeRestoresAndDoubleClickResets)
{
    velmora::test::QuietOffscreen quiet;
    DividerRig rig(1000, 1280); // a preference outside the limits
    QTest::mousePress(&rig.divider, Qt::LeftButton, {}, QPoint(4, 200));
    QTest::mouseMove(&rig.divider, QPoint(4 - 100, 200));
    // The drag starts from the visible 420, not the preference of 1000, so moving 100 to the left
    // gives 320.
    EXPECT_EQ(rig.written.back(), 320);
    QTest::mouseMove(&rig.divider, QPoint(4 - 400, 200));
    EXPECT_EQ(rig.written.back(), 180);
    QTest::keyClick(&rig.divider, Qt::Key_Escape);
    EXPECT_EQ(rig.written.back(), 1000); // exactly the preference from before the drag
    EXPECT_FALSE(rig.divider.isDragging());
    QTest::mouseRelease(&rig.divider, Qt::LeftButton, {}, QPoint(4 - 400, 200));

    QTest::mousePress(&rig.divider, Qt::LeftButton, {}, QPoint(4, 200));
    QTest::mouseMove(&rig.divider, QPoint(4 - 50, 200));
    rig.divider.setAvailable(1000); // the window resized: the drag is cancelled
    EXPECT_EQ(rig.written.back(), 1000);
    QTest::mouseRelease(&rig.divider, Qt::LeftButton, {}, QPoint(4 - 50, 200));

    QTest::mouseDClick(&rig.divider, Qt::LeftButton, {}, QPoint(4, 200));
    EXPECT_EQ(rig.written.back(), 220);
    EXPECT_FALSE(rig.divider.hasFocus());
    rig.divider.setAvailable(500);
    QTest::mouseDClick(&rig.divider, Qt::LeftButton, {}, QPoint(4, 200));
    // The reset width of 220 is held to the limits too, and only 80 fits here.
    EXPECT_EQ(rig.written.back(), 80);
}

TEST(WorkspaceSidebarDivider, DraggedWidthIsClampedAndComesBackAfterARestart)
{
    velmora::test::QuietOffscreen quiet;
    TempDir home;
    // These settings affect the whole process, so they are made before either application object
    // is built.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path().string()));
    QStandardPaths::setTestModeEnabled(true);
    ScopedUserInteraction ui;
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(home.file("Reel.mid"));
    double maximum = 0;
    {
        VelmoraApp app;
        app.launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.mainWindow(), velmora::test::waitLimitMs));
        ASSERT_TRUE(app.state().loadMIDI(home.file("Reel.mid"), false));
        QCoreApplication::processEvents();
        WorkspaceSidebarDivider* divider = app.contentView()->sidebarDivider();
        ASSERT_TRUE(divider->isVisible());
        // Dragged far past the maximum: the navigator stops where the layout's limit is for the
        // window less the inspector and the two panel edges.
        const double available = app.contentView()->width() - 344 - 48;
        EXPECT_EQ(app.contentView()->navigatorAvailableWidth(), available);
        maximum = WorkspaceLayout::navigatorWidth(1e9, available);
        // The limit must lie above the reset width of 220, or an undragged default could pass for
        // the dragged result.
        ASSERT_GT(maximum, 220);
        QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(4, 100));
        QTest::mouseMove(divider, QPoint(4 + 900, 100));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(4 + 900, 100));
        EXPECT_EQ(app.contentView()->navigator()->width(), maximum);
        EXPECT_EQ(app.contentView()->presentation().navigatorWidth(), maximum);
    }
    // The first application is already destroyed, and this one is neither launched nor given a
    // file, so the width has to be restored during construction.
    VelmoraApp again;
    EXPECT_EQ(again.contentView()->presentation().navigatorWidth(), maximum);
}

} // namespace
