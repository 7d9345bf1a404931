/*
 * Checks what the keyboard does in the app's alerts and sheets: which button it starts on, what
 * Return and Space press and what Escape leaves behind. Both tests are tables. A row holds a way
 * to bring up one alert or sheet and the outcome expected of it, and a loop runs the row once for
 * each of three keys on a newly launched app. Alerts are answered by the scripted user
 * interaction, which records titles, focus and choices, while sheets are real widgets that are
 * found, given a key and watched until they close or stay. The updater is the exception to the
 * fresh start, since one shared controller serves the whole run.
 */
#include "Platform/UserDefaults.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "Recovery/ProjectRecovery.h"
#include "Settings/AppSettingsView.h"
#include "Shell/AboutView.h"
#include "Shell/AppDelegate.h"
#include "Shell/DistributionConfiguration.h"
#include "Shell/FeedUpdater.h"
#include "Shell/MenuCommands.h"
#include "Shell/UpdateController.h"
#include "Shell/VelmoraApp.h"
#include "Show/ShowProject.h"
#include "State/AppState.h"
#include "VisualEvents/DelimitedEvents.h"
#include "VisualEvents/EventImportRequest.h"
#include "Support/FeedSigner.h"
#include "Support/FilmFixture.h"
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
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using velmora::test::FeedSigner;
using velmora::test::feedRelease;
using velmora::test::launchMainWindow;
using velmora::test::MidiBuilder;
using velmora::test::runMainLoopUntil;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

// A cue of one note in `dir`: its tempo and beats to the bar tell the cues apart.
std::filesystem::path oneNoteCue(const TempDir& dir, const std::string& name, double tempo, int beats)
{
    // The beats go over 4, so a call with 100 and 3 writes a cue in 3/4 at 100 beats a minute.
    const auto path = dir.file(name);
    MidiBuilder().tempo(tempo).timeSignature(beats, 4).note(60, 0, 64).write(path);
    return path;
}

// Films of a few small frames: the act's rate, another rate, and one whose timecode starts at 10:00.
std::filesystem::path smallFilm(AVRational rate, const std::string& timecode = {})
{
    velmora::test::FilmFixtureSpec spec;
    // The name tells the fixtures apart: 24/1 gives "default-choice-24", 25/1 gives
    // "default-choice-25", and 24/1 with a timecode gives "default-choice-24-tc".
    spec.name = "default-choice-" + std::to_string(rate.num) + (timecode.empty() ? "" : "-tc");
    spec.rate = rate;
    // Two frames are enough, because the questions asked about these films depend on their rate
    // and start timecode and not on their length.
    spec.frames = 2;
    spec.width = 64;
    spec.height = 36;
    spec.keyInterval = 1;
    spec.audioTracks = 0;
    spec.timecode = timecode;
    return velmora::test::filmFixture(spec);
}

// The widget of this class and object name among the open windows, once it is shown.
template <class W>
W* shown(const QString& name = {})
{
    // Stays null if nothing suitable is shown before the wait gives up, so callers check the
    // result. When several widgets match, the last one found is returned.
    W* found = nullptr;
    runMainLoopUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            for (W* widget : window->findChildren<W*>(name))
                if (widget->isVisible())
                    found = widget;
        // findChildren does not return the window it is called on. This second pass tests the
        // top-level widgets themselves, which is how a sheet that is its own window is found.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* widget = qobject_cast<W*>(window); widget && widget->isVisible() && (name.isEmpty() || widget->objectName() == name))
                found = widget;
        return found != nullptr;
    });
    return found;
}

