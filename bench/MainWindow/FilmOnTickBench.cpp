// The reference film as the main window shows it while playing: a 1080p film whose every picture carries its
// frame number plays through the real main window at 1920 x 1080 on the real frame clock. Before each tick the
// picture the window painted since the tick before is read back from the window's backing store and set against
// the frame the timeline was in at that tick.
// Every tick from the first of a run counts, so a picture that is late at the start of playback shows.
// Figures per film rate (24, 25, 29.97 and 59.94 fps): the share of ticks whose painted picture is the timeline's
// frame, the largest lag and lead in frames, the film frames the timeline passed through that were never painted
// (in all runs, and min / median / max a run, with the runs that dropped any), and the main thread's time
// painting a new picture of the film view (min / median / max).
// Run: build/bench/MainWindow/film_on_tick_bench [--benchmark_filter=...]; FILM_SECONDS sets the length played
// (20 s unless told), FILM_RUNS the runs a rate (1 unless told; the full count is 20 runs of 60 s);
// FILM_MISSES set prints each tick whose picture was not the timeline's frame. Offscreen unless QT_QPA_PLATFORM
// names another platform (xcb under Xvfb, say).
#include "Support/BenchSmoke.h"
#include "Platform/FilmView.h"
#include "Platform/FrameGrid.h"
#include "Platform/MainQueue.h"
#include "Playback/PlaybackDisplayLinkDriver.h"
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

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using velmora::test::loadAverage;

namespace {

// The frame number in the film view's picture as last painted into the window; -1 when unreadable.
int paintedFrame(QWidget& window, const FilmView& view)
{
    QBackingStore* store = window.backingStore();
    const auto* image = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
    if (!image || image->isNull() || image->depth() != 32 || image->devicePixelRatio() != 1)
        return -1;
    const QRect picture = view.pictureRect().toAlignedRect().translated(view.mapTo(&window, QPoint(0, 0)));
    if (picture.isEmpty() || !image->rect().contains(picture))
        return -1;
    const auto* pixels = reinterpret_cast<const unsigned*>(image->constScanLine(picture.top())) + picture.left();
    return velmora::test::frameNumberOf(pixels, picture.width(), picture.height(),
                                        static_cast<int>(image->bytesPerLine() / 4));
}

// Times each paint of the film view that shows a new picture.
class PaintTimer : public QObject {
public:
    explicit PaintTimer(FilmView& view) : view_(view) { view.installEventFilter(this); }
    ~PaintTimer() override { view_.removeEventFilter(this); }
    std::vector<double> milliseconds;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &view_ || event->type() != QEvent::Paint || inside_)
            return false;
        inside_ = true;
        const auto begin = std::chrono::steady_clock::now();
        static_cast<QObject&>(view_).event(event);
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begin;
        inside_ = false;
        if (view_.shownSerial() != painted_)
            milliseconds.push_back(spent.count());
        painted_ = view_.shownSerial();
        return true;
    }

private:
    FilmView& view_;
    bool inside_ = false;
    std::uint64_t painted_ = 0;
};

struct TickRecord {
    int ticks = 0;
    int onFrame = 0;
    int unreadable = 0;
    int largestLag = 0;
    int largestLead = 0;
    std::set<int> timelineFrames;
    std::set<int> paintedFrames;
};

