// Keyboard focus in the real main window: clicked buttons leave the keys to the window, an opened
// document gives the keyboard to the workspace, and a button reached with Tab still takes Space.
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The visible button of the main window with this label or accessible name.
QAbstractButton* buttonNamed(VelmoraApp& app, const QString& name)
{
    for (auto* button : app.mainWindow()->findChildren<QAbstractButton*>())
        if (button->isVisible() && (button->accessibleName() == name || button->text() == name))
            return button;
    ADD_FAILURE() << "no visible button " << name.toStdString();
    return nullptr;
}

// A key as a person presses it: to whatever has the keyboard.
void press(Qt::Key key)
{
    QTest::keyClick(static_cast<QWidget*>(nullptr), key);
}

class MainWindowFocus : public ::testing::Test {
protected:
    void SetUp() override
    {
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 32).write(dir.file("Main Title.mid"));
        launchMainWindow(app);
        ui->answerOpenPanel({dir.file("Main Title.mid")});
    }

    bool cueOpened()
    {
        return runMainLoopUntil([&] { return app.state().midiParser() != nullptr && app.contentView()->showsWorkspace(); });
    }

    // Every button the test presses now: none fires on a key.
    void countPresses(std::initializer_list<QAbstractButton*> buttons)
    {
        for (QAbstractButton* button : buttons)
            if (button)
                connect(button, &QAbstractButton::clicked, [this, button] { fired.push_back(button->accessibleName()); });
    }

    QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
    QStringList fired;

private:
    template <typename Signal, typename Slot>
    void connect(QAbstractButton* button, Signal signal, Slot slot)
    {
        QObject::connect(button, signal, app.mainWindow(), slot);
    }
};

TEST_F(MainWindowFocus, ClickedButtonsLeaveSpaceToTheWindow)
{
    // (A focused button would take Space, and a menu it opens would wait for a person: so a
    // focused button ends the test before any key is pressed.)
    const auto spacePlaysAndStops = [this] {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_FALSE(qobject_cast<QAbstractButton*>(focus)) << focus->accessibleName().toStdString();
        press(Qt::Key_Space);
        EXPECT_TRUE(app.state().isPlaying());
        press(Qt::Key_Space);
        EXPECT_FALSE(app.state().isPlaying());
    };
    QTest::mouseClick(buttonNamed(app, QString::fromUtf8("New Cue\u2026")), Qt::LeftButton);
    ASSERT_TRUE(cueOpened());
    QAbstractButton* createShow = buttonNamed(app, "Create Show");
    QAbstractButton* appearance = buttonNamed(app, "Appearance");
    QAbstractButton* cue = buttonNamed(app, "Cue");
    QAbstractButton* click = buttonNamed(app, "Click Track");
    ASSERT_TRUE(createShow && appearance && cue && click);
    countPresses({createShow, appearance, cue, click});
    spacePlaysAndStops();

    // The control bar's click button (twice, so its setting is as it was) and the panel's tabs.
    fired.clear();
    // (A click on a widget that takes no focus gives it to the nearest one that does, the workspace:
    // so the click button goes first.)
    for (QAbstractButton* button : {click, click, appearance, cue})
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(fired, (QStringList{"Click Track", "Click Track", "Appearance", "Cue"}));
    fired.clear();
    const bool muted = app.state().isClickMuted();
    spacePlaysAndStops();
    press(Qt::Key_K); // the window's key, not a button's
    EXPECT_NE(app.state().isClickMuted(), muted);
    EXPECT_FALSE(app.state().show().has_value());
    EXPECT_TRUE(fired.isEmpty()) << fired.join(", ").toStdString();
}

TEST_F(MainWindowFocus, ATabbedButtonTakesSpaceAndAnOpenedCueGivesTheKeysToTheWorkspace)
{
    // "New Cue…" reached with Tab and pressed with Space: the cue opens and the keyboard goes to
    // the workspace, not to the next button of the focus chain.
    QAbstractButton* newCue = buttonNamed(app, QString::fromUtf8("New Cue\u2026"));
    for (int tab = 0; tab < 30 && QApplication::focusWidget() != newCue; ++tab)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), newCue);
    press(Qt::Key_Space);
    ASSERT_TRUE(cueOpened());
    ASSERT_EQ(QApplication::focusWidget(), app.contentView());
    countPresses({buttonNamed(app, "Create Show"), buttonNamed(app, "Click Track")});
    press(Qt::Key_Space);
    EXPECT_TRUE(app.state().isPlaying());
    press(Qt::Key_Space);
    EXPECT_FALSE(app.state().isPlaying());
    EXPECT_TRUE(fired.isEmpty()) << fired.join(", ").toStdString();

    // The control bar's click button reached with Tab: Space presses it and the transport stays.
    QAbstractButton* click = buttonNamed(app, "Click Track");
    for (int tab = 0; tab < 60 && QApplication::focusWidget() != click; ++tab)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), click);
    const bool muted = app.state().isClickMuted();
    press(Qt::Key_Space);
    EXPECT_EQ(fired, QStringList{"Click Track"});
    EXPECT_NE(app.state().isClickMuted(), muted);
    EXPECT_FALSE(app.state().isPlaying());
}

} // namespace
} // namespace velmora::test
