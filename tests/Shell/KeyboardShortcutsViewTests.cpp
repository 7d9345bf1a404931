/*
 * Checks the keyboard shortcut reference against fixed expectations and against the live menus.
 * The first tests work on the static table and the search over it, with no window, so they pin
 * wording, order and counts. The later tests launch a whole app for each case, open the reference
 * window through it, and read back what the view shows. The last test joins the two sides by
 * looking up table rows among the actions of the menu bar.
 */
#include "Shell/KeyboardShortcutsView.h"

#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/WaitLimit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using velmora::test::ScopedUserInteraction;

namespace {

int rowCount(const std::vector<ShortcutReferenceSection>& sections)
{
    int count = 0;
    for (const auto& section : sections)
        count += static_cast<int>(section.rows.size());
    return count;
}

QStringList titles(const std::vector<ShortcutReferenceSection>& sections)
{
    QStringList result;
    for (const auto& section : sections)
        result << section.title;
    return result;
}

TEST(KeyboardShortcutsView, TableHasTenSectionsOfFortyNineRows)
{
    const auto& table = KeyboardShortcutsView::table();
    std::vector<int> sizes;
    for (const auto& section : table)
        sizes.push_back(static_cast<int>(section.rows.size()));
    EXPECT_EQ(titles(table), (QStringList{"File", "Editor Playback", "Cue Editor", "Click Events", "Workspace", "Selection",
                                          "Fields and Dragging", "Overlay Position", "Floating Overlay", "Edit"}));
    // Sizes pair by position with the titles above and add up to 49, the total that the blank
    // search below must return.
    EXPECT_EQ(sizes, (std::vector<int>{5, 3, 4, 5, 6, 6, 6, 3, 5, 6}));
}

TEST(KeyboardShortcutsView, SearchKeepsMatchingSectionsOrRows)
{
    // A search of nothing but spaces counts as no filter, so all rows come back.
    EXPECT_EQ(rowCount(KeyboardShortcutsView::visibleSections("   ")), 49);

    // A hit in a section title keeps the whole section, while a hit in a row keeps just that row.
    // "Edit" therefore keeps its 6 rows, but "Fields and Dragging" shrinks from 6 to 1.
    const auto edit = KeyboardShortcutsView::visibleSections("edit");
    EXPECT_EQ(titles(edit), (QStringList{"Editor Playback", "Cue Editor", "Fields and Dragging", "Floating Overlay", "Edit"}));
    EXPECT_EQ(edit[2].rows.size(), 1u);
    EXPECT_EQ(edit[2].rows[0].action, "Cancel Edit or Drag");
    EXPECT_EQ(edit[3].rows[0].action, "Edit Overlay Placement");
    EXPECT_EQ(edit[4].rows.size(), 6u);

    const auto paste = KeyboardShortcutsView::visibleSections("PASTE");
    ASSERT_EQ(paste.size(), 1u);
    EXPECT_EQ(paste[0].rows[0].action, "Paste");

    // No section title contains "ctrl", so these 18 rows are matched one by one from their own
    // text.
    const auto command = KeyboardShortcutsView::visibleSections("ctrl");
    EXPECT_EQ(command.size(), 6u);
    EXPECT_EQ(rowCount(command), 18);

    // "Remove Selected Rows" does not contain the word, nor does its section title, so the search
    // must look at more of a row than its action.
    const auto remove = KeyboardShortcutsView::visibleSections("delete");
    EXPECT_EQ(titles(remove), (QStringList{"Cue Editor", "Selection"}));
    EXPECT_EQ(remove[0].rows[0].action, "Delete Selected Events");
    EXPECT_EQ(remove[1].rows[0].action, "Remove Selected Rows");

    EXPECT_TRUE(KeyboardShortcutsView::visibleSections("xylophone").empty());
}

// Members are built in the order written, so the offscreen and scripted interaction helpers exist
// before the app and outlast it.
class ShortcutWindowTest : public ::testing::Test {
protected:
    void SetUp() override { app.launch(); }

    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

TEST_F(ShortcutWindowTest, EscapeClearsTheSearchThenClosesOnlyTheReference)
{
    QWidget* window = app.showKeyboardShortcuts();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, velmora::test::waitLimitMs));
    auto* view = window->findChild<KeyboardShortcutsView*>();
    ASSERT_TRUE(view);
    QTest::keyClicks(view->searchField(), "xylophone");
    EXPECT_TRUE(view->shownSectionTitles().isEmpty());
    EXPECT_FALSE(view->noMatchesLabel()->isHidden());
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_EQ(view->shownSectionTitles().size(), 10);
    EXPECT_TRUE(app.areKeyboardShortcutsShown());
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    // Qt holds deferred deletions until control returns to an event loop. Sending them here lets
    // the closed window go before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app.areKeyboardShortcutsShown());
    EXPECT_TRUE(app.mainWindow()->isVisible());

    // Opened again, it starts unfiltered; Close closes it.
    window = app.showKeyboardShortcuts();
    // The earlier view belonged to the window just closed, so it has to be looked up again.
    view = window->findChild<KeyboardShortcutsView*>();
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    QTest::mouseClick(window->findChild<QAbstractButton*>("shortcuts.close"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app.areKeyboardShortcutsShown());
}

// The command-key rows of the reference are the menu bar's own shortcuts.
TEST_F(ShortcutWindowTest, MenuShortcutsListedAreTheMenusOwn)
{
    const std::map<QString, const char*> menuActions{
        {"Import MIDI", "file.importMIDI"}, {"Open Project", "file.openProject"}, {"Save Project", "file.save"},
        {"Select All", "edit.selectAll"},   {"Cut", "edit.cut"},                  {"Copy", "edit.copy"},
        {"Paste", "edit.paste"},           {"Undo", "edit.undo"},                {"Redo", "edit.redo"},
        {"Show / Hide Cue List and Appearance", "view.toggleNavigator"},
        {"Show / Hide Inspector", "view.toggleInspector"}};
    // Rows outside the map are skipped, so a renamed row would go unnoticed without this count.
    // One lost match leaves 10 instead of 11.
    int checked = 0;
    for (const auto& section : KeyboardShortcutsView::table()) {
        for (const auto& row : section.rows) {
            const auto found = menuActions.find(row.action);
            if (found == menuActions.end())
                continue;
            QAction* action = app.menus()->action(found->second);
            ASSERT_TRUE(action) << found->second;
            // The listed text is parsed into a key sequence first, so keys are compared rather
            // than spelling.
            EXPECT_EQ(action->shortcut(), QKeySequence(row.keys)) << row.action.toStdString();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 11);
}

} // namespace
