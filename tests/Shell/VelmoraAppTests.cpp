#include "Shell/VelmoraApp.h"

#include "State/AppState.h"
#include "Support/TempDir.h"

#include <QMainWindow>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(VelmoraApp, DeclaresTheMainAndShortcutWindows)
{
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