// The app's alerts, each brought up the way a user brings it up and shown as the app shows it; then
// Return, a first Space (pressing the button the keyboard starts on) and Escape, each on a fresh
// app. Return and Space press the choice that changes nothing unless the alert's command names
// another; Escape always answers the choice that changes nothing.
TEST(DefaultChoice, ReturnInEveryAlertChangesNothingTheUserDidNotAskFor)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    const auto cue = oneNoteCue(dir, "1m1.mid", 120, 4);
    const auto second = oneNoteCue(dir, "1m2.mid", 100, 3);
    // The stream is a temporary that closes at the end of the statement, so the words are on disk
    // before a row offers them as a film.
    std::ofstream(dir.file("Not a film.mov")) << "only words, no pictures\n";
    const auto film24 = smallFilm({24, 1});
    const auto film25 = smallFilm({25, 1});
    const auto filmAtTen = smallFilm({24, 1}, "10:00:00:00");

    // The updater the app makes once it is configured, fed by `served`; configured only for the rows
    // that ask for it, so the command first finds updating not configured.
    FeedSigner signer;
    QByteArray served;
    QVariantMap updateConfiguration;
    UpdateController& updates = UpdateController::shared();
    // The controller is shared by the whole process. Once an updater exists, the row that expects
    // updating not to be configured could no longer be tested, hence the check before anything is
    // set.
    ASSERT_EQ(updates.updater(), nullptr) << "the updater is configured by this test before any app attaches";
    updates.configurationSource = [&] { return updateConfiguration; };
    // The updater itself is the app's FeedUpdater; only its version, its active state and its
    // fetch are replaced. It checks feeds with the test signer's public key, taken from the same
    // configuration values the app would read.
    updates.makeUpdater = [&](UpdaterDelegate& delegate, const QVariantMap& values) -> std::unique_ptr<Updater> {
        auto updater = std::make_unique<FeedUpdater>(
            delegate, []() -> UserDefaults& { return UserDefaults::standard(); },
            *DistributionConfiguration::publicKey(values.value("UpdatePublicKey")));
        // The rows below are measured against this version: 2.1 is offered, 2.0.3 is up to date
        // and 3.0 is not offered.
        updater->currentVersion = "2.0.3";
        updater->applicationActive = [] { return true; };
        // Answers at once from memory, before fetch returns, so nothing goes over the network. The
        // bytes are read through a reference, so each check sees the feed set last.
        updater->fetch = [&](const QUrl&, FeedUpdater::FetchResult done) { done(served, QString()); };
        return updater;
    };
    const auto checkForUpdates = [&](VelmoraApp& app, QByteArray feed) {
        // The feed and the configuration are in place before attach, which needs the configuration
        // to make the updater. The menus are refreshed after that and before the command is
        // triggered.
        served = std::move(feed);
        updateConfiguration = {{"UpdateFeedURL", "https://updates.qorvane.com/velmora/feed.json"},
                               {"UpdatePublicKey", QString(signer.publicKey.toBase64())}};
        updates.attach(app.state()); // as the app does once its window is up
        ASSERT_NE(updates.updater(), nullptr);
        app.menus()->refresh();
        app.menus()->action("app.checkForUpdates")->trigger();
    };

    // The loop reads the recorded alerts as soon as bringUp returns. A row whose alert comes up
    // through the main loop therefore has to wait for it inside bringUp.
    struct Case {
        std::string title;   // of the alert
        std::string choice;  // what Return presses, and the button the keyboard starts on
        std::function<void(VelmoraApp&, velmora::test::ScriptedUserInteraction&)> bringUp;
        // What the answer leaves: nothing changed, or what the alert's named default does.
        std::function<void(VelmoraApp&, velmora::test::ScriptedUserInteraction&)> unchanged;
        std::string escape = {}; // what Escape answers, when it is not `choice`
    };
    const auto openCue = [&](VelmoraApp& app) { ASSERT_TRUE(app.state().loadMIDI(cue, false)); };
    const auto edited = [&](VelmoraApp& app) {
        openCue(app);
        // The added punch is what leaves unsaved changes; without them there would be nothing to
        // ask before quitting or replacing the project.
        app.state().addPunch(1.0);
        ASSERT_TRUE(app.state().hasUnsavedChanges());
    };
    const auto showOfTwoCues = [&](VelmoraApp& app) {
        app.state().newShow();
        app.state().addShowCues({cue, second});
        ASSERT_EQ(app.state().show()->activeAct()->cues.size(), 2u);
    };
    // Opens the App Settings sheet over a cue that has the saved profile "Stage".
    const auto settingsWithProfile = [&](VelmoraApp& app) -> AppSettingsView* {
        openCue(app);
        // The profile is saved at 0.5 and the live value then moves to 0.3. If "Replace Profile"
        // went through, loading the profile would give 0.3, so an altered profile can be told from
        // an untouched one.
        app.state().setStreamerOpacity(0.5);
        // This helper returns a value, and a fatal assertion can only be used in a function
        // returning void. A sheet that never appears is passed back as null for the rows to check.
        EXPECT_TRUE(app.state().saveSettingsProfile("Stage"));
        app.state().setStreamerOpacity(0.3);
        app.state().setShowAppSettings(true);
        auto* sheet = shown<AppSettingsView>();
        if (sheet) {
            sheet->setTab(1); // the profiles
            sheet->setSelected(SettingsProfileChoice::saved("Stage"));
            // Lets the sheet take in the new tab and selection before a row looks for an action
            // that must be enabled.
            velmora::test::runMainLoopTurns(4);
        }
        return sheet;
    };
    const auto profileAction = [](AppSettingsView& sheet, const char* name) {
        auto* actions = sheet.findChild<QToolButton*>("appSettings.profileActions");
        ASSERT_NE(actions, nullptr);
        auto* action = actions->menu()->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr);
        // Triggering a disabled action does nothing and reports nothing, so this check keeps a
        // wrong selection from looking like an alert that failed to appear.
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    };
    const auto profileKept = [](VelmoraApp& app, auto&) {
        // The list of names would show a deletion. The load after it would show a replacement,
        // because it brings back the stored opacity over the live 0.3.
        EXPECT_EQ(app.state().savedSettingsProfileNames(), (std::vector<std::string>{"Stage"}));
        ASSERT_TRUE(app.state().loadSettingsProfile(SettingsProfileChoice::saved("Stage"), SettingsProfileParts::appearance()));
        EXPECT_DOUBLE_EQ(app.state().streamerOpacity(), 0.5) << "the profile holds what it held";
    };
    // A show whose act runs at 24 fps and takes the film chosen in the open panel.
    const auto chooseActFilm = [&](VelmoraApp& app, velmora::test::ScriptedUserInteraction& ui,
                                   const std::filesystem::path& film) {
        app.state().usesUserEnvironment = true; // the questions are asked of a user, not of a script
        // A second call keeps the show already open, so its film replaces the first one on the
        // same act.
        if (!app.state().show())
            showOfTwoCues(app);
        // The answer is lined up before the command, because the command is what opens the panel.
        ui.answerOpenPanel({film});
        app.state().chooseReferenceVideo(VideoStorage::linked);
    };
    const auto filmAttached = [](VelmoraApp& app, const std::filesystem::path& film) {
        return runMainLoopUntil([&] {
            const auto& video = app.state().show()->activeAct()->video;
            // Both halves are needed. Not loading could also be true before the work starts, and
            // when a film is replaced the act already has a video, so only the path shows that the
            // new one has arrived.
            return !app.state().referenceVideo().isLoading() && video && video->sourcePath == film.string();
        });
    };
    const std::vector<Case> cases{
        {"Save Changes Before Quitting?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             edited(app);
             // The same reply is expected for each of the three keys, since Return, Space and
             // Escape all answer "Cancel" here.
             EXPECT_EQ(app.delegate().applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
         },
         [](VelmoraApp& app, auto& ui) {
             EXPECT_TRUE(app.state().hasUnsavedChanges());
             EXPECT_TRUE(ui.savePanels.empty());
         }},
        {"Save changes before replacing this project?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             edited(app);
             // A refused replacement is reported as a load that returned false. The check then
             // looks for the old cue with its one punch still in place.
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
             // Cues are added in the order given, so the front one comes from 1m1.mid and is the
             // one the title names.
             app.state().removeShowCues({app.state().show()->activeAct()->cues.front().id}, true);
         },
         [](VelmoraApp& app, auto&) { EXPECT_EQ(app.state().show()->activeAct()->cues.size(), 2u); }},
        {"Remove Act 2?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             showOfTwoCues(app);
             // The new act becomes the active one, so removing the active act asks about Act 2.
             // The expected two acts are the first and this one.
             ASSERT_TRUE(app.state().addAct());
             app.state().removeActiveAct();
         },
         [](VelmoraApp& app, auto&) { EXPECT_EQ(app.state().show()->acts.size(), 2u); }},
        {"Film Unavailable", "OK",
         [&](VelmoraApp& app, auto& ui) {
             openCue(app);
             ui.answerOpenPanel({dir.file("Not a film.mov")});
             app.state().chooseReferenceVideo(VideoStorage::linked);
             // The film is read in the background, so the row waits for loading to end and for the
             // alert. The single open panel expected afterwards shows that "OK" does not go on to
             // ask for another film.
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
             // Answering the alert must also clear the notice that raised it, as with the load,
             // save, export and profile errors in other rows.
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
         [](VelmoraApp&, auto&) {}, "Cancel"},
        {"Discard Recovery for \u201c1m1\u201d?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             openCue(app);
             ProjectRecoveryVersion left;
             left.id = Uuid::random();
             left.sessionID = Uuid::random();
             left.documentID = Uuid::random();
             left.title = "1m1";
             // The entry is set before the browser opens, so the sheet has a version to discard
             // and its button can be enabled.
             app.state().setRecoveryEntries({left});
             app.state().setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
             auto* discard = shown<QAbstractButton>("recoveryDiscard");
             ASSERT_NE(discard, nullptr);
             ASSERT_TRUE(discard->isEnabled());
             discard->click();
         },
         [](VelmoraApp& app, auto&) { EXPECT_EQ(app.state().recoveryEntries().size(), 1u); }},
        {"Delete Profile?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             AppSettingsView* sheet = settingsWithProfile(app);
             ASSERT_NE(sheet, nullptr);
             profileAction(*sheet, "appSettings.deleteProfile");
         },
         profileKept},
        {"Replace Profile?", "Cancel",
         [&](VelmoraApp& app, auto&) {
             AppSettingsView* sheet = settingsWithProfile(app);
             ASSERT_NE(sheet, nullptr);
             profileAction(*sheet, "appSettings.replaceProfile");
         },
         profileKept},
        {"Profile Unavailable", "OK",
         [&](VelmoraApp& app, auto& ui) {
             openCue(app);
             app.state().setShowAppSettings(true);
             ASSERT_NE(shown<AppSettingsView>(), nullptr);
             app.state().setProfileError(std::string("The settings profiles could not be saved."));
             // Waits for the recorded answer, not merely for the alert, so the check that follows
             // finds the error already dealt with.
             ASSERT_TRUE(runMainLoopUntil([&] { return !ui.alertChoices.empty(); }));
         },
         [](VelmoraApp& app, auto&) { EXPECT_FALSE(app.state().profileError()); }},
        {"Could Not Save", "OK",
         [](VelmoraApp& app, auto& ui) {
             app.state().setSaveError(std::string("The disk is full."));
             ASSERT_TRUE(runMainLoopUntil([&] { return !ui.alertChoices.empty(); }));
         },
         [](VelmoraApp& app, auto&) { EXPECT_FALSE(app.state().saveError()); }},
        {"Export Failed", "OK",
         [&](VelmoraApp& app, auto& ui) {
             openCue(app);
             app.state().setExportError(std::string("The film could not be written."));
             ASSERT_TRUE(runMainLoopUntil([&] { return !ui.alertChoices.empty(); }));
         },
         [](VelmoraApp& app, auto&) { EXPECT_FALSE(app.state().exportError()); }},
        // The export sheet's own alert, over the sheet: the sheet stays with its choices.
        {"Export Failed", "OK",
         [&](VelmoraApp& app, auto& ui) {
             openCue(app);
             app.menus()->refresh();
             app.menus()->action("file.export")->trigger();
             // The sheet has to be on screen before the error is set; otherwise this row would
             // repeat the one above, where the alert appears without a sheet.
             ASSERT_NE(shown<QDialog>("exportSheet"), nullptr);
             app.state().setExportError(std::string("The film could not be written."));
             ASSERT_TRUE(runMainLoopUntil([&] { return !ui.alertChoices.empty(); }));
         },
         [](VelmoraApp& app, auto&) {
             EXPECT_FALSE(app.state().exportError());
             EXPECT_TRUE(app.state().exportSheetPresented());
             // Closes the sheet, which is expected to have stayed open, before the loop closes the
             // window.
             app.state().setExportSheetPresented(false);
         }},
        {"Stream Deck Profile Is Missing", "OK",
         [](VelmoraApp& app, auto&) {
             app.menus()->refresh();
             // No wait follows: the alert has to be brought up and answered before the trigger
             // returns.
             app.menus()->action("help.importStreamDeckProfile")->trigger();
         },
         [](VelmoraApp&, auto& ui) { EXPECT_TRUE(ui.savePanels.empty()); }},
        {"Updates Are Not Configured", "OK",
         [&](VelmoraApp& app, auto&) {
             // This row stands ahead of the four that call checkForUpdates. The controller keeps
             // its updater from case to case, so one made earlier could answer in place of the
             // alert expected here.
             updateConfiguration.clear();
             app.menus()->refresh();
             app.menus()->action("app.checkForUpdates")->trigger();
         },
         [](VelmoraApp&, auto& ui) { EXPECT_TRUE(ui.openedURLs.empty()); }},
        {"A New Version of Velmora Is Available", "Later",
         [&](VelmoraApp& app, auto&) {
             checkForUpdates(app, signer.feed(QJsonArray{feedRelease("2.1", "https://qorvane.com/velmora/2.1")}));
         },
         [](VelmoraApp&, auto& ui) { EXPECT_TRUE(ui.openedURLs.empty()) << "no download page opened"; }},
        {"Could Not Check for Updates", "OK",
         [&](VelmoraApp& app, auto&) {
             // The release is the same 2.1 as in the row above. Only the last argument to the
             // signer differs, and the check has to end in the error alert instead of an offer.
             checkForUpdates(app, signer.feed(QJsonArray{feedRelease("2.1", "https://qorvane.com/velmora/2.1")}, true));
         },
         [](VelmoraApp&, auto& ui) { EXPECT_TRUE(ui.openedURLs.empty()); }},
        {"You\u2019re Up to Date", "OK",
         [&](VelmoraApp& app, auto&) {
             // The feed offers exactly the running version, 2.0.3, so an equal version must not
             // count as new.
             checkForUpdates(app, signer.feed(QJsonArray{feedRelease("2.0.3", "https://qorvane.com/velmora/2.0.3")}));
         },
         [](VelmoraApp&, auto& ui) { EXPECT_TRUE(ui.openedURLs.empty()); }},
        {"Update Not Offered", "OK",
         [&](VelmoraApp& app, auto&) {
             // Like 2.1, 3.0 is higher than the running 2.0.3, yet it must be turned down with an
             // alert of its own and no page opened.
             checkForUpdates(app, signer.feed(QJsonArray{feedRelease("3.0", "https://qorvane.com/velmora/3.0")}));
         },
         [](VelmoraApp&, auto& ui) { EXPECT_TRUE(ui.openedURLs.empty()); }},
        {"Use Film Start Timecode?", "Keep Current Start",
         [&](VelmoraApp& app, auto& ui) {
             chooseActFilm(app, ui, filmAtTen);
             ASSERT_TRUE(filmAttached(app, filmAtTen));
         },
         [](VelmoraApp& app, auto&) { EXPECT_EQ(app.state().show()->activeAct()->origin, "01:00:00:00"); }},
        // The replacement names its default: Return matches the new film's rate, Escape keeps the act's.
        {"Match the Replacement Film?", "Match 25 fps",
         [&](VelmoraApp& app, auto& ui) {
             chooseActFilm(app, ui, film24);
             ASSERT_TRUE(filmAttached(app, film24));
             // The first film has the act's own rate and must raise no question. The loop looks at
             // the first recorded alert, so an extra one here would hide the one about the 25 fps
             // film.
             ASSERT_TRUE(ui.alerts.empty());
             chooseActFilm(app, ui, film25);
             ASSERT_TRUE(filmAttached(app, film25));
         },
         [](VelmoraApp& app, auto&) { EXPECT_EQ(app.state().show()->activeAct()->frameRate, 25); },
         "Keep 24 fps"},
    };
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << c.title << " / key " << QKeySequence(key).toString().toStdString());
            ScopedUserInteraction ui;
            // The key is chosen before the app starts, because the alerts are answered while
            // bringUp is still running.
            ui->answerAlertsWithKey(key);
            VelmoraApp app{false};
            launchMainWindow(app);
            c.bringUp(app, *ui);
            // A failed assertion inside bringUp only leaves that function. This line stops the
            // test before the first alert is read from an empty list.
            ASSERT_FALSE(ui->alerts.empty());
            EXPECT_EQ(ui->alerts.front().title, c.title);
            ASSERT_FALSE(ui->alertChoices.empty());
            EXPECT_EQ(ui->alertFocus.front(), c.choice) << "where the keyboard starts";
            // An empty escape means Escape gives the same answer as Return. For the replacement
            // film the two differ: Return and Space give "Match 25 fps", Escape "Keep 24 fps".
            const std::string escape = c.escape.empty() ? c.choice : c.escape;
            EXPECT_EQ(ui->alertChoices.front(), key == Qt::Key_Escape ? escape : c.choice);
            // The outcome is tied to the row's main choice. Where Escape gives another answer,
            // such as "Keep 24 fps", only the answer is compared; checking for a rate of 25 would
            // be wrong there.
            if (ui->alertChoices.front() == c.choice)
                c.unchanged(app, *ui);
            // Clears the unsaved mark so that closing the window does not bring up the question
            // about saving.
            app.state().setHasUnsavedChanges(false);
            app.mainWindow()->close();
        }
    }
}

