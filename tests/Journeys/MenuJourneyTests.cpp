// The menus as the desktop has them: Alt+F opens File from the keyboard, its first item makes a
// new show that has nothing to save yet, F10 opens the menus again, and the welcome buttons show
// where the keyboard is.
#include "Journeys/Journey.h"

#include "Controls/AccentFocusRing.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Workspace/ContentView.h"
#include "Workspace/WelcomeWorkspace.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>

namespace velmora::test {
namespace {

TEST_F(Journey, AltFOpensFileAndTabShowsTheFocusRing)
{
    VelmoraApp& app = launch();
    WelcomeWorkspace* welcome = app.contentView()->welcome();
    ASSERT_TRUE(welcome && welcome->isVisible());

    // Tab to "New Show": its ring is on screen in the accent colour.
    WorkbenchButton* newShow = welcome->newShowButton();
    for (int presses = 0; presses < 6 && QApplication::focusWidget() != newShow; ++presses) {
        press({"Tab"});
        ASSERT_TRUE(settle());
    }
    ASSERT_EQ(QApplication::focusWidget(), newShow) << "Tab did not reach New Show";
    AccentFocusRing* ring = nullptr;
    for (AccentFocusRing* candidate : newShow->parentWidget()->findChildren<AccentFocusRing*>(Qt::FindDirectChildrenOnly))
        if (candidate->target() == newShow)
            ring = candidate;
    ASSERT_NE(ring, nullptr) << "New Show has no focus ring";
    ASSERT_TRUE(waitFor([&] { return ring->ringOpacity() == 1.0; }));
    ASSERT_TRUE(settle());
    const QImage shown = onScreen(ring);
    const QColor top = shown.pixelColor(shown.width() / 2, 1);
    EXPECT_LT(std::abs(top.red() - DS::accentIndicator.red()) + std::abs(top.green() - DS::accentIndicator.green())
                  + std::abs(top.blue() - DS::accentIndicator.blue()),
              60)
        << "the ring is not drawn: " << top.name().toStdString();

    // Alt+F opens File; Return takes its first item, New Show.
    QMenu* file = app.menus()->menu("menu.file");
    press({"alt+f"});
    ASSERT_TRUE(waitFor([&] { return file->isVisible() && QApplication::activePopupWidget() == file; }))
        << "Alt+F did not open the File menu";
    press({"Return"});
    ASSERT_TRUE(waitFor([&] { return app.state().show().has_value() && !file->isVisible(); }))
        << "New Show was not chosen from the keyboard";
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app.state().hasUnsavedChanges()) << "an untouched new show is already edited";
    EXPECT_FALSE(app.mainWindow()->windowTitle().contains(QString::fromUtf8("\u2014 Edited")));

    // F10 opens the first menu again; Escape closes it.
    press({"F10"});
    ASSERT_TRUE(waitFor([&] { return file->isVisible(); })) << "F10 did not open the menus";
    press({"Escape", "Escape"});
    ASSERT_TRUE(waitFor([&] { return !file->isVisible(); }));
}

} // namespace
} // namespace velmora::test
