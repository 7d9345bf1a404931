// Test entry for every test program that needs Qt: one QApplication on the offscreen platform.
#include "Controls/ApplicationStyle.h"
#include "Platform/UserDefaults.h"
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
    QApplication::setApplicationName("Velmora-Tests");
    // Widgets are tested in the look the app gives them.
    ApplicationStyle::install(app);
    // No test ever opens a real dialog: unscripted alerts take their first button, panels cancel.
    UserInteraction::install(std::make_shared<velmora::test::ScriptedUserInteraction>());
    // Nothing a test does reaches the user's own settings.
    UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
