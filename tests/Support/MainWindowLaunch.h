#pragma once

#include "Shell/AppDelegate.h"
#include "Shell/VelmoraApp.h"
#include "Support/MainLoopWait.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {

// Launches the app, makes its main window the active window and waits until the delegate holds
// the state (the hand-over comes on a later turn of the main loop); a wait that ends unmet fails the test.
inline void launchMainWindow(VelmoraApp& app)
{
    app.launch();
    QApplication::setActiveWindow(app.mainWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow(), velmora::test::waitLimitMs));
    ASSERT_TRUE(runMainLoopUntil([&] { return app.delegate().appState() != nullptr; }));
}

} // namespace velmora::test
