// The real main window read and driven as a user of a PC keyboard and a Linux desktop meets it:
// the Delete key, the key names, characters and symbols every text and button shows, the output
// windows' titles and the films that cannot be opened.
#include "Controls/InspectorMenu.h"
#include "Controls/WorkbenchButtons.h"
#include "Overlay/FloatingOverlayController.h"
#include "Overlay/FloatingOverlayControls.h"
#include "Playback/ReferenceVideo.h"
#include "ShowEditor/ShowSettingsView.h"
#include "Workspace/ContentView.h"
#include "Workspace/ReadoutSegments.h"
#include "Workspace/TransportReadouts.h"
#include "Workspace/WelcomeWorkspace.h"
#include "Workspace/WorkspaceControlBar.h"
#include "Playback/ConductorWindowController.h"
#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/IconPictures.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using velmora::test::launchMainWindow;
using velmora::test::MidiBuilder;
using velmora::test::runMainLoopUntil;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

class MainWindowDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ampersand in the cue's name reaches the window title, the recent files and the rows.
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(dir.file("Cat & Mouse.mid"));
        launchMainWindow(app);
        ui->answerOpenPanel({dir.file("Cat & Mouse.mid")});
        QTest::keyClick(app.mainWindow(), Qt::Key_I, Qt::ControlModifier);
        ASSERT_TRUE(runMainLoopUntil([&] { return app.state().midiParser() != nullptr; }));
    }

    // A text file named as a film, linked by `link` through the open panel: the failure is told in
    // an alert that offers to link the film again, and choosing that opens the panel right away.
    void expectANonFilmToBeToldWithTheOfferToRelink(const std::function<void()>& link)
    {
        {
            std::ofstream text(dir.file("Not a film.mov"));
            text << "only words, no pictures\n";
        }
        const auto panelsBefore = ui->openPanels.size();
        ui->answerOpenPanel({dir.file("Not a film.mov")});
        ui->answerAlert("Relink Film\u2026");
        link();
        ASSERT_TRUE(runMainLoopUntil([&] { return filmAlert() != nullptr; }));
        EXPECT_FALSE(filmAlert()->message.empty());
        EXPECT_EQ(filmAlert()->buttons, (std::vector<std::string>{"Relink Film\u2026", "OK"}));
        ASSERT_TRUE(runMainLoopUntil([&] { return ui->openPanels.size() == panelsBefore + 2; }));
        EXPECT_EQ(ui->openPanels.back().title, "Link Reference Film");
        EXPECT_FALSE(app.state().referenceVideo().url());
    }
    const UserInteraction::Alert* filmAlert() const
    {
        for (const auto& alert : ui->alerts)
            if (alert.title == "Film Unavailable")
                return &alert;
        return nullptr;
    }

    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

// Every text a person reads in the app's windows: titles, labels, buttons, menu items, tool tips
// and the names read out by a screen reader.
struct ShownText {
    QString text;
    QString where;
};

std::vector<ShownText> everyShownText()
{
    std::vector<ShownText> texts;
    auto add = [&texts](const QString& text, const QObject* owner, const char* what) {
        if (!text.isEmpty())
            texts.push_back({text, owner->objectName() + " (" + owner->metaObject()->className() + " " + what + ")"});
    };
    for (QWidget* widget : QApplication::allWidgets()) {
        add(widget->windowTitle(), widget, "title");
        add(widget->toolTip(), widget, "tool tip");
        add(widget->accessibleName(), widget, "accessible name");
        add(widget->accessibleDescription(), widget, "accessible description");
        if (auto* label = qobject_cast<QLabel*>(widget))
            add(label->text(), widget, "label");
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            add(button->text(), widget, "button");
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            add(line->placeholderText(), widget, "placeholder");
        for (QAction* action : widget->actions()) {
            add(action->text(), action, "action");
            add(action->toolTip(), action, "action tool tip");
        }
    }
    return texts;
}

