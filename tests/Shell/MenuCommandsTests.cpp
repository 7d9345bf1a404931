/*
 * Drives the menu bar by action id and checks its titles, shortcuts, enabling and effects on the
 * document state. The fixture joins a real window, state and delegate to one set of menu commands,
 * and the tests trigger actions directly instead of clicking. Enabled states and the Undo title
 * are brought up to date by a refresh, so a test that changes state refreshes before reading them.
 * Alerts, opened links and beeps land in the scripted interaction object, where answers are queued
 * before the action that asks.
 */
#include "Shell/MenuCommands.h"

#include "Shell/AppDelegate.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Support/MainLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

// Members are built in the order written, and the menu commands come last because their
// constructor is handed the state, the delegate and the window.
class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setObjectName("VelmoraMainWindow");
        window.setCentralWidget(new QWidget);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // Qt gives a widget keyboard focus only inside the active window, and the text field and
        // list tests depend on focus.
        QApplication::setActiveWindow(&window);
    }
    // Writes a small MIDI file to the temporary folder, loads it and refreshes the menus. A failed
    // load is reported and returns before the refresh.
    void openCue()
    {
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 32).write(dir.file("Cue.mid"));
        ASSERT_TRUE(state.loadMIDI(dir.file("Cue.mid"), false));
        menus->refresh();
    }
    // Separators become "-", so a comparison covers the grouping of a menu as well as its order.
    // Text after a tab is kept as part of the title.
    QStringList titles(const char* menu)
    {
        QStringList result;
        for (QAction* action : menus->menu(menu)->actions())
            result << (action->isSeparator() ? "-" : action->text());
        return result;
    }
    // Refreshes first, so callers can change the state and ask at once. An unknown id is reported
    // as a failure and returns false, which keeps a mistyped id from passing as a disabled item.
    bool enabled(const char* id)
    {
        menus->refresh();
        QAction* action = menus->action(id);
        EXPECT_NE(action, nullptr) << id;
        return action && action->isEnabled();
    }

    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    AppState state{false};
    AppDelegate delegate;
    QMainWindow window;
    MenuCommands* menus = new MenuCommands(state, delegate, window);
};

} // namespace

TEST_F(MenuCommandsTest, TitlesShortcutsAndOrder)
{
    EXPECT_EQ(titles("menu.file"), (QStringList{"New Show", "Reference Film", "Display Output", "Import MIDI Files\u2026",
                                                "Update Cue MIDI\u2026", "Import Cue Events\u2026", "-", "Open Project\u2026",
                                                "Open Recent", "-", "Save", "Save As\u2026", "-", "Collect Show\u2026",
                                                "Restore Version\u2026", "Recover Projects\u2026", "-", "Export\u2026",
                                                "Cancel Export", "-", "Quit Velmora"}));
    EXPECT_EQ(titles("menu.edit"),
              (QStringList{"Undo", "Redo", "-", "Select All", "Cut", "Copy", "Paste", "Delete\tDelete", "-",
                           "Add White Streamer (W)", "Add Yellow Streamer (Y)", "Add Green Streamer (G)",
                           "Add Red Streamer (R)", "Add Punch (P)", "Add Flutter (F)", "-", "App Settings\u2026",
                           "Reset Preferences\u2026"}));
    // Qt draws the text after a tab in the shortcut column. Here it is only a label:
    // transport.playPause has an empty key sequence in the map below, although its title shows
    // Space.
    EXPECT_EQ(titles("menu.transport"), (QStringList{"Play / Pause\tSpace", "Return to Start\tReturn", "-",
                                                     "Step Backward\t\u2190", "Step Forward\t\u2192"}));
    EXPECT_EQ(titles("menu.window"), (QStringList{"Show Floating Overlay", "Edit Overlay Placement\u2026"}));
    EXPECT_EQ(menus->action("window.toggleFloatingOverlay")->shortcut(), QKeySequence("Ctrl+Alt+O"));
    EXPECT_EQ(menus->action("window.editOverlayPlacement")->shortcut(), QKeySequence("Ctrl+Alt+Shift+O"));
    // The doubled ampersand is how Qt menu text writes one literal "&". A single one would mark a
    // mnemonic.
    EXPECT_EQ(titles("menu.help"), (QStringList{"Velmora Help", "Import Stream Deck Profile\u2026",
                                                "Keyboard Shortcuts\u2026", "Velmora Support && Feedback\u2026", "-",
                                                "Check for Updates\u2026", "About Velmora"}));

    // An empty sequence states that the action must own no shortcut, as with edit.addPunch, whose
    // key appears only in its title.
    const std::map<QString, QKeySequence> shortcuts = {
        {"file.importMIDI", QKeySequence("Ctrl+I")}, {"file.openProject", QKeySequence("Ctrl+O")},
        {"file.save", QKeySequence("Ctrl+S")},       {"file.saveAs", QKeySequence("Ctrl+Shift+S")},
        {"edit.undo", QKeySequence("Ctrl+Z")},       {"edit.redo", QKeySequence("Ctrl+Shift+Z")},
        {"edit.selectAll", QKeySequence("Ctrl+A")},  {"edit.delete", QKeySequence(Qt::Key_Delete)},
        {"app.quit", QKeySequence("Ctrl+Q")},        {"app.settings", QKeySequence("Ctrl+,")},        {"file.newShow", QKeySequence("Ctrl+N")},        {"transport.playPause", QKeySequence()},
        {"edit.addPunch", QKeySequence()},           {"file.export", QKeySequence("Ctrl+E")}};
    for (const auto& [id, key] : shortcuts)
        EXPECT_EQ(menus->action(id)->shortcut(), key) << id.toStdString();
    // Registered once: no two actions share an id or a shortcut.
    QSet<QString> ids;
    QSet<QString> keys;
    // The search goes down through the submenus, so it also reaches actions that belong to the
    // menus themselves. Those without an id, such as plain separators, are passed over.
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        if (action->objectName().isEmpty())
            continue;
        EXPECT_FALSE(ids.contains(action->objectName())) << action->objectName().toStdString();
        ids.insert(action->objectName());
        // A copy that shows another item's key only while its own menu has the keyboard is no second owner.
        if (!action->shortcut().isEmpty() && action->shortcutContext() != Qt::WidgetShortcut) {
            // Keys are compared in their text form, so two actions that both own Ctrl+S would
            // collide here.
            EXPECT_FALSE(keys.contains(action->shortcut().toString()));
            keys.insert(action->shortcut().toString());
        }
    }
}

