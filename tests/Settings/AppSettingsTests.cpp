// The App Settings sheet over the real main window: presented by the state's flag, the autosave
// and recovery rows, and the settings profiles saved, replaced, deleted and applied by category.

#include "Settings/AppSettingsView.h"

#include "Controls/AppearanceToggle.h"
#include "Controls/DSTextField.h"
#include "Controls/InspectorMenu.h"
#include "Controls/WorkbenchButtons.h"
#include "Shell/VelmoraApp.h"
#include "Show/ShowProject.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"

#include <QAction>
#include <QPointer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using velmora::test::MidiBuilder;
using velmora::test::TempDir;

namespace {

// Runs the sheet inside a launched main window and drives it as a user would, through clicks and
// keys, while the state is read and changed directly. A test normally opens a cue, presents a tab,
// acts, and calls `settle()` before looking at the result. Lookups go by object name or accessible
// title and skip hidden widgets, so a null result also means "not shown".
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside the launch ends SetUp here, and GoogleTest then skips the test
        // body, so no test runs against a window that failed to open.
        ASSERT_NO_FATAL_FAILURE(velmora::test::launchMainWindow(app));
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(dir.file("Reel 1.mid"));
    }

    AppState& state() { return app.state(); }
    // Six turns of the main loop let work queued by a state change or a click run before the next
    // check. Without it a test may read widgets that have not caught up yet.
    void settle() { velmora::test::runMainLoopTurns(6); }
    // The assertion returns from this helper only; the calling test carries on after a failed
    // load.
    void openCue() { ASSERT_TRUE(state().loadMIDI(dir.file("Reel 1.mid"), false)); }
    // Raises the state's flag instead of building the sheet, so the window's own presentation is
    // what gets tested. Returns null if no sheet appeared, in which case the tab is not set. The
    // second `settle()` lets the rows of the chosen tab update.
    AppSettingsView* present(int tab)
    {
        state().setShowAppSettings(true);
        settle();
        auto* sheet = app.mainWindow()->findChild<AppSettingsView*>();
        if (sheet) {
            sheet->setTab(tab);
            settle();
        }
        return sheet;
    }
    // Returns the first widget of that name that would be visible if the sheet were shown, or
    // null. A null QString as the name matches children of any name, which `menuTitles` uses to
    // find the menu by type alone.
    template <class T>
    T* find(AppSettingsView* sheet, const QString& name)
    {
        for (T* widget : sheet->findChildren<T*>(name))
            if (widget->isVisibleTo(sheet))
                return widget;
        return nullptr;
    }
    // Matches the accessible name of the inner control, because the toggles are told apart by
    // their title. Tests also use the null result to show that a category is not offered.
    AppearanceToggle* category(AppSettingsView* sheet, const QString& title)
    {
        for (auto* box : sheet->findChildren<AppearanceToggle*>())
            if (box->isVisibleTo(sheet) && box->control()->accessibleName() == title)
                return box;
        return nullptr;
    }
    // Replaces the text with real key events, so the field's editing signals fire as they do for a
    // user. Select all plus Backspace clears earlier text even when the new name is shorter.
    void typeName(AppSettingsView* sheet, const QString& name)
    {
        auto* field = find<DSTextField>(sheet, "appSettings.profileName");
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
    }
    QStringList menuTitles(AppSettingsView* sheet)
    {
        QStringList titles;
        auto* menu = find<InspectorMenu>(sheet, QString());
        // The loop condition also covers a missing menu, which gives an empty list.
        for (int i = 0; menu && i < menu->count(); ++i)
            if (!menu->itemText(i).isEmpty()) // the separator after the factory entry
                titles << menu->itemText(i);
        return titles;
    }

    // Members are built in this order and destroyed in reverse, so `app` is built last and goes
    // first, while the scripted interaction, the folder and the offscreen guard still exist.
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    velmora::test::ScopedUserInteraction ui;
    VelmoraApp app{false};
};

// The mark depends on the whole name compared without regard to case: "dEFAULT" gets "(Saved)",
// while "Defaults" does not. A saved profile can therefore not be mistaken for the factory entry
// in the menu.
TEST(AppSettingsChoiceTitles, TheFactoryEntryIsDefaultAndASavedDefaultIsMarked)
{
    const struct {
        SettingsProfileChoice choice;
        QString title;
    } cases[] = {{SettingsProfileChoice::factoryDefault(), "Default"},
                 {SettingsProfileChoice::saved("Stage"), "Stage"},
                 {SettingsProfileChoice::saved("Default"), "Default (Saved)"},
                 {SettingsProfileChoice::saved("dEFAULT"), "dEFAULT (Saved)"},
                 {SettingsProfileChoice::saved("Defaults"), "Defaults"}};
    for (const auto& c : cases)
        EXPECT_EQ(AppSettingsView::choiceTitle(c.choice), c.title);
}