// Opens, one after the other, what the main window can show over itself, and reads each.
std::vector<ShownText> textsOfTheWindowAndItsSheets(VelmoraApp& app)
{
    AppState& state = app.state();
    state.addNewStreamer(6.0);
    state.addPunch(3.0);
    state.selectStreamer(state.activeStreamers().front().id, Qt::NoModifier, false);
    QCoreApplication::processEvents();
    std::vector<ShownText> texts = everyShownText();
    auto read = [&texts] {
        QCoreApplication::processEvents();
        const auto more = everyShownText();
        texts.insert(texts.end(), more.begin(), more.end());
    };
    state.setExportRequest(Uuid::random());
    read();
    state.setShowAppSettings(true);
    read();
    state.setShowAppSettings(false);
    app.showAbout();
    read();
    app.showKeyboardShortcuts();
    read();
    state.ensureShow();
    read();
    return texts;
}

} // namespace

TEST_F(MainWindowDesktop, DeleteAndBackspaceBothDeleteTheSelectedEvents)
{
    AppState& state = app.state();
    for (double at : {4.0, 8.0, 12.0})
        state.addNewStreamer(at);
    ASSERT_EQ(state.activeStreamers().size(), 3u);
    QAction* remove = app.menus()->action("edit.delete");
    // The menu names the key as the keyboard does; both keys are its shortcuts.
    EXPECT_EQ(remove->text().section('\t', 1), "Delete");
    EXPECT_EQ(remove->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}));

    for (int key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        const auto before = state.activeStreamers().size();
        state.selectStreamer(state.activeStreamers().front().id, Qt::NoModifier, false);
        QTest::keyClick(app.mainWindow(), Qt::Key(key));
        ASSERT_TRUE(runMainLoopUntil([&] { return state.activeStreamers().size() == before - 1; }))
            << QKeySequence(key).toString().toStdString();
    }

    // Typed into a field, Delete edits the text and leaves the events alone.
    state.selectStreamer(state.activeStreamers().front().id, Qt::NoModifier, false);
    QLineEdit field(app.mainWindow());
    field.setText("ab");
    field.show();
    field.setFocus();
    field.setCursorPosition(0);
    QTest::keyClick(&field, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(field.text(), "b");
    EXPECT_EQ(state.activeStreamers().size(), 1u);
}

TEST_F(MainWindowDesktop, NoTextNamesAMacKeyGlyph)
{
    const auto texts = textsOfTheWindowAndItsSheets(app);
    ASSERT_GT(texts.size(), 200u);
    for (const ShownText& shown : texts) {
        for (const char* glyph : {"\u2318", "\u2325", "\u21E7", "\u2303"})
            EXPECT_FALSE(shown.text.contains(QString::fromUtf8(glyph))) << shown.where.toStdString() << ": " << shown.text.toStdString();
    }
    // The keys the welcome page and the streamer editor name are this keyboard's.
    bool sawCopyHint = false;
    for (const ShownText& shown : texts)
        sawCopyHint = sawCopyHint || shown.text == "Copy Streamer (Ctrl+C)";
    EXPECT_TRUE(sawCopyHint);
}