// The sheets and windows, each opened as the app opens it: the keyboard starts on the button Return
// presses (the action the sheet names as its default while it can be pressed, else the one that
// changes nothing), so a first Space presses that same button; Escape changes nothing. Each key is
// tried on a fresh app.
TEST(DefaultChoice, EverySheetStartsTheKeyboardOnTheButtonReturnPresses)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    const auto cue = oneNoteCue(dir, "1m1.mid", 120, 4);
    // Twice as slow as the open cue and under another file name, which is how an accepted MIDI
    // update is recognised below.
    const auto slower = oneNoteCue(dir, "1m1 slower.mid", 60, 4);
    const auto second = oneNoteCue(dir, "1m2.mid", 100, 3);

    const auto focusedText = [](QWidget& sheet) {
        // With no focus, or with the focus on something other than a button, the cast gives null
        // and the text says so, which makes the failed comparison readable.
        auto* button = qobject_cast<QAbstractButton*>(sheet.focusWidget());
        return button ? button->text().toStdString() : std::string("(no button)");
    };
    using Check = std::function<bool(VelmoraApp&, velmora::test::ScriptedUserInteraction&)>;
    // What a key leaves: the check holds and the sheet is closed, or still open.
    struct Outcome {
        // The check looks at the app and staysOpen at the sheet. They are separate because the two
        // can part ways: closing the licence, for instance, must leave About on screen.
        Check check;
        bool staysOpen = false;
    };
    struct Case {
        const char* sheet; // its object name
        std::function<void(VelmoraApp&, velmora::test::ScriptedUserInteraction&)> open;
        std::string first; // the button the keyboard starts on
        // Rows give these in the order Space, Return, Escape. The first two differ only where the
        // default cannot be pressed: Space then presses "Close" while Return does nothing.
        Outcome space, enter, escape;
        // Where the default can be pressed only later: waited for, and the button the keyboard is on then.
        Check ready = {};
        std::string thenOn = {};
    };
    const auto state = [](std::function<bool(AppState&)> holds) -> Check {
        // The predicate is copied into the returned function, so it stays valid after the call
        // that wrapped it has ended.
        return [holds](VelmoraApp& app, auto&) { return holds(app.state()); };
    };
    const auto showOfTwoCues = [&](VelmoraApp& app) {
        app.state().newShow();
        app.state().addShowCues({cue, second});
        ASSERT_EQ(app.state().show()->activeAct()->cues.size(), 2u);
    };
    const auto importRequest = [](AppState& state) {
        // The request carries the document generation and cue of the moment, tying it to the
        // document now open. Its text has a header and one event, so accepting it must give
        // exactly one punch.
        state.setEventImport(EventImportRequest{Uuid::random(), state.documentGeneration, state.currentImportCueID(),
                                                DelimitedEvents::read("Timecode,Type\n00:00:01:00,Punch\n")});
    };
    const auto onMIDI = [&](const std::filesystem::path& file) {
        // Only the file name is compared, and with no MIDI file open the answer is false rather
        // than a failure.
        return [file](AppState& state) { return state.midiFileURL() && state.midiFileURL()->filename() == file.filename(); };
    };
    // The loop opens the first cue before each row, so an accepted update ends on the slower file
    // and a declined one stays on the first.
    const Outcome updated{state(onMIDI(slower))}, notUpdated{state(onMIDI(cue))};
    const Outcome imported{state([](AppState& s) { return !s.eventImport() && s.activePunches().size() == 1; })};
    const Outcome notImported{state([](AppState& s) { return !s.eventImport() && s.activePunches().empty(); })};
    const Outcome historyClosed{state([](AppState& s) { return !s.recoveryBrowser(); })};
    // Three things must hold together: the browser still shows the abandoned projects, the entry
    // is still listed and the sheet is still open.
    const Outcome offerKept{
        state([](AppState& s) { return s.recoveryBrowser() == ProjectRecoveryBrowser::abandoned && s.recoveryEntries().size() == 1; }),
        true};
    const Outcome settingsClosed{state([](AppState& s) { return !s.showAppSettings(); })};
    const Outcome aboutClosed{[](VelmoraApp& app, auto&) { return !app.isAboutShown(); }};
    const Outcome aboutStays{[](VelmoraApp& app, auto&) { return app.isAboutShown(); }};
    // Counts exactly one save panel, so a key that started the export twice would fail as well as
    // one that never asked.
    const Outcome exportAsked{[](VelmoraApp& app, auto& ui) { return ui.savePanels.size() == 1 && app.state().exportSheetPresented(); },
                              true};
    const Outcome exportClosed{[](VelmoraApp& app, auto& ui) { return ui.savePanels.empty() && !app.state().exportSheetPresented(); }};
    const Outcome overlapsClosed{state([](AppState& s) { return !s.showOverlapReview(); })};
    // Looks only for a save panel. That the window closed is checked by the loop, through
    // staysOpen being false.
    const Outcome collectClosed{[](VelmoraApp&, auto& ui) { return ui.savePanels.empty(); }};
    const Outcome collectAsked{[](VelmoraApp&, auto& ui) { return ui.savePanels.size() == 1; }, true};
    const std::vector<Case> cases{
        {"midiUpdateSheet",
         [&](VelmoraApp& app, auto& ui) {
             // The panel's answer must be waiting before the command that opens it.
             ui.answerOpenPanel({slower});
             app.state().chooseMIDIUpdate();
         },
         "Update MIDI", updated, updated, notUpdated},
        {"eventImportSheet", [&](VelmoraApp& app, auto&) { importRequest(app.state()); }, "Add Events", imported, imported,
         notImported},
        // With no version to restore, the sheet's "Restore" cannot be pressed and Return does nothing.
        {"projectRecoverySheet",
         [](VelmoraApp& app, auto&) { app.state().setRecoveryBrowser(ProjectRecoveryBrowser::history); }, "Close",
         historyClosed,
         {state([](AppState& s) { return s.recoveryBrowser() == ProjectRecoveryBrowser::history; }), true},
         historyClosed},
        // Projects left by a run that ended abnormally: "Recover" is the named default. Without a store
        // to restore from it does nothing here; the offer stays as it was.
        {"projectRecoverySheet",
         [](VelmoraApp& app, auto&) {
             ProjectRecoveryVersion left;
             left.id = Uuid::random();
             left.sessionID = Uuid::random();
             left.documentID = Uuid::random();
             left.title = "1m1";
             app.state().setRecoveryEntries({left});
             app.state().setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
         },
         "Recover", offerKept, offerKept, historyClosed},
        {"appSettings", [](VelmoraApp& app, auto&) { app.state().setShowAppSettings(true); }, "Close", settingsClosed,
         settingsClosed, settingsClosed},
        {"about", [](VelmoraApp& app, auto&) { app.menus()->action("app.about")->trigger(); }, "Close", aboutClosed,
         aboutClosed, aboutClosed},
        // The licence closes alone; the About sheet under it stays.
        {"about.eula",
         [](VelmoraApp& app, auto&) {
             app.menus()->action("app.about")->trigger();
             // The licence opens from the About sheet, so that one has to be on screen first. The
             // sheet being watched is the licence: it closes while About stays.
             auto* about = shown<AboutView>("about");
             ASSERT_NE(about, nullptr);
             about->showEULA();
         },
         "Done", aboutStays, aboutStays, aboutStays},
        // Exporting is the sheet's named default: it asks where, and a cancelled panel leaves the sheet as it was.
        {"exportSheet",
         [](VelmoraApp& app, auto&) {
             app.menus()->refresh();
             app.menus()->action("file.export")->trigger();
         },
         "Export Cue\u2026", exportAsked, exportAsked, exportClosed},
        {"cueOverlaps",
         [&](VelmoraApp& app, auto&) {
             showOfTwoCues(app);
             const ShowAct& act = *app.state().show()->activeAct();
             // The last cue is selected first because setCueStartTimecode is not told which cue to
             // change. It then gets the first cue's start, so both begin at the same point and the
             // review has an overlap to show.
             app.state().selectShowCue(act.cues.back().id);
             ASSERT_TRUE(app.state().setCueStartTimecode(act.cues.front().project.smpteTimecode));
             app.state().setShowOverlapReview(true);
         },
         "Close", overlapsClosed, overlapsClosed, overlapsClosed},
        // "Collect…" cannot be pressed while the window first checks the show, so the keyboard starts
        // on "Close" and moves on to "Collect…" once the check is done; it then asks where.
        {"collectShow",
         [&](VelmoraApp& app, auto&) {
             showOfTwoCues(app);
             app.menus()->refresh();
             app.menus()->action("file.collectShow")->trigger();
         },
         "Close", collectAsked, collectAsked, collectClosed,
         [](VelmoraApp&, auto&) {
             // Asked again on each turn of the wait. Until the check is done the button may be
             // missing or disabled, and either counts as not ready.
             auto* collect = shown<QAbstractButton>("collectShow.collect");
             return collect && collect->isEnabled();
         },
         "Collect\u2026"},
    };
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << c.sheet << " / key " << QKeySequence(key).toString().toStdString());
            ScopedUserInteraction ui;
            VelmoraApp app{false};
            launchMainWindow(app);
            // Each row starts from the same open cue. The MIDI update and the event import depend
            // on it, and the rows that need a show replace it.
            ASSERT_TRUE(app.state().loadMIDI(cue, false));
            c.open(app, *ui);
            QWidget* sheet = shown<QWidget>(c.sheet);
            ASSERT_NE(sheet, nullptr);
            // A sheet can be visible a little before the focus settles inside it, so the focus is
            // waited for before its text is read.
            ASSERT_TRUE(runMainLoopUntil([&] { return sheet->focusWidget() != nullptr; }));
            EXPECT_EQ(focusedText(*sheet), c.first);
            if (c.ready) {
                ASSERT_TRUE(runMainLoopUntil([&] { return c.ready(app, *ui); }));
                // Read after the wait: once the default can be pressed, the focus must have moved
                // on to it, for example from "Close" to the collect button.
                EXPECT_EQ(focusedText(*sheet), c.thenOn);
            }
            // The pointer turns null when the sheet is deleted, so it can still be asked about
            // after the key has closed it.
            const QPointer<QWidget> watched(sheet);
            QTest::keyClick(sheet->focusWidget(), key);
            // Some outcomes, such as an offer that is kept, already hold before the key is
            // pressed, and waiting for them would succeed at once. These turns let the key take
            // effect first.
            velmora::test::runMainLoopTurns(3);
            const Outcome& outcome = key == Qt::Key_Space ? c.space : key == Qt::Key_Return ? c.enter : c.escape;
            EXPECT_TRUE(runMainLoopUntil([&] { return outcome.check(app, *ui); }));
            // A sheet may close by being hidden or by being deleted, and both count. A deleted
            // sheet passes only when it was meant to close; one that still exists must be visible
            // exactly when staysOpen is true.
            EXPECT_TRUE(runMainLoopUntil([&] { return watched ? watched->isVisible() == outcome.staysOpen : !outcome.staysOpen; }))
                << (outcome.staysOpen ? "the sheet stayed" : "the sheet closed");
            // Rows such as the event import leave changes in the project. Clearing the mark lets
            // the window close without a question.
            app.state().setHasUnsavedChanges(false);
            app.mainWindow()->close();
        }
    }
}

} // namespace
