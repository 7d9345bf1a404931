// One playback tick of the whole main window at 1920 x 1080 while a 1080p film plays: the frame clock's tick
// moves the playhead, and the main loop then repaints what changed (readouts, the film's picture, timeline).
// The clock is fired by hand once every sixtieth of a second of the host clock, so each tick is measured alone
// and the film moves on in real time (its view paints a new picture about every second or third tick); the
// figures are the min / median / p95 / max of 600 ticks and how many ticks painted a new picture.
// Run on the large offscreen screen of LargeScreenMain (or a platform named in QT_QPA_PLATFORM).
#include "Platform/FilmView.h"
#include "Playback/FrameClockRig.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"
#include "Support/ProcessRounds.h"
#include "Workspace/ContentView.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/WorkspaceControlBar.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Platform/HostClock.h"

#include <QApplication>
#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using velmora::test::loadAverage;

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
    spec.frames = 400; // 16 s at 25 fps: the 600 ticks play inside the film

    VelmoraApp app(false);
    AppState& state = app.state();
    velmora::test::FrameClockRig clock;
    state.makePlaybackDisplayLinkDriver = [&] { return clock.makeDriver(); };
    app.launch();
    QMainWindow& window = *app.mainWindow();
    window.setGeometry(QRect(window.geometry().topLeft(), QSize(1920, 1080)));
    velmora::test::runMainLoopTurns(20);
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
    if (window.size() != QSize(1920, 1080)) {
        run.SkipWithError("the main window is not 1920 x 1080");
        return;
    }
    FilmView& film = *app.contentView()->picture()->filmView();

    // HIDE_PREVIEW, HIDE_FILM, HIDE_TIMELINE or HIDE_BAR set in the environment leave that part out,
    // to see what each costs.
    if (std::getenv("HIDE_PREVIEW")) app.contentView()->picture()->preview()->hide();
    if (std::getenv("HIDE_FILM")) app.contentView()->picture()->filmView()->hide();
    if (std::getenv("HIDE_TIMELINE")) app.contentView()->editorHost()->hide();
    if (std::getenv("HIDE_BAR")) app.contentView()->controlBar()->hide();
    state.togglePlayback();
    // The film starts at the transport's lead time: the ticks begin once it runs.
    velmora::test::runMainLoopFor(300);
    std::vector<double> ticks;
    int pictures = 0;
    std::uint64_t shown = film.shownSerial();
    double next = HostClock::now();
    for (auto _ : run) {
        next += 1.0 / 60;
        const double wait = next - HostClock::now();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        else
            next = HostClock::now(); // fell behind: no burst of ticks
        const auto start = std::chrono::steady_clock::now();
        clock.display().fire(HostClock::now());
        clock.runMain();
        QCoreApplication::processEvents(); // the repaints the tick asked for
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        run.SetIterationTime(spent.count());
        ticks.push_back(spent.count() * 1000);
        pictures += film.shownSerial() != shown;
        shown = film.shownSerial();
    }
    const bool played = state.isPlaying();
    state.togglePlayback();
    if (!played) {
        run.SkipWithError("the cue stopped before the ticks ended");
        return;
    }
    std::sort(ticks.begin(), ticks.end());
    if (!ticks.empty()) {
        run.counters["min_ms"] = ticks.front();
        run.counters["median_ms"] = ticks[ticks.size() / 2];
        run.counters["p95_ms"] = ticks[ticks.size() * 95 / 100];
        run.counters["max_ms"] = ticks.back();
    }
    run.counters["new_pictures"] = pictures;
    run.SetLabel(std::to_string(window.width()) + "x" + std::to_string(window.height()) + " film view "
                 + std::to_string(film.width()) + "x" + std::to_string(film.height()) + " load " + loadAverage());
}

} // namespace

BENCHMARK(playbackTick)->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);