TEST_F(MainWindowDesktop, EveryAmpersandInAMenuOrButtonShows)
{
    textsOfTheWindowAndItsSheets(app);
    app.menus()->refresh(); // the recent files, among them "Cat & Mouse"
    int checked = 0;
    const QList<QAction*> titles = app.mainWindow()->menuBar()->actions();
    // Qt hides a single "&" in a menu item or a style-drawn button (it marks a mnemonic); the
    // workbench buttons draw their text as it is, so there a doubled one would show twice.
    auto eaten = [](const QString& text) { return QString(text).replace("&&", "").contains('&'); };
    for (QWidget* widget : QApplication::allWidgets()) {
        for (QAction* action : widget->actions()) {
            // The menu bar's titles carry their mnemonics on purpose ("&File" opens with Alt+F).
            if (titles.contains(action))
                continue;
            ++checked;
            EXPECT_FALSE(eaten(action->text())) << action->objectName().toStdString() << ": " << action->text().toStdString();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            ++checked;
            if (qobject_cast<WorkbenchStyledButton*>(button))
                EXPECT_FALSE(button->text().contains("&&")) << button->text().toStdString();
            else
                EXPECT_FALSE(eaten(button->text())) << button->objectName().toStdString() << ": " << button->text().toStdString();
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(app.menus()->action("help.support")->text(), QString::fromUtf8("Velmora Support && Feedback\u2026"));
}

TEST_F(MainWindowDesktop, DisplayOutputOpensTheWindowsSideBySideAndClosesThem)
{
    AppState& state = app.state();
    MenuCommands& menus = *app.menus();
    QMenu* output = menus.menu("file.displayOutput");
    ASSERT_NE(output, nullptr);
    auto titles = [output] {
        emit output->aboutToShow();
        QStringList shown;
        for (QAction* action : output->actions())
            shown << (action->isSeparator() ? "-" : action->text());
        return shown;
    };
    EXPECT_EQ(titles(), (QStringList{"Open Conductor Window", "Open Audience Window", "Keep Conductor on Top", "-",
                                     "Show Floating Overlay", "Edit Overlay Placement\u2026"}));
    // The floating overlay's items show the Window menu's keys, which stay the Window menu's.
    EXPECT_EQ(menus.action("file.displayOutput.toggleFloatingOverlay")->shortcut(),
              menus.action("window.toggleFloatingOverlay")->shortcut());
    EXPECT_EQ(menus.action("window.toggleFloatingOverlay")->shortcutContext(), Qt::WindowShortcut);

    menus.action("file.displayOutput.conductor")->trigger();
    ASSERT_TRUE(state.isDisplayOpen(false));
    menus.action("file.displayOutput.audience")->trigger();
    ASSERT_TRUE(state.isDisplayOpen(true));
    QWidget* conductor = state.conductorWindow->window();
    QWidget* audience = state.audienceWindow->window();
    EXPECT_EQ(conductor->windowTitle(), QString::fromUtf8("Velmora \u2014 Conductor"));
    EXPECT_EQ(audience->windowTitle(), QString::fromUtf8("Velmora \u2014 Audience"));
    // The desktop's title bar shows a window's title followed by the application's display name
    // whenever one was set ("Velmora \u2014 Conductor \u2014 Velmora"). None is: the display name only
    // follows the application's name.
    const QString name = QGuiApplication::applicationName();
    QGuiApplication::setApplicationName("Another Name");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Another Name");
    QGuiApplication::setApplicationName(name);
    // Never on top of each other; beside each other wherever the display is wide enough for two.
    const QRect area = conductor->screen()->availableGeometry();
    EXPECT_NE(conductor->pos(), audience->pos());
    EXPECT_EQ(conductor->y(), audience->y());
    if (area.width() >= conductor->frameGeometry().width() * 2) {
        EXPECT_FALSE(conductor->frameGeometry().intersects(audience->frameGeometry()));
    }
    EXPECT_EQ(titles().mid(0, 2), (QStringList{"Close Conductor Window", "Close Audience Window"}));

    // The same items close them, and each closed window's output ends.
    menus.action("file.displayOutput.conductor")->trigger();
    EXPECT_FALSE(conductor->isVisible());
    EXPECT_EQ(state.referenceVideo().enabledOutputs(), std::set<ReferenceVideo::Output>{ReferenceVideo::Output::audience});
    menus.action("file.displayOutput.audience")->trigger();
    EXPECT_FALSE(audience->isVisible());
    EXPECT_EQ(titles().mid(0, 2), (QStringList{"Open Conductor Window", "Open Audience Window"}));
}

TEST_F(MainWindowDesktop, AFilmThatCannotBeOpenedIsToldWhereItWasChosenWithTheOfferToRelink)
{
    // From the Cue Editor's File menu.
    expectANonFilmToBeToldWithTheOfferToRelink([this] { app.menus()->action("file.linkFilm")->trigger(); });
}

TEST_F(MainWindowDesktop, AFilmThatCannotBeOpenedForAnActIsToldWhereItWasChosenWithTheOfferToRelink)
{
    // From the Show Editor's film control of the act.
    app.menus()->action("file.newShow")->trigger();
    QAbstractButton* link = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
        link = app.mainWindow()->findChild<QAbstractButton*>("show.linkFilm");
        return link && link->isVisible();
    }));
    expectANonFilmToBeToldWithTheOfferToRelink([link] { link->click(); });
    EXPECT_FALSE(app.state().show()->activeAct()->video);
}