TEST_F(MenuCommandsTest, EnablingFollowsTheOpenDocumentAndExports)
{
    // Nothing open.
    for (const char* id : {"file.save", "file.saveAs", "edit.addStreamer.white", "edit.addPunch", "edit.addFlutter",
                           "edit.undo", "edit.redo", "file.updateCueMIDI", "file.importCueEvents", "file.export",
                           "file.cancelExport"})
        EXPECT_FALSE(enabled(id)) << id;
    for (const char* id : {"file.importMIDI", "file.openProject", "app.resetPreferences", "transport.playPause",
                           "file.recoverProjects"})
        EXPECT_TRUE(enabled(id)) << id;
    // Recovering projects is possible with nothing open, but restoring a version needs a document
    // to take versions from.
    EXPECT_FALSE(enabled("file.restoreVersion")) << "no document, no versions";
    // A submenu is shown or hidden through the action that stands for it in its parent menu, so
    // that action is what gets checked.
    EXPECT_FALSE(menus->menu("file.openRecent")->menuAction()->isVisible()); // no submenu at all

    openCue();
    for (const char* id : {"file.save", "file.saveAs", "edit.addStreamer.red", "edit.addFlutter", "file.updateCueMIDI",
                           "file.importCueEvents", "file.restoreVersion", "file.export"})
        EXPECT_TRUE(enabled(id)) << id;
    // Loading the cue is enough to bring the submenu in.
    EXPECT_TRUE(menus->menu("file.openRecent")->menuAction()->isVisible());

    // During an export the document commands stop; insert, transport and help stay.
    state.setIsExporting(true);
    // Each check refreshes the menus itself, so setting the exporting flag needs no other step.
    // The cue is still open, so the flag alone accounts for the change in Save and Export.
    for (const char* id : {"file.save", "file.saveAs", "file.importMIDI", "file.openProject", "app.resetPreferences",
                           "file.newShow", "file.restoreVersion", "file.recoverProjects", "app.settings", "file.export"})
        EXPECT_FALSE(enabled(id)) << id;
    for (const char* id : {"edit.addPunch", "transport.stepForward", "help.keyboardShortcuts"})
        EXPECT_TRUE(enabled(id)) << id;
}