void filmOnTick(benchmark::State& run, AVRational rate)
{
    const double fps = av_q2d(rate);
    const char* told = std::getenv("FILM_SECONDS");
    const double seconds = told ? std::max(5.0, std::atof(told)) : velmora::bench::smokeOr(20.0, 2.0);
    velmora::test::TempDir dir;
    velmora::test::MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 600).write(dir.file("Cue.mid"));
    velmora::test::FilmFixtureSpec spec;
    spec.name = "film-on-tick";
    spec.rate = rate;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = static_cast<int>(std::lround(seconds * fps)) + 10;
    spec.audioTracks = 1;
    spec.texture = true;
    spec.textureCode = true;
    spec.keyInterval = 48;
    const auto film = velmora::test::filmFixture(spec);

    VelmoraApp app(false);
    AppState& state = app.state();
    TickRecord record;
    bool counting = false;
    int expected = -1;
    double expectedTime = 0;
    QMainWindow& window = *app.mainWindow();
    FilmView* view = nullptr;
    // Every tick of the real frame clock goes through here: what was painted since the tick before is read first.
    auto onTick = [&](const std::function<void()>& tick) {
        if (counting && expected >= 0 && view) {
            const int painted = paintedFrame(window, *view);
            ++record.ticks;
            if (painted < 0) {
                ++record.unreadable;
            } else {
                record.paintedFrames.insert(painted);
                record.onFrame += painted == expected;
                record.largestLag = std::max(record.largestLag, expected - painted);
                record.largestLead = std::max(record.largestLead, painted - expected);
                if (painted != expected && std::getenv("FILM_MISSES"))
                    qInfo("tick %d: painted %d, timeline frame %d at %.6f s", record.ticks, painted, expected, expectedTime);
            }
        }
        tick();
        expected = -1;
        const double time = state.filmTime();
        if (counting && state.isPlaying() && time >= 0 && time < seconds) {
            expected = static_cast<int>(FrameGrid::frameAt(time, rate));
            expectedTime = time;
            record.timelineFrames.insert(expected);
        }
    };
    state.makePlaybackDisplayLinkDriver = [&] {
        PlaybackDisplayLinkDriver::Environment environment;
        environment.performOnMain = [&onTick](std::function<void()> block) {
            MainQueue::async([&onTick, block = std::move(block)] { onTick(block); });
        };
        return std::make_shared<PlaybackDisplayLinkDriver>(environment);
    };
    app.launch();
    window.setGeometry(QRect(window.geometry().topLeft(), QSize(1920, 1080)));
    velmora::test::runMainLoopTurns(20);
    if (!state.loadMIDI(dir.file("Cue.mid"), false)) {
        run.SkipWithError("the cue did not load");
        return;
    }
    bool installed = false;
    state.referenceVideo().load(film, 1, 0, {}, [&](bool ok) { installed = ok; });
    if (!velmora::test::runMainLoopUntil([&] { return installed; })) {
        run.SkipWithError("the film did not load");
        return;
    }
    view = app.contentView()->picture()->filmView();
    velmora::test::runMainLoopFor(1000);
    if (window.size() != QSize(1920, 1080)) {
        run.SkipWithError("the main window is not 1920 x 1080");
        return;
    }
    PaintTimer paints(*view);

    // Each run's frames and pictures apart: a frame counts as dropped when its own run never painted it.
    std::vector<double> droppedRuns;
    int dropped = 0, frames = 0;
    for (auto _ : run) {
        record.timelineFrames.clear();
        record.paintedFrames.clear();
        state.setPlayheadPosition(0);
        velmora::test::runMainLoopFor(500);
        counting = true;
        state.togglePlayback();
        QElapsedTimer played;
        played.start();
        velmora::test::runMainLoopUntil([&] { return !state.isPlaying() || played.elapsed() > seconds * 1000 + 300; });
        counting = false;
        if (state.isPlaying())
            state.togglePlayback();
        int droppedNow = 0;
        for (int frame : record.timelineFrames)
            droppedNow += !record.paintedFrames.contains(frame);
        droppedRuns.push_back(droppedNow);
        dropped += droppedNow;
        frames += static_cast<int>(record.timelineFrames.size());
    }
    std::sort(droppedRuns.begin(), droppedRuns.end());

    std::vector<double> painting = paints.milliseconds;
    std::sort(painting.begin(), painting.end());
    const int read = record.ticks - record.unreadable;
    run.counters["ticks"] = record.ticks;
    run.counters["unreadable"] = record.unreadable;
    run.counters["on_frame_pct"] = read > 0 ? 100.0 * record.onFrame / read : 0;
    run.counters["max_lag"] = record.largestLag;
    run.counters["max_lead"] = record.largestLead;
    run.counters["dropped"] = dropped;
    run.counters["frames"] = frames;
    run.counters["runs"] = static_cast<double>(droppedRuns.size());
    run.counters["runs_dropping"] =
        static_cast<double>(std::count_if(droppedRuns.begin(), droppedRuns.end(), [](double d) { return d > 0; }));
    if (!droppedRuns.empty()) {
        run.counters["dropped_run_min"] = droppedRuns.front();
        run.counters["dropped_run_median"] = droppedRuns[droppedRuns.size() / 2];
        run.counters["dropped_run_max"] = droppedRuns.back();
    }
    if (!painting.empty()) {
        run.counters["paint_min_ms"] = painting.front();
        run.counters["paint_median_ms"] = painting[painting.size() / 2];
        run.counters["paint_max_ms"] = painting.back();
    }
    run.SetLabel(QGuiApplication::platformName().toStdString() + " " + std::to_string(window.width()) + "x"
                 + std::to_string(window.height()) + " view " + std::to_string(view->width()) + "x"
                 + std::to_string(view->height()) + " load " + loadAverage());
}

int runsAsked()
{
    const char* told = std::getenv("FILM_RUNS");
    return velmora::bench::smokeCount(told ? std::max(1, std::atoi(told)) : 1);
}

void film24(benchmark::State& run) { filmOnTick(run, AVRational{24, 1}); }
void film25(benchmark::State& run) { filmOnTick(run, AVRational{25, 1}); }
void film2997(benchmark::State& run) { filmOnTick(run, AVRational{30000, 1001}); }
void film5994(benchmark::State& run) { filmOnTick(run, AVRational{60000, 1001}); }

} // namespace

BENCHMARK(film24)->Iterations(runsAsked())->Unit(benchmark::kSecond);
BENCHMARK(film25)->Iterations(runsAsked())->Unit(benchmark::kSecond);
BENCHMARK(film2997)->Iterations(runsAsked())->Unit(benchmark::kSecond);
BENCHMARK(film5994)->Iterations(runsAsked())->Unit(benchmark::kSecond);
