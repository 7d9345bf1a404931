// On a real display the keyboard of an alert and of a sheet starts where Return presses: in
// "Film Unavailable" on "OK", so Return dismisses and no film panel opens; in the Update Cue MIDI
// review on "Update MIDI", so a first Space updates the cue.

#include "Journeys/Journey.h"

#include "Playback/ReferenceVideo.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <fstream>
#include <memory>

using velmora::test::Journey;
using velmora::test::MidiBuilder;

namespace {

class DefaultChoiceJourney : public Journey {
protected:
    // Once the next alert has the keyboard, notes the button it starts on and presses `key` there,
    // from inside the alert's own main loop.
    void pressInNextAlert(const QString& key, std::shared_ptr<QString> startedOn)
    {
        auto* watch = new QTimer;
        watch->setInterval(20);
        QObject::connect(watch, &QTimer::timeout, watch, [this, watch, key, startedOn] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->isActiveWindow())
                return;
            watch->stop();
            watch->deleteLater();
            auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            *startedOn = button ? button->text().remove('&') : QStringLiteral("(no button)");
            press({key});
        });
        watch->start();
    }
};

TEST_F(DefaultChoiceJourney, ReturnDismissesFilmUnavailableAndSpaceUpdatesTheReviewedMIDI)
{
    const auto cue = files.file("1m1.mid");
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(cue);
    const auto slower = files.file("1m1 slower.mid");
    MidiBuilder().tempo(60).timeSignature(4, 4).note(60, 0, 64).write(slower);
    std::ofstream(files.file("Not a film.mov")) << "only words, no pictures\n";
    VelmoraApp& app = launch();
    ASSERT_TRUE(app.state().loadMIDI(cue, false));
    ASSERT_TRUE(settle());

    // The alert: Return presses "OK", where the keyboard starts; no film panel follows.
    const auto startedOn = std::make_shared<QString>();
    pressInNextAlert("Return", startedOn);
    // A film panel that the wrong answer would open is noted and closed, so the journey goes on.
    const auto panelOpened = std::make_shared<bool>(false);
    QTimer panelWatch;
    panelWatch.setInterval(20);
    QObject::connect(&panelWatch, &QTimer::timeout, [panelOpened] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(window); panel && panel->isVisible()) {
                *panelOpened = true;
                panel->reject();
            }
    });
    panelWatch.start();
    app.state().referenceVideo().load(files.file("Not a film.mov"), 1, 0, {}, [](bool) {});
    ASSERT_TRUE(waitFor([&] { return !startedOn->isEmpty(); })) << "Film Unavailable did not come up with the keyboard";
    EXPECT_EQ(startedOn->toStdString(), "OK");
    ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() == nullptr; })) << "Return left the alert up";
    ASSERT_TRUE(settle());
    EXPECT_FALSE(*panelOpened) << "a film panel opened";

    // The sheet: the review starts on "Update MIDI", so a first Space updates the cue.
    app.state().setPendingMIDIUpdate(app.state().previewMIDIUpdate(slower));
    QDialog* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "midiUpdateSheet" && window->isVisible() && window->isActiveWindow())
                sheet = qobject_cast<QDialog*>(window);
        return sheet != nullptr;
    })) << "the review did not come up with the keyboard";
    auto* first = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    EXPECT_EQ(first ? first->text().toStdString() : std::string("(no button)"), "Update MIDI");
    EXPECT_TRUE(pressUntil({"space"}, [&] {
        return app.state().midiFileURL() && app.state().midiFileURL()->filename() == slower.filename();
    })) << "Space did not update the cue";
    EXPECT_TRUE(waitFor([&] { return !app.state().pendingMIDIUpdate(); }));
    app.state().setHasUnsavedChanges(false);
}

} // namespace