// Follows one inserted punch through undo and redo while the focus moves between a text field and
// the rest of the window. The count of punches shows whether the document or the field took the
// step.
TEST_F(MenuCommandsTest, UndoAndRedoNameTheStepAndGoToTheTextFieldBeingEdited)
{
    openCue();
    state.setPlayheadPosition(2.0);
    menus->action("edit.addPunch")->trigger();
    ASSERT_EQ(state.activePunches().size(), 1u);
    menus->refresh();
    EXPECT_EQ(menus->action("edit.undo")->text(), QString::fromStdString(state.undoTitle()));
    // Without this, the check above would also pass if the state's own title were the bare word.
    EXPECT_NE(menus->action("edit.undo")->text(), "Undo");
    EXPECT_FALSE(enabled("edit.redo"));

    // A field being typed into takes Undo for its own typing; the document keeps its step.
    auto* field = new QLineEdit(window.centralWidget());
    field->show();
    field->setFocus();
    QTest::keyClicks(field, "abc");
    // The field has the focus now, and the refresh lets the item drop the name of the document's
    // step.
    menus->refresh();
    EXPECT_EQ(menus->action("edit.undo")->text(), "Undo");
    menus->action("edit.undo")->trigger();
    // One undo clears all three letters, because QLineEdit joins typing without a break into a
    // single step.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(state.activePunches().size(), 1u);

    // Away from the field, Undo and Redo take the document's steps.
    window.centralWidget()->setFocus();
    field->hide();
    // The test makes no refresh after moving the focus, so the target has to follow the focus at
    // the moment of the trigger.
    menus->action("edit.undo")->trigger();
    EXPECT_TRUE(state.activePunches().empty());
    // The check also refreshes the menus, which matters for the next line: a disabled QAction
    // ignores trigger().
    EXPECT_TRUE(enabled("edit.redo"));
    menus->action("edit.redo")->trigger();
    EXPECT_EQ(state.activePunches().size(), 1u);

    // An editor that cannot commit makes Undo beep and change nothing; exports disable both.
    {
        // The returned value is held for the length of this block, so the refusal covers the undo
        // inside it and not the export check after it.
        auto refusing = DocumentEditing::observeCommitRequests([] { return false; });
        menus->refresh();
        menus->action("edit.undo")->trigger();
        EXPECT_EQ(ui->beeps, 1);
        // The punch brought back by Redo is still there, so the refused undo did not reach the
        // document.
        EXPECT_EQ(state.activePunches().size(), 1u);
    }
    state.setIsExporting(true);
    EXPECT_FALSE(enabled("edit.undo"));
}

TEST_F(MenuCommandsTest, ClipboardItemsActOnTheFocusedTextOrList)
{
    auto* field = new QLineEdit("hello", window.centralWidget());
    field->show();
    field->setFocus();
    // The actions below go to whichever widget has the focus, so the test stops here if the field
    // did not get it.
    ASSERT_EQ(QApplication::focusWidget(), field);
    menus->action("edit.selectAll")->trigger();
    EXPECT_EQ(field->selectedText(), "hello");
    // Deletes the selection made just before. With no document open, the field is the one thing
    // the command can act on.
    menus->action("edit.delete")->trigger();
    EXPECT_EQ(field->text(), "");

    auto* list = new QListWidget(window.centralWidget());
    list->addItems({"one", "two"});
    // The default single selection could not hold both rows, so Select All would have nothing to
    // show.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->show();
    list->setFocus();
    // A focused list offers no text to copy, yet it can still select its rows.
    EXPECT_FALSE(enabled("edit.copy"));
    EXPECT_TRUE(enabled("edit.selectAll"));
    menus->action("edit.selectAll")->trigger(); // delivered to the list as its own key press
    EXPECT_EQ(list->selectedItems().size(), 2);
}

TEST_F(MenuCommandsTest, StreamerColoursMatchPaletteNamesInAnyCase)
{
    openCue();
    // Both entries match "white" when case is ignored. The first one must win, even though the
    // second is spelled exactly like the action's colour, so the streamer gets #FAFAFA.
    state.setColorPalette({PaletteColor("WHITE", "#FAFAFA"), PaletteColor("white", "#000001")});
    state.setPlayheadPosition(4);
    menus->action("edit.addStreamer.white")->trigger();
    state.setPlayheadPosition(8);
    menus->action("edit.addStreamer.green")->trigger(); // no green: the default colour
    ASSERT_EQ(state.activeStreamers().size(), 2u);
    EXPECT_EQ(state.activeStreamers()[0].color.hex, "#FAFAFA");
}

// Runs the reset twice, first declined and then confirmed, with an end label that differs from the
// default to show which run took effect.
TEST_F(MenuCommandsTest, ResetPreferencesAsksFirstAndMarksAnOpenCueChanged)
{
    openCue();
    state.setHasUnsavedChanges(false);
    state.setEndLabel("FIN");
    // The answer has to be queued before the trigger, since the alert asks for it while the action
    // runs.
    ui->answerAlert("Cancel");
    menus->action("app.resetPreferences")->trigger();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Reset all preferences to defaults?");
    EXPECT_EQ(ui->alerts[0].buttons, (std::vector<std::string>{"Reset", "Cancel"}));
    EXPECT_EQ(state.endLabel(), "FIN");
    // Also shows that setting the label above did not mark the cue as changed, so the mark after
    // the second run comes from the reset.
    EXPECT_FALSE(state.hasUnsavedChanges());

    ui->answerAlert("Reset");
    menus->action("app.resetPreferences")->trigger();
    EXPECT_EQ(state.endLabel(), "END");
    EXPECT_TRUE(state.hasUnsavedChanges());
}

