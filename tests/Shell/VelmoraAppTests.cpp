#include "Shell/VelmoraApp.h"

#include "Shell/AppDelegate.h"
#include "Shell/ApplicationStartup.h"
#include "Shell/WindowFrameRestorer.h"

#include "Matroska/MatroskaIndexStore.h"
#include "Matroska/MatroskaResourceLoader.h"
#include "Platform/TemporaryJournal.h"
#include "Platform/Uuid.h"
#include "State/AppState.h"
#include "Support/DiskFaults.h"
#include "Support/MatroskaMedia.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QMainWindow>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(VelmoraApp, DeclaresTheMainAndShortcutWindows)
{
    velmora::test::QuietOffscreen quiet;
    velmora::test::TempDir home;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path().string()));
    QStandardPaths::setTestModeEnabled(true);

    VelmoraApp app;
    EXPECT_TRUE(app.state().usesUserEnvironment);
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_EQ(app.mainWindow()->windowTitle(), "Velmora");
    EXPECT_EQ(app.mainWindow()->objectName(), "main");
    EXPECT_EQ(app.mainWindow()->size(), QSize(1280, 820));

    EXPECT_FALSE(app.areKeyboardShortcutsShown());
    QWidget* shortcuts = app.showKeyboardShortcuts();
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_EQ(shortcuts->windowTitle(), "Keyboard Shortcuts");
    EXPECT_EQ(shortcuts->objectName(), "shortcuts");
    EXPECT_EQ(shortcuts->size(), QSize(560, 680));
    EXPECT_TRUE(app.areKeyboardShortcutsShown());
    EXPECT_EQ(app.showKeyboardShortcuts(), shortcuts); // raised again, not a second window
}

TEST(VelmoraApp, ClosingTheMainWindowAsksAboutUnsavedChangesAndCancelKeepsEverything)
{
    velmora::test::QuietOffscreen quiet;
    velmora::test::TempDir home;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path().string()));
    QStandardPaths::setTestModeEnabled(true);
    velmora::test::ScopedUserInteraction ui;

    VelmoraApp app;
    app.launch();
    QCoreApplication::processEvents(); // the state is handed to the delegate on the next turn
    ASSERT_EQ(&app.state(), app.delegate().appState());
    velmora::test::MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 16).write(home.file("Cue.mid"));
    ASSERT_TRUE(app.state().loadMIDI(home.file("Cue.mid"), false));
    app.state().addPunch(1.0);

    ui->answerAlert("Cancel");
    EXPECT_FALSE(app.mainWindow()->close());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_FALSE(app.hasQuit());
    EXPECT_TRUE(app.state().hasUnsavedChanges());
    EXPECT_EQ(app.state().activePunches().size(), 1u);

    // A show being written holds the close until the write ends, then asks.
    app.state().setIsSavingShow(true);
    EXPECT_FALSE(app.mainWindow()->close());
    EXPECT_EQ(ui->alerts.size(), 1u);
    ui->answerAlert("Quit Without Saving");
    app.state().setIsSavingShow(false);
    for (int i = 0; i < 10 && !app.hasQuit(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ui->alerts.size(), 2u);
    EXPECT_TRUE(app.hasQuit());
    EXPECT_FALSE(app.mainWindow()->isVisible());
}

TEST(WindowFrameRestorer, FitsTheSavedFrameOntoTheScreen)
{
    const QRect small(0, 0, 1000, 600);
    EXPECT_EQ(WindowFrameRestorer::fittedFrame(QRect(50, 50, 1400, 900), small), small);
    // Partly off the screen: moved back in with its size kept.
    EXPECT_EQ(WindowFrameRestorer::fittedFrame(QRect(1500, -40, 1200, 700), QRect(0, 0, 1920, 1080)),
              QRect(720, 0, 1200, 700));
    // Smaller than the minimum: grown, moved no more than needed.
    EXPECT_EQ(WindowFrameRestorer::fittedFrame(QRect(1000, 100, 400, 300), QRect(0, 0, 1920, 1080)),
              QRect(820, 100, 1100, 640));
    // No screen: only the size grows.
    EXPECT_EQ(WindowFrameRestorer::fittedFrame(QRect(-20, 30, 400, 300), QRect()), QRect(-20, 30, 1100, 640));
}

