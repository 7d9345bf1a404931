// Alerts on a small screen (the offscreen platform with one 800 x 600 screen): however long the message,
// the alert stays within the screen with every button reachable.
#include "Platform/UserInteraction.h"
#include "Support/DialogDriving.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmora::test::QuietOffscreenDialogs;
using velmora::test::whenShown;

TEST(SmallScreenAlert, AnAlertListingManyFilesFitsTheScreenWithItsButtonsReachable)
{
    QuietOffscreenDialogs quiet;
    QtUserInteraction ui;
    // The size checks below mean something only on a screen this small.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 600));
    std::string message = "No cues were added. These files could not be read:";
    for (int i = 1; i <= 120; ++i)
        message += "\nReel " + std::to_string(i) + " - Main Title Underscore Alternate.mid";
    // An alert without buttons and one with three are both tried, since the buttons take room from
    // the message.
    for (const auto& buttons : {std::vector<std::string>{}, std::vector<std::string>{"Retry", "Skip", "Cancel"}}) {
        SCOPED_TRACE(buttons.size());
        QRect frame;
        std::vector<QRect> buttonRects;
        int scrollRange = 0;
        QString shownMessage;
        // Everything is measured while the box is on screen and copied into locals, because the
        // comparisons come after the alert has closed.
        whenShown<QMessageBox>([&](QMessageBox& box) {
            frame = box.frameGeometry();
            // Button positions are relative to their parent, so they are mapped to global
            // coordinates to be comparable with the screen.
            for (QAbstractButton* button : box.buttons())
                buttonRects.push_back(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
            // Without a scroll area the range stays 0 and the check below fails.
            if (auto* scroll = box.findChild<QScrollArea*>())
                scrollRange = scroll->verticalScrollBar()->maximum();
            shownMessage = box.informativeText();
            box.buttons().front()->click();
        });
        ui.runAlert({"Could Not Load", message, buttons});
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.height();
        // An empty list still shows one button, hence at least 1.
        EXPECT_EQ(buttonRects.size(), std::max<std::size_t>(buttons.size(), 1));
        for (const QRect& rect : buttonRects)
            EXPECT_TRUE(screen.contains(rect));
        EXPECT_GT(scrollRange, 0); // every name can be scrolled to
        // The text must be kept whole, not shortened to make it fit.
        EXPECT_EQ(shownMessage.toStdString(), message);
    }
    // A short message is shown as it is, without a scrolling area.
    bool scrolls = true;
    // The flag starts as true, so the test also fails if this handler never runs.
    whenShown<QMessageBox>([&](QMessageBox& box) {
        scrolls = box.findChild<QScrollArea*>() != nullptr;
        box.buttons().front()->click();
    });
    ui.runAlert({"Could Not Load", "The file is damaged.", {}});
    EXPECT_FALSE(scrolls);
}