TEST(MainWindowRecentFiles, AShowPackageReadsShowAndEntriesOfOneNameShowTheirFolders)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
    launchMainWindow(app);
    WelcomeWorkspace* welcome = app.contentView()->welcome();
    ASSERT_TRUE(welcome->isVisible());
    // The recent lists arrive after the screen first showed, as they do at launch.
    std::filesystem::create_directories(dir.file("Score") / "Two Acts.velmoraproj");
    for (const char* folder : {"Reel 1", "Reel 2"}) {
        std::filesystem::create_directories(dir.file(folder));
        MidiBuilder().tempo(120).note(60, 0, 8).write(dir.file(folder) / "Cue.mid");
        app.state().addRecentMIDI(dir.file(folder) / "Cue.mid");
    }
    app.state().addRecentProject(dir.file("Score") / "Two Acts.velmoraproj");
    QCoreApplication::processEvents();

    QStringList kinds;
    QStringList help;
    for (WorkbenchListRow* row : welcome->recentRows()) {
        kinds << row->findChild<QLabel*>("welcome.recentKind")->text();
        help << row->toolTip();
    }
    EXPECT_EQ(kinds, (QStringList{"Show", "Cue", "Cue"}));
    const QString score = QString::fromStdString(dir.file("Score").string());
    EXPECT_EQ(help, (QStringList{"Two Acts.velmoraproj\n" + score,
                                 "Cue.mid\n" + QString::fromStdString(dir.file("Reel 2").string()),
                                 "Cue.mid\n" + QString::fromStdString(dir.file("Reel 1").string())}));
    // The Open Recent menu tells them apart the same way.
    app.menus()->refresh();
    QStringList menuHelp;
    for (QAction* action : app.menus()->menu("file.openRecent")->actions())
        menuHelp << action->toolTip();
    EXPECT_EQ(menuHelp, help);
    EXPECT_TRUE(app.menus()->menu("file.openRecent")->toolTipsVisible());
}

TEST_F(MainWindowDesktop, DropFrameTimecodeReadsWithASemicolonInTheTransport)
{
    AppState& state = app.state();
    SMPTELCDView* smpte = app.contentView()->controlBar()->display()->smpte();
    EXPECT_EQ(smpte->separatorText(ReadoutSegments::frames), ":");
    state.setCueFrameRate(29.97);
    state.smpteTimecode = "01:00:00;00";
    // The transport, the overlay and the show editor all write the cue's timecode text.
    EXPECT_NE(state.playheadSMPTEFormatted().find(';'), std::string::npos);
    EXPECT_EQ(smpte->separatorText(ReadoutSegments::frames), ";");
    EXPECT_EQ(smpte->separatorText(ReadoutSegments::seconds), ":");
    EXPECT_EQ(smpte->separatorText(ReadoutSegments::subFrame), ".");
}

TEST_F(MainWindowDesktop, PanelsStartInTheOpenDocumentsFolder)
{
    // The cue came from the test's folder; saving it offers that folder, not the working one.
    ui->answerSavePanel(std::nullopt);
    // The menu follows the opened cue from the main loop: Save As is enabled once it has.
    QAction* saveAs = app.menus()->action("file.saveAs");
    ASSERT_TRUE(runMainLoopUntil([&] { return saveAs->isEnabled(); }));
    saveAs->trigger();
    ASSERT_TRUE(runMainLoopUntil([&] { return !ui->savePanels.empty(); }));
    EXPECT_EQ(ui->savePanels.back().directory, dir.file("Cat & Mouse.mid").parent_path());
}

