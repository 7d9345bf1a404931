// One playback tick of the whole main window at 1920 x 1080: the frame clock's tick moves the
// playhead, and the main loop then repaints what changed (readouts, picture, timeline). The clock
// is fired by hand, so each tick is measured alone; the figure is the median of 600 ticks.
#include "Platform/FilmView.h"
#include "Playback/FrameClockRig.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/WorkspaceControlBar.h"
#include "Overlay/VisualizerPreviewView.h"

#include <QApplication>
#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

void playbackTick(benchmark::State& run)
{
    velmora::test::TempDir dir;
    // A five-minute cue with a streamer, a punch and a flutter every two seconds.
    velmora::test::MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 600).write(dir.file("Cue.mid"));
    velmora::test::FilmFixtureSpec spec;
    spec.name = "tick-bench";
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 200;

    VelmoraApp app(false);
    AppState& state = app.state();
    velmora::test::FrameClockRig clock;
    double now = 1000;
    state.transportHostClock = [&] { return now; };
    state.makePlaybackDisplayLinkDriver = [&] { return clock.makeDriver(); };
    app.mainWindow()->resize(1920, 1080);
    app.launch();
    if (!state.loadMIDI(dir.file("Cue.mid"), false)) {
        run.SkipWithError("the cue did not load");
        return;
    }
    for (double t = 2; t < 290; t += 2) {
        state.setPlayheadPosition(t);
        state.addNewStreamer(t);
        state.addPunch(t + 0.5);
        state.addFlutter(t + 1);
    }
    state.setPlayheadPosition(0);
    bool installed = false;
    state.referenceVideo().load(velmora::test::filmFixture(spec), 1, 0, {}, [&](bool ok) { installed = ok; });
    velmora::test::runMainLoopUntil([&] { return installed; });
    velmora::test::runMainLoopTurns(20);

    // HIDE_PREVIEW, HIDE_FILM, HIDE_TIMELINE or HIDE_BAR set in the environment leave that part out,
    // to see what each costs.
    if (std::getenv("HIDE_PREVIEW")) app.contentView()->picture()->preview()->hide();
    if (std::getenv("HIDE_FILM")) app.contentView()->picture()->filmView()->hide();
    if (std::getenv("HIDE_TIMELINE")) app.contentView()->editorHost()->hide();
    if (std::getenv("HIDE_BAR")) app.contentView()->controlBar()->hide();
    state.togglePlayback();
    std::vector<double> ticks;
    for (auto _ : run) {
        now += 1.0 / 60;
        const auto start = std::chrono::steady_clock::now();
        clock.display().fire(now);
        clock.runMain();
        QCoreApplication::processEvents(); // the repaints the tick asked for
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        run.SetIterationTime(spent.count());
        ticks.push_back(spent.count() * 1000);
    }
    state.togglePlayback();
    std::sort(ticks.begin(), ticks.end());
    if (!ticks.empty()) {
        run.counters["median_ms"] = ticks[ticks.size() / 2];
        run.counters["p95_ms"] = ticks[ticks.size() * 95 / 100];
    }
}

} // namespace

BENCHMARK(playbackTick)->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);
