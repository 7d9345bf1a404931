#pragma once

#include "Journeys/DesktopInput.h"
#include "Support/TempDir.h"
#include "Support/WaitLimit.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>

class VelmoraApp;
class QComboBox;
class QWidget;

namespace velmora::test {

// A person's journey through the app on the journey's own X server: the app started as main()
// starts it, keys and clicks sent through the server, and what the screen shows looked at.
// Every wait ends as soon as its condition holds, under the one limit shared by every test's waits.
class Journey : public ::testing::Test {
protected:
    ~Journey() override;
    void TearDown() override;

    // Starts the app as main() does: its main window up and active, the state handed over.
    VelmoraApp& launch();
    VelmoraApp& app() { return *app_; }
    // Quits through the keyboard (Ctrl+Q), the main loop ending as it ends in main().
    void quit();

    // Runs the main loop until `condition` holds; false only past the shared wait limit.
    bool waitFor(const std::function<bool()>& condition, std::source_location where = std::source_location::current());
    // Waits until every key and click asked for has been sent and the app has taken it in.
    bool settle();

    // Clicks the middle of a widget (or a point of it) once it is on screen.
    void click(QWidget* widget);
    void click(QWidget* widget, QPoint point);
    void doubleClick(QWidget* widget, QPoint point);
    // A drag held on a widget: pressed at a point, moved through points of the same widget, released.
    void pressMouse(QWidget* widget, QPoint point);
    void moveMouse(QWidget* widget, QPoint point);
    void releaseMouse() { input_.releaseButton(); }
    // Drags with the left button from a point of the screen (another program's window) to the middle of a widget.
    void drag(QPoint from, QWidget* to);
    // Between two points of the screen, for what the window manager draws (a title bar, a frame's edge).
    void drag(QPoint from, QPoint to);
    void doubleClickOnScreen(QPoint at);
    void press(const QStringList& chords) { input_.press(chords); }
    // Presses a shortcut until `condition` holds, again after a longer pause each time: on a busy machine a key
    // can be lost on its way through the X server. For a shortcut whose second press does nothing once it has
    // worked, or a toggle whose effect shows as soon as its key is handled: a press is repeated only when the
    // app has handled all the X server made of the one before.
    bool pressUntil(const QStringList& chords, const std::function<bool()>& condition);
    void type(const QString& text) { input_.type(text); }
    // Clicks a menu bar title, then each item of the path in the menus that open.
    void chooseFromMenuBar(const QStringList& path);
    // Opens a drop-down list with a click and picks one of its entries.
    void chooseInComboBox(QComboBox* box, const QString& entry);
    // Types a full path into the file dialog that comes up next and presses Return, from inside
    // the dialog's own main loop.
    void chooseInNextFileDialog(const std::filesystem::path& file);

    // The pixels the X server shows where a widget lies.
    static QImage onScreen(const QWidget* widget);

    // The journey's own files (MIDI, films, saved projects), removed with the journey.
    TempDir files;

private:
    DesktopInput input_;
    std::unique_ptr<VelmoraApp> app_;
    QPointer<QTimer> dialogWatch_;
};

} // namespace velmora::test