TEST_F(MainWindowDesktop, TheOverlayPlacementEditorAndItsKeysReadPixels)
{
    QAction* edit = app.menus()->action("window.editOverlayPlacement");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return edit->isEnabled(); }));
    edit->trigger();
    QWidget* editor = app.state().floatingOverlay().controlsWindow();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->findChild<FloatingOverlayControls*>(), nullptr);
    QStringList texts;
    for (const QLabel* label : editor->findChildren<QLabel*>())
        texts << label->text();
    for (const QWidget* widget : editor->findChildren<QWidget*>())
        texts << widget->toolTip() << widget->accessibleName();
    // The width's unit and the position's help name the display's pixels; nothing names points.
    EXPECT_TRUE(texts.contains("px"));
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Pixels from the display\u2019s top-left. With no field focused, arrow "
                                                 "keys nudge placement; Shift moves ten pixels.")));
    const QRegularExpression points(R"(\b(points?|pt)\b)", QRegularExpression::CaseInsensitiveOption);
    for (const QString& text : texts)
        EXPECT_FALSE(points.match(text).hasMatch()) << text.toStdString();

    // The keyboard shortcuts name the editor's larger step the same way.
    QWidget* reference = app.showKeyboardShortcuts();
    ASSERT_NE(reference, nullptr);
    QStringList shortcuts;
    for (const QLabel* label : reference->findChildren<QLabel*>())
        shortcuts << label->text();
    EXPECT_TRUE(shortcuts.contains("Nudge Ten Pixels"));
    for (const QString& text : shortcuts)
        EXPECT_FALSE(points.match(text).hasMatch()) << text.toStdString();
}

// The symbol buttons of the streamer editor and of each row of the cue list, as the window draws
// them with the installed icon theme and with none: never empty, never a picture of the style's own
// title bars or file dialogs.
TEST(MainWindowSymbols, TheStreamerEditorAndTheCueRowsDrawTheirOwnSymbolsWithAndWithoutAnIconTheme)
{
    velmora::test::QuietOffscreen quiet;
    std::vector<QImage> forbidden;
    {
        velmora::test::NoIconTheme off;
        forbidden = velmora::test::stylePictures();
    }
    for (const bool themed : {true, false}) {
        std::optional<velmora::test::NoIconTheme> off;
        if (!themed)
            off.emplace();
        const char* theme = themed ? "with the icon theme" : "without an icon theme";
        TempDir dir;
        ScopedUserInteraction ui;
        VelmoraApp app{false};
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(dir.file("Reel 1.mid"));
        launchMainWindow(app);
        ui->answerOpenPanel({dir.file("Reel 1.mid")});
        QTest::keyClick(app.mainWindow(), Qt::Key_I, Qt::ControlModifier);
        ASSERT_TRUE(runMainLoopUntil([&] { return app.state().midiParser() != nullptr; }));
        auto check = [&](const QAbstractButton* button) {
            const QImage image = velmora::test::renderedIcon(button->icon());
            EXPECT_TRUE(velmora::test::drawsSomething(image)) << theme << ' ' << button->accessibleName().toStdString();
            for (const QImage& picture : forbidden)
                EXPECT_NE(image, picture) << theme << ' ' << button->accessibleName().toStdString();
        };

        // The streamer editor's Copy, Paste and Delete.
        AppState& state = app.state();
        state.addNewStreamer(6.0);
        state.selectStreamer(state.activeStreamers().front().id, Qt::NoModifier, false);
        ASSERT_TRUE(runMainLoopUntil([&] { return app.mainWindow()->findChild<QAbstractButton*>("streamer.delete"); }));
        for (const char* name : {"streamer.copy", "streamer.paste", "streamer.delete"}) {
            const auto* button = app.mainWindow()->findChild<QAbstractButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            check(button);
        }

        // The "…" menu button of each cue row.
        state.ensureShow();
        QList<QToolButton*> rows;
        ASSERT_TRUE(runMainLoopUntil([&] {
            rows = app.mainWindow()->findChildren<QToolButton*>("cueBrowser.actions");
            return !rows.empty();
        })) << theme;
        for (const QToolButton* button : rows)
            check(button);
    }
}