// Follows the sheet through two lifetimes: the first is ended by Escape, the second by lowering
// the flag. Both must destroy the sheet, since leftovers of an old one would show in the next
// presentation.
TEST_F(AppSettingsTest, TheFlagPresentsTheSheetAndClosingLowersIt)
{
    auto* sheet = present(0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->size(), QSize(540, 540));
    EXPECT_FALSE(sheet->applyButton()->isVisible()); // only on the Profiles tab
    QTest::mouseClick(sheet->tabButton(1), Qt::LeftButton);
    EXPECT_EQ(sheet->tab(), 1);
    EXPECT_TRUE(sheet->applyButton()->isVisible());

    // A QPointer turns null once its object is destroyed, so it can tell a deleted sheet from a
    // hidden one.
    const QPointer<AppSettingsView> closing(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    // Delivers pending `deleteLater` requests at once, so the null check below does not depend on
    // when the event loop would get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(state().showAppSettings());
    EXPECT_TRUE(closing.isNull());

    // Each presentation starts afresh: General, the factory default, the appearance category only.
    sheet = present(1);
    // Puts a selection and an extra category into this sheet that the next one must not take over.
    sheet->setSelected(SettingsProfileChoice::saved("Elsewhere"));
    sheet->setPart(SettingsProfileParts::exportSettings(), true);
    state().setShowAppSettings(false);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sheet = present(1);
    EXPECT_EQ(sheet->selected(), SettingsProfileChoice::factoryDefault());
    EXPECT_EQ(sheet->parts().rawValue, 1);
}

// Deleting works on the stored profiles alone, whereas saving, replacing and applying need an open
// project. The test checks both sides of that split in one sheet.
TEST_F(AppSettingsTest, WithoutAProjectNothingCanBeSavedOrAppliedButASavedProfileCanBeDeleted)
{
    openCue();
    // The profile has to be saved while the cue is still open; after `closeProject` there would be
    // nothing to save from.
    ASSERT_TRUE(state().saveSettingsProfile("Stage"));
    state().closeProject();
    settle();
    ASSERT_EQ(state().midiParser(), nullptr);
    auto* sheet = present(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->hasProject());
    bool shownNote = false;
    for (auto* label : sheet->findChildren<QLabel*>())
        shownNote |= label->isVisibleTo(sheet) && label->text() == "Open a cue or show to apply or save profiles.";
    EXPECT_TRUE(shownNote);
    EXPECT_EQ(category(sheet, "Appearance"), nullptr);
    // `isEnabledTo(sheet)` takes the parents between the field and the sheet into account, so it
    // also holds if a whole row is disabled rather than the field itself.
    EXPECT_FALSE(find<DSTextField>(sheet, "appSettings.profileName")->isEnabledTo(sheet));
    EXPECT_FALSE(sheet->applyButton()->isEnabled());

    // The default cannot be replaced or deleted.
    auto* actions = find<QToolButton>(sheet, "appSettings.profileActions");
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->isEnabled());
    EXPECT_EQ(actions->toolTip(), "The Default profile cannot be replaced or deleted.");

    // The button and its menu are updated in place when the selection changes, so the pointer
    // fetched earlier stays in use.
    sheet->setSelected(SettingsProfileChoice::saved("Stage"));
    settle();
    EXPECT_TRUE(actions->isEnabled());
    QAction* replace = actions->menu()->findChild<QAction*>("appSettings.replaceProfile");
    QAction* remove = actions->menu()->findChild<QAction*>("appSettings.deleteProfile");
    EXPECT_FALSE(replace->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    // The answer must be scripted before the action is triggered, because the action leads
    // straight to the alert.
    ui->answerAlert("Delete");
    remove->trigger();
    settle();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Delete Profile?");
    EXPECT_EQ(ui->alerts[0].message, "Delete \u201cStage\u201d? This cannot be undone.");
    EXPECT_TRUE(state().savedSettingsProfileNames().empty());
    // The deleted profile was the selected one, so the selection falls back to the factory default
    // instead of naming a profile that no longer exists.
    EXPECT_EQ(sheet->selected(), SettingsProfileChoice::factoryDefault());
    EXPECT_EQ(menuTitles(sheet), QStringList{"Default"});
}

TEST_F(AppSettingsTest, ApplyingAProfileRestoresOnlyTheTickedCategoriesInOneStep)
{
    openCue();
    state().setStreamerOpacity(0.5);
    state().setCountInBeats(2);
    auto* sheet = present(1);
    ASSERT_NE(sheet, nullptr);
    typeName(sheet, "  Stage  ");
    // Return in the name field saves the profile without a click on the save button.
    QTest::keyClick(find<DSTextField>(sheet, "appSettings.profileName"), Qt::Key_Return);
    settle();
    EXPECT_EQ(state().savedSettingsProfileNames(), std::vector<std::string>{"Stage"}); // trimmed
    EXPECT_EQ(sheet->selected(), SettingsProfileChoice::saved("Stage"));
    EXPECT_EQ(find<DSTextField>(sheet, "appSettings.profileName")->text(), "");
    EXPECT_EQ(menuTitles(sheet), (QStringList{"Default", "Stage"}));

    state().setStreamerOpacity(0.8);
    state().setCountInBeats(6);
    // Empties the undo stack, so the size of 1 checked below counts the apply alone and not the
    // two setters above.
    state().setUndoStack({});
    settle();
    // Unticking every category disables applying; the appearance alone is applied.
    QTest::mouseClick(category(sheet, "Appearance")->control(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    // The title is clickable as well as the box. The first click, on the box, unticked the
    // category; this one ticks it again.
    QTest::mouseClick(category(sheet, "Appearance")->titleButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    settle();
    EXPECT_DOUBLE_EQ(state().streamerOpacity(), 0.5);
    EXPECT_EQ(state().countInBeats(), 6); // cue settings were not ticked
    ASSERT_EQ(state().undoStack().size(), 1u);
    EXPECT_EQ(state().undoStack().back().name(), "Apply Profile");
    EXPECT_FALSE(state().showAppSettings()); // a successful apply closes the sheet

    // One undo must take back the whole apply, since it was recorded as a single step.
    state().undo();
    EXPECT_DOUBLE_EQ(state().streamerOpacity(), 0.8);

    // Both categories at once.
    sheet = present(1);
    // The sheet was closed by the first apply and starts afresh, so the profile has to be chosen
    // again.
    sheet->setSelected(SettingsProfileChoice::saved("Stage"));
    QTest::mouseClick(category(sheet, "Cue Settings")->control(), Qt::LeftButton);
    settle();
    // Appearance alone has the raw value 1; ticking Cue Settings adds 2, giving 3.
    EXPECT_EQ(sheet->parts().rawValue, 3);
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    settle();
    EXPECT_DOUBLE_EQ(state().streamerOpacity(), 0.5);
    EXPECT_EQ(state().countInBeats(), 2);
}

TEST_F(AppSettingsTest, ADuplicateNameAsksBeforeReplacingAndBlankNamesCannotBeSaved)
{
    openCue();
    auto* sheet = present(1);
    ASSERT_NE(sheet, nullptr);
    typeName(sheet, "   ");
    settle();
    EXPECT_FALSE(find<WorkbenchButton>(sheet, "appSettings.saveProfile")->isEnabled());
    // Return does not go through the disabled button, so the refusal of a blank name is checked on
    // this path too.
    QTest::keyClick(find<DSTextField>(sheet, "appSettings.profileName"), Qt::Key_Return);
    EXPECT_TRUE(state().savedSettingsProfileNames().empty());

    // Saved through the state, so the name already exists before anything is typed into the sheet.
    ASSERT_TRUE(state().saveSettingsProfile("Stage"));
    settle();
    typeName(sheet, "Stage");
    settle();
    ui->answerAlert("Cancel");
    QTest::mouseClick(find<WorkbenchButton>(sheet, "appSettings.saveProfile"), Qt::LeftButton);
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Replace Profile?");
    EXPECT_EQ(ui->alerts[0].message,
              "Replace \u201cStage\u201d with the current appearance, cue and export settings?");
    EXPECT_EQ(sheet->selected(), SettingsProfileChoice::factoryDefault()); // unchanged until replaced

    // Sets a value that only a replacement would store. The name is not typed again, so "Stage"
    // must still be in the field after Cancel for the next click to ask again.
    state().setStreamerOpacity(0.3);
    ui->answerAlert("Replace");
    QTest::mouseClick(find<WorkbenchButton>(sheet, "appSettings.saveProfile"), Qt::LeftButton);
    settle();
    EXPECT_EQ(sheet->selected(), SettingsProfileChoice::saved("Stage"));
    EXPECT_EQ(sheet->newName(), "");
    // Moves the opacity away from 0.3, so finding 0.3 after the load proves that it came from the
    // replaced profile.
    state().setStreamerOpacity(1.0);
    ASSERT_TRUE(state().loadSettingsProfile(SettingsProfileChoice::saved("Stage"), SettingsProfileParts::appearance()));
    EXPECT_DOUBLE_EQ(state().streamerOpacity(), 0.3);

    // A failing save is reported in the sheet's alert, which clears the message.
    state().setProfileError(std::string("The settings profiles could not be saved."));
    settle();
    EXPECT_EQ(ui->alerts.back().title, "Profile Unavailable");
    EXPECT_EQ(ui->alerts.back().message, "The settings profiles could not be saved.");
    EXPECT_FALSE(state().profileError().has_value());
}

// Playback stands for the busy state here. It must disable the controls, and the save itself must
// also refuse, because `saveNew` can be called without its button.
TEST_F(AppSettingsTest, BusyStatesDisableWhatWouldBeRefused)
{
    openCue();
    ASSERT_TRUE(state().saveSettingsProfile("Stage"));
    auto* sheet = present(1);
    sheet->setSelected(SettingsProfileChoice::saved("Stage"));
    // A usable name is typed before playback starts, so the later refusal cannot be put down to a
    // blank field.
    typeName(sheet, "Late");
    state().setIsPlaying(true);
    settle();
    EXPECT_FALSE(find<DSTextField>(sheet, "appSettings.profileName")->isEnabledTo(sheet));
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    auto* actions = find<QToolButton>(sheet, "appSettings.profileActions");
    EXPECT_FALSE(actions->menu()->findChild<QAction*>("appSettings.replaceProfile")->isEnabled());
    sheet->saveNew(); // refused again by the operation itself
    EXPECT_EQ(state().savedSettingsProfileNames(), std::vector<std::string>{"Stage"});
    state().setIsPlaying(false);
    settle();
    // Apply comes back without choosing the profile again, so the selection has outlasted the busy
    // state.
    EXPECT_TRUE(sheet->applyButton()->isEnabled());

    // A single cue: its appearance and its export; with a show the appearance is the show's.
    EXPECT_TRUE(category(sheet, "Cue Settings")->isEnabled());
    EXPECT_NE(category(sheet, "Appearance"), nullptr);
    EXPECT_NE(category(sheet, "Cue Export"), nullptr);
    // Opening a show while the sheet is up must retitle the category and the project name in
    // place, without presenting the sheet again.
    state().setShow(ShowProject("Gala"));
    settle();
    EXPECT_NE(category(sheet, "Show Appearance"), nullptr);
    EXPECT_EQ(find<QLabel>(sheet, "appSettings.projectName")->text(), "Gala");
}

TEST_F(AppSettingsTest, AutosaveAndRecoveryRowsOfferTheirRemedies)
{
    openCue();
    state().setAutosaveEnabled(true);
    auto* sheet = present(0);
    ASSERT_NE(sheet, nullptr);
    // A cue never saved: autosave needs a location first.
    auto* save = find<WorkbenchButton>(sheet, "appSettings.autosave.saveProject");
    ASSERT_NE(save, nullptr);
    // Turning autosave off removes the need for a location, so the button that offers to save the
    // project goes away with it.
    QTest::mouseClick(category(sheet, "Autosave Every Minute")->control(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(state().autosaveEnabled());
    EXPECT_EQ(find<WorkbenchButton>(sheet, "appSettings.autosave.saveProject"), nullptr);

    // Sets the error and the attention flag directly, which brings up both remedy rows without a
    // folder that really fails.
    state().setRecoveryStorageError(std::string("The recovery folder is not writable."));
    state().setAutosaveNeedsAttention(true);
    settle();
    auto* retry = find<WorkbenchButton>(sheet, "appSettings.recovery.retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isEnabled());
    // An export blocks the retry and the recovery row's save, but "Save As…" stays available.
    state().setIsExporting(true);
    settle();
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_FALSE(find<WorkbenchButton>(sheet, "appSettings.recovery.saveProject")->isEnabled());
    EXPECT_TRUE(find<WorkbenchButton>(sheet, "appSettings.autosave.saveAs")->isEnabled());
    state().setIsExporting(false);
    settle();

    // "Save As…" closes the sheet first, then asks where to save.
    ui->answerSavePanel(std::nullopt);
    QTest::mouseClick(find<WorkbenchButton>(sheet, "appSettings.autosave.saveAs"), Qt::LeftButton);
    EXPECT_FALSE(state().showAppSettings());
    // The panel must not open inside the click. It is still absent once the flag is lowered and
    // appears only after the main loop has run, when one request is recorded.
    EXPECT_TRUE(ui->savePanels.empty());
    settle();
    EXPECT_EQ(ui->savePanels.size(), 1u);
}

} // namespace
