// Writes a picture of the real main window with a cue and its film open, for the README:
//   main_window_screenshot <output.png>
// Run on the offscreen platform by scripts/screenshot-main-window.
#include "Playback/ReferenceVideo.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Shell/ApplicationStartup.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    velmora::test::QuietOffscreen quiet;
    ApplicationStartup::configure(application);

    velmora::test::TempDir dir;
    // "1M3 Arrival": 3/4 then 4/4 at 96 bpm, with two markers.
    velmora::test::MidiBuilder()
        .tempo(96)
        .timeSignature(3, 4)
        .timeSignature(4, 4, 12)
        .marker("Door opens", 12)
        .marker("Hit", 28)
        .note(60, 0, 160)
        .write(dir.file("1M3 Arrival.mid"));
    velmora::test::FilmFixtureSpec spec;
    spec.name = "screenshot";
    spec.width = 1280;
    spec.height = 720;
    spec.frames = 25 * 20; // longer than the playhead below, so the picture shows the film
    spec.texture = true;

    VelmoraApp app(false);
    AppState& state = app.state();
    app.launch();
    app.mainWindow()->setGeometry(0, 0, 1440, 900);
    if (!state.loadMIDI(dir.file("1M3 Arrival.mid"), false)) {
        std::fprintf(stderr, "the cue did not load\n");
        return 1;
    }
    for (double at : {5.0, 17.5, 25.0})
        state.addNewStreamer(at);
    state.addPunch(10);
    state.addFlutter(21);
    bool installed = false;
    state.referenceVideo().load(velmora::test::filmFixture(spec), 1, 0, {}, [&](bool ok) { installed = ok; });
    velmora::test::runMainLoopUntil([&] { return installed; });
    state.setPlayheadPosition(11.25);
    // The streamer editor in the inspector, with its symbols.
    state.selectStreamer(state.activeStreamers()[1].id, Qt::NoModifier, false);
    state.setHasUnsavedChanges(false);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    if (!app.mainWindow()->grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