// The command is available with no document open, and its effect is read from a flag in the state
// rather than from a window.
TEST_F(MenuCommandsTest, AppSettingsRaisesTheSheetsFlag)
{
    EXPECT_TRUE(enabled("app.settings"));
    menus->action("app.settings")->trigger();
    EXPECT_TRUE(state.showAppSettings());
}

TEST_F(MenuCommandsTest, HelpItems)
{
    menus->action("help.support")->trigger();
    ASSERT_EQ(ui->openedURLs.size(), 1u);
    EXPECT_EQ(ui->openedURLs[0], MenuCommands::supportURL());

    menus->action("help.importStreamDeckProfile")->trigger();
    // Opening the support link raised no alert, so the one counted here belongs to the profile
    // command.
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Stream Deck Profile Is Missing");
    // No profile ships with this build, so the alert says so and names what works instead, never a reinstall.
    EXPECT_EQ(ui->alerts[0].message, MenuCommands::streamDeckProfileAbsentText);
    // The check above compares with the program's own constant and would follow any rewording.
    // These phrases hold the wording itself.
    EXPECT_NE(ui->alerts[0].message.find("No Stream Deck profile is bundled with this build"), std::string::npos);
    EXPECT_NE(ui->alerts[0].message.find("velmora://play"), std::string::npos);
    // A result of npos means the word does not occur.
    EXPECT_EQ(ui->alerts[0].message.find("Reinstall"), std::string::npos);
}

TEST_F(MenuCommandsTest, UpdateItemStandsBesideAboutAndExplainsAnUnconnectedBuild)
{
    const QStringList help = titles("menu.help");
    // Guards the index size() - 2 below, which would fall outside a shorter list.
    ASSERT_GE(help.size(), 2);
    EXPECT_EQ(help[help.size() - 2], "Check for Updates\u2026");
    EXPECT_EQ(help.back(), "About Velmora");
    EXPECT_TRUE(enabled("app.checkForUpdates"));
    menus->action("app.checkForUpdates")->trigger();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Updates Are Not Configured");
}

TEST_F(MenuCommandsTest, TheMenuBarFollowsTheDesktop)
{
    // Every title has its own mnemonic, so Alt and a letter open each menu; there is no application menu.
    QStringList titles;
    QSet<QKeySequence> mnemonics;
    for (QAction* title : window.menuBar()->actions()) {
        titles << title->text();
        // Turns the letter after "&" into its Alt shortcut, so "&File" gives Alt+F. A title
        // without a mnemonic gives an empty sequence.
        const QKeySequence mnemonic = QKeySequence::mnemonic(title->text());
        EXPECT_FALSE(mnemonic.isEmpty()) << title->text().toStdString();
        EXPECT_FALSE(mnemonics.contains(mnemonic)) << title->text().toStdString();
        mnemonics.insert(mnemonic);
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Transport", "&Window", "&Help"}));
    EXPECT_EQ(QKeySequence::mnemonic(menus->menu("menu.file")->title()), QKeySequence("Alt+F"));
    EXPECT_EQ(QKeySequence::mnemonic(menus->menu("menu.help")->title()), QKeySequence("Alt+H"));
    // An id with no menu behind it gives null, which is how the absence of an application menu
    // shows.
    EXPECT_EQ(menus->menu("menu.app"), nullptr);
    // Quit ends File and About ends Help, as Linux applications keep them.
    EXPECT_EQ(menus->menu("menu.file")->actions().back(), menus->action("app.quit"));
    EXPECT_EQ(menus->menu("menu.help")->actions().back(), menus->action("app.about"));
    // The parent object tells which menu the action was made for, so Settings belongs to Edit.
    EXPECT_EQ(menus->action("app.settings")->parent(), menus->menu("menu.edit"));

    // F10 opens the first menu.
    QTest::keyClick(&window, Qt::Key_F10);
    // The menu may open only after further events have run, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return menus->menu("menu.file")->isVisible(); }));
    EXPECT_EQ(window.menuBar()->activeAction(), menus->menu("menu.file")->menuAction());
    // An open popup takes over keyboard and mouse input, so it is closed before the fixture goes
    // away.
    menus->menu("menu.file")->close();
}