TEST(MainWindowActFilm, AShowReopenedWithItsFilmMovedSaysSoKeepsItsFilmAudioAndHearsItOnceRelinked)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    const fs::path film = dir.file("Reel 1.mov");
    fs::copy_file(velmora::test::filmFixture(velmora::test::standardFilm({25, 1})), film);
    const fs::path package = dir.file("Reel 1.velmoraproj");
    auto settingsView = [](VelmoraApp& app) { return app.mainWindow()->findChild<ShowSettingsView*>(); };
    auto heardTrack = [](VelmoraApp& app) {
        const FilmPlayer* player = app.state().referenceVideo().player();
        return player ? player->selectedAudioTrack() : -2;
    };

    {
        // A new show's act links the film in the Show Editor and hears its second track.
        VelmoraApp app{false};
        launchMainWindow(app);
        app.menus()->action("file.newShow")->trigger();
        QAbstractButton* link = nullptr;
        ASSERT_TRUE(runMainLoopUntil([&] { return (link = app.mainWindow()->findChild<QAbstractButton*>("show.linkFilm")); }));
        ui->answerOpenPanel({film});
        link->click();
        ASSERT_TRUE(runMainLoopUntil([&] {
            return settingsView(app) && settingsView(app)->audioMenu() && !app.state().referenceVideo().isLoading();
        }));
        settingsView(app)->audioMenu()->choose(2);
        ASSERT_EQ(app.state().show()->activeAct()->video->audioTrackIndex, 1);
        EXPECT_EQ(heardTrack(app), 1);
        ui->answerSavePanel(package);
        QTest::keyClick(app.mainWindow(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(package) && !app.state().hasUnsavedChanges(); }));
        EXPECT_TRUE(app.mainWindow()->close());
    }

    fs::create_directories(dir.file("Moved"));
    const fs::path moved = dir.file("Moved") / "Reel 1.mov";
    fs::rename(film, moved);

    VelmoraApp app{false};
    launchMainWindow(app);
    const auto alertsBefore = ui->alerts.size();
    ui->answerOpenPanel({package});
    ui->answerAlert("Relink Film\u2026"); // and then cancel the panel
    QTest::keyClick(app.mainWindow(), Qt::Key_O, Qt::ControlModifier);
    auto filmAlerts = [&] {
        return std::count_if(ui->alerts.begin() + alertsBefore, ui->alerts.end(),
                             [](const auto& alert) { return alert.title == "Film Unavailable"; });
    };
    // Told at once, in an alert that offers to link the film again.
    ASSERT_TRUE(runMainLoopUntil([&] { return filmAlerts() == 1 && ui->openPanels.back().title == "Link Reference Film"; }));
    EXPECT_FALSE(ui->alerts.back().message.empty());

    // Meanwhile the act keeps its film audio: the Show Editor reads its track, not "Muted".
    ShowSettingsView* view = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (view = settingsView(app)) && view->audioMenu(); }));
    EXPECT_EQ(view->audioMenu()->currentText(), "Track 2");
    EXPECT_EQ(app.state().show()->activeAct()->video->audioTrackIndex, 1);

    // Linked again at its new place, the film is heard on that track again.
    QAbstractButton* relink = nullptr;
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
        if (button->text() == QString::fromUtf8("Replace / Relink\u2026"))
            relink = button;
    ASSERT_NE(relink, nullptr);
    ui->answerOpenPanel({moved});
    relink->click();
    ASSERT_TRUE(runMainLoopUntil([&] {
        return app.state().referenceVideo().url() == moved && !app.state().referenceVideo().isLoading();
    }));
    EXPECT_EQ(app.state().show()->activeAct()->video->audioTrackIndex, 1);
    EXPECT_EQ(heardTrack(app), 1);
    EXPECT_EQ(app.state().referenceVideo().audioTracks(), (std::vector<std::string>{"Track 1", "Track 2"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return (view = settingsView(app)) && view->audioMenu(); }));
    EXPECT_EQ(view->audioMenu()->currentText(), "Track 2");
    EXPECT_EQ(filmAlerts(), 1);
}
