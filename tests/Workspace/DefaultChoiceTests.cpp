#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/AppDelegate.h"
#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "VisualEvents/DelimitedEvents.h"
#include "VisualEvents/EventImportRequest.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using velmora::test::launchMainWindow;
using velmora::test::MidiBuilder;
using velmora::test::runMainLoopUntil;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

// The app's alerts, each brought up the way a user brings it up and answered as Return (or a first
// Space, which presses the same button) would answer it: the choice that changes nothing, unless the
// command itself named another.
TEST(DefaultChoice, ReturnInEveryAlertChangesNothingTheUserDidNotAskFor)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    const auto cue = dir.file("1m1.mid");
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(cue);
    const auto second = dir.file("1m2.mid");
    MidiBuilder().tempo(100).timeSignature(3, 4).note(60, 0, 64).write(second);
    std::ofstream(dir.file("Not a film.mov")) << "only words, no pictures\n";

    struct Case {
        std::string title;   // of the alert
        std::string choice;  // what Return presses
        std::function<void(VelmoraApp&, velmora::test::ScriptedUserInteraction&)> bringUp;
        std::function<void(VelmoraApp&, velmora::test::ScriptedUserInteraction&)> unchanged;
    };
    const auto openCue = [&](VelmoraApp& app) { ASSERT_TRUE(app.state().loadMIDI(cue, false)); };
    const auto edited = [&](VelmoraApp& app) {
        openCue(app);
        app.state().addPunch(1.0);
        ASSERT_TRUE(app.state().hasUnsavedChanges());
    };
    const auto showOfTwoCues = [&](VelmoraApp& app) {
        app.state().newShow();
        app.state().addShowCues({cue, second});
        ASSERT_EQ(app.state().show()->activeAct()->cues.size(), 2u);
    };
    const std::vector<Case> cases{
        {"Save Changes Before Quitting?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             edited(app);
             EXPECT_EQ(app.delegate().applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
         },
         [](VelmoraApp& app, auto& ui) {
             EXPECT_TRUE(app.state().hasUnsavedChanges());
             EXPECT_TRUE(ui.savePanels.empty());
         }},
        {"Save changes before replacing this project?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             edited(app);
             EXPECT_FALSE(app.state().loadMIDI(second, true));
         },
         [&](VelmoraApp& app, auto& ui) {
             EXPECT_EQ(app.state().midiFileURL(), cue);
             EXPECT_EQ(app.state().activePunches().size(), 1u);
             EXPECT_TRUE(ui.savePanels.empty());
         }},
        {"Remove 1m1 from this show?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             showOfTwoCues(app);
             app.state().removeShowCues({app.state().show()->activeAct()->cues.front().id}, true);
         },
         [](VelmoraApp& app, auto&) { EXPECT_EQ(app.state().show()->activeAct()->cues.size(), 2u); }},
        {"Remove Act 2?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             showOfTwoCues(app);
             ASSERT_TRUE(app.state().addAct());
             app.state().removeActiveAct();
         },
         [](VelmoraApp& app, auto&) { EXPECT_EQ(app.state().show()->acts.size(), 2u); }},
        {"Film Unavailable", "OK",
         [&](VelmoraApp& app, auto& ui) {
             openCue(app);
             ui.answerOpenPanel({dir.file("Not a film.mov")});
             app.state().chooseReferenceVideo(VideoStorage::linked);
             ASSERT_TRUE(runMainLoopUntil([&] { return !app.state().referenceVideo().isLoading() && !ui.alerts.empty(); }));
         },
         [](VelmoraApp&, auto& ui) { EXPECT_EQ(ui.openPanels.size(), 1u) << "no second film panel"; }},
        {"Recovery Unavailable", "Not Now",
         [&](VelmoraApp& app, auto& ui) {
             openCue(app);
             app.state().setRecoveryNotice("Versions of this cue cannot be kept.");
             ASSERT_TRUE(runMainLoopUntil([&] { return !ui.alerts.empty(); }));
         },
         [](VelmoraApp& app, auto& ui) {
             EXPECT_TRUE(ui.savePanels.empty());
             EXPECT_FALSE(app.state().recoveryNotice());
         }},
        {"Could Not Load", "OK",
         [](VelmoraApp& app, auto& ui) {
             app.state().setLoadError("The file is damaged.");
             ASSERT_TRUE(runMainLoopUntil([&] { return !ui.alerts.empty(); }));
         },
         [](VelmoraApp& app, auto&) { EXPECT_FALSE(app.state().loadError()); }},
        // The command names its default: Return resets, as the alert's first button says.
        {"Reset all preferences to defaults?", "Reset",
         [&](VelmoraApp& app, auto&) {
             openCue(app);
             app.menus()->action("app.resetPreferences")->trigger();
         },
         [](VelmoraApp&, auto&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScopedUserInteraction ui;
        ui->answerAlertsAsReturnWould();
        VelmoraApp app{false};
        launchMainWindow(app);
        c.bringUp(app, *ui);
        ASSERT_FALSE(ui->alerts.empty());
        EXPECT_EQ(ui->alerts.front().title, c.title);
        EXPECT_EQ(ui->alertChoices.front(), c.choice);
        c.unchanged(app, *ui);
        app.state().setHasUnsavedChanges(false);
        app.mainWindow()->close();
    }
}

