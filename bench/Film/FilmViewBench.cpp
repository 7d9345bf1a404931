// The main thread's time a picture while a 1080p film plays in a film view of the main window's picture size:
// for each new picture, taking it from the player and painting the view (a synchronous repaint). The player runs
// at its own pace against the host clock; the figure is the min / median / max over the pictures of the run.
// Run: build/bench/Film/film_view_bench [--benchmark_filter=...]
#include "Support/BenchSmoke.h"
#include "Matroska/FilmMediaAsset.h"
#include "Platform/FilmPlayer.h"
#include "Platform/FilmView.h"
#include "Platform/HostClock.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/ProcessRounds.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using velmora::test::loadAverage;

namespace {

void pictureOnMainThread(benchmark::State& run, int viewWidth, int viewHeight)
{
    velmora::test::FilmFixtureSpec spec;
    spec.name = "film-view-bench";
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = velmora::bench::smokeOr(300, 30);
    spec.audioTracks = 0;
    spec.texture = true;
    FilmPlayerOptions options;
    options.audible = false;
    FilmPlayer player(FilmMediaAsset::open(velmora::test::filmFixture(spec)), options);
    if (!velmora::test::runMainLoopUntil([&] { return player.status() == FilmPlayer::Status::ready; })) {
        run.SkipWithError("the film did not open");
        return;
    }
    FilmView view;
    view.resize(viewWidth, viewHeight);
    view.show();
    view.setPlayer(&player);
    velmora::test::runMainLoopTurns(20);

    std::vector<double> pictures;
    int missed = 0;
    for (auto _ : run) {
        pictures.clear();
        missed = 0;
        player.seek(0);
        velmora::test::runMainLoopUntil([&] { return player.currentFrame().serial == view.shownSerial(); });
        const double start = HostClock::now() + 0.3;
        player.setRate(1, 0, start);
        const double end = start + (spec.frames - 5) / 25.0;
        std::uint64_t last = view.shownSerial();
        while (HostClock::now() < end) {
            // Polled without the main loop, so only the timed calls below take the pictures.
            if (player.frameForHostTime(HostClock::now()).serial == last) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            const auto begin = std::chrono::steady_clock::now();
            view.showHostTime(HostClock::now());
            view.repaint();
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
            pictures.push_back(spent.count() * 1000);
            missed += view.shownSerial() > last + 1 ? static_cast<int>(view.shownSerial() - last - 1) : 0;
            last = view.shownSerial();
        }
        player.pause();
        QCoreApplication::processEvents();
    }
    std::sort(pictures.begin(), pictures.end());
    if (!pictures.empty()) {
        run.counters["pictures"] = static_cast<double>(pictures.size());
        run.counters["passed_over"] = missed;
        run.counters["min_ms"] = pictures.front();
        run.counters["median_ms"] = pictures[pictures.size() / 2];
        run.counters["max_ms"] = pictures.back();
    }
    run.SetLabel("load " + loadAverage());
}

void mainWindowPicture(benchmark::State& run) { pictureOnMainThread(run, 1280, 720); }
void largeWindowPicture(benchmark::State& run) { pictureOnMainThread(run, 1600, 900); }

} // namespace

BENCHMARK(mainWindowPicture)->Iterations(velmora::bench::smokeCount(3))->Unit(benchmark::kMillisecond);
BENCHMARK(largeWindowPicture)->Iterations(velmora::bench::smokeCount(3))->Unit(benchmark::kMillisecond);