TEST(WindowFrameRestorer, TheFrameComesBackOnTheNextLaunch)
{
    velmora::test::QuietOffscreen quiet;
    QRect frame;
    {
        QWidget window;
        window.setGeometry(40, 60, 1200, 700);
        WindowFrameRestorer restorer(window);
        window.show();
        window.setGeometry(80, 90, 1300, 760);
        frame = window.geometry();
        window.close(); // saves at once
    }
    QWidget next;
    WindowFrameRestorer restorer(next);
    // The saved frame, fitted onto this screen.
    EXPECT_EQ(next.geometry(), WindowFrameRestorer::fittedFrame(frame, next.screen()->availableGeometry()));
    EXPECT_NE(next.geometry().size(), QWidget().geometry().size());
}

// The test programs start as the app does (one start-up function): the image cap that lets card
// artwork of 100 megapixels decode is set there, before any worker thread decodes an image.
TEST(ApplicationStartup, RaisesTheDecodedImageCapForTheWholeProcess)
{
    EXPECT_EQ(QImageReader::allocationLimit(), 512);
}

// The app notes its export temporaries in a private folder of the user's data folder, and its launch
// removes the one a run that ended left unfinished.
TEST(ApplicationStartup, ALaunchRemovesTheTemporariesOfEndedRunsNotedInTheUsersDataFolder)
{
    velmora::test::TempDir home;
    const std::filesystem::path journal =
        home.file("data") / QCoreApplication::applicationName().toStdString() / "Temporaries";
    std::filesystem::create_directories(journal);
    const auto left = home.file(".Velmora-" + Uuid::random().toString() + ".mov");
    velmora::test::writeFile(left, "half a film");
    std::string hex;
    for (const unsigned char c : left.string()) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // The journal of a run that ended: no process holds its lock.
    velmora::test::writeFile(journal / "1-00000000000000000000000000000000.journal", "+ f " + hex + "\n");

    const bool testMode = QStandardPaths::isTestModeEnabled();
    QStandardPaths::setTestModeEnabled(false);
    const QByteArray data = qgetenv("XDG_DATA_HOME"); // the test program's private one
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.file("data").string()));
    ApplicationStartup::keepTemporaryJournal();
    qputenv("XDG_DATA_HOME", data);
    QStandardPaths::setTestModeEnabled(testMode);
    TemporaryJournal::setFolder(std::nullopt);

    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(velmora::test::folderEntries(journal).empty());
}

// The app keeps a Matroska film's index in the user's cache folder, where the next run finds it.
TEST(ApplicationStartup, KeepsFilmIndexesInTheUsersCacheFolder)
{
    velmora::test::TempDir home;
    const bool testMode = QStandardPaths::isTestModeEnabled();
    QStandardPaths::setTestModeEnabled(false);
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home.file("cache").string()));
    ApplicationStartup::keepFilmIndexes();
    const auto store = MatroskaHeaderCache::shared().store();
    qunsetenv("XDG_CACHE_HOME");
    QStandardPaths::setTestModeEnabled(testMode);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->folder(), home.file("cache") / QCoreApplication::applicationName().toStdString() / "Film Indexes");

    const auto film = home.file("film.mkv");
    velmora::test::muxFilm(film, {});
    const MatroskaResourceLoader loader(film, {});
    MatroskaHeaderCache::shared().setStoreFolder(std::nullopt);
    EXPECT_TRUE(std::filesystem::is_regular_file(store->fileFor(loader.identity())));
}