// The sheets, each opened as the app opens it: the keyboard starts on the button Return presses
// (the action the sheet names as its default while it can be pressed, else the one that changes
// nothing), so the first Space presses that same button.
TEST(DefaultChoice, EverySheetStartsTheKeyboardOnTheButtonReturnPresses)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    const auto cue = dir.file("1m1.mid");
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(cue);
    const auto slower = dir.file("1m1 slower.mid");
    MidiBuilder().tempo(60).timeSignature(4, 4).note(60, 0, 64).write(slower);
    ScopedUserInteraction ui;
    VelmoraApp app{false};
    launchMainWindow(app);
    AppState& state = app.state();
    ASSERT_TRUE(state.loadMIDI(cue, false));

    const auto shownSheet = [] {
        QDialog* shown = nullptr;
        runMainLoopUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                    shown = dialog;
            return shown && shown->focusWidget();
        });
        return shown;
    };
    const auto focusedText = [](QDialog& sheet) {
        auto* button = qobject_cast<QAbstractButton*>(sheet.focusWidget());
        return button ? button->text().toStdString() : std::string("(no button)");
    };
    struct Case {
        const char* sheet;
        std::function<void()> open;
        std::string first; // the button the keyboard starts on
        std::function<bool()> afterSpace;
    };
    const std::vector<Case> cases{
        {"Update Cue MIDI",
         [&] {
             ui->answerOpenPanel({slower});
             state.chooseMIDIUpdate();
         },
         "Update MIDI", [&] { return state.midiFileURL() && state.midiFileURL()->filename() == slower.filename(); }},
        {"Import Cue Events",
         [&] {
             state.setEventImport(EventImportRequest{Uuid::random(), state.documentGeneration, state.currentImportCueID(),
                                                     DelimitedEvents::read("Timecode,Type\n00:00:01:00,Punch\n")});
         },
         "Add Events", [&] { return !state.eventImport() && state.activePunches().size() == 1; }},
        {"Recovery history", [&] { state.setRecoveryBrowser(ProjectRecoveryBrowser::history); }, "Close",
         [&] { return !state.recoveryBrowser(); }},
        {"App Settings", [&] { state.setShowAppSettings(true); }, "Close", [&] { return !state.showAppSettings(); }},
        {"About", [&] { app.menus()->action("app.about")->trigger(); }, "Close", [&] { return !app.isAboutShown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        c.open();
        QDialog* sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(focusedText(*sheet), c.first);
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Space);
        EXPECT_TRUE(runMainLoopUntil(c.afterSpace));
        EXPECT_TRUE(runMainLoopUntil([&] { return !sheet->isVisible(); })) << "the sheet closed";
    }
    state.setHasUnsavedChanges(false);
    app.mainWindow()->close();
}

} // namespace
