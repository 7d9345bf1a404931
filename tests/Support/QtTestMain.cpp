// Test entry for every test program that needs Qt: one QApplication on the offscreen platform.
#include "Matroska/FilmMediaAsset.h"
#include "Platform/UserDefaults.h"
#include "Shell/ApplicationStartup.h"
#include "Support/ScriptedUserInteraction.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A private runtime folder, so Qt has no reason to warn about a missing one.
    QTemporaryDir runtimeDir;
    if (!std::getenv("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);
    // A private data folder, so nothing a test starts (the recovery history) reaches the user's own.
    QTemporaryDir dataDir;
    if (dataDir.isValid())
        setenv("XDG_DATA_HOME", dataDir.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    // Tests draw and behave with the app's own process-wide settings.
    ApplicationStartup::configure(app);
    // Under a name of their own, so no folder named after the app is ever touched by a test.
    QApplication::setApplicationName("Velmora-Tests");
    // No test ever opens a real dialog: unscripted alerts take their first button, panels cancel.
    UserInteraction::install(std::make_shared<velmora::test::ScriptedUserInteraction>());
    // Nothing a test does reaches the user's own settings.
    UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>());
    // The machine's memory decides nothing a test sees; a test of short memory says so itself.
    FilmMediaAsset::setMemoryShort(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
