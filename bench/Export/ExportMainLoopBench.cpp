// How an act batch export keeps the main loop turning while it runs: the gap between its progress reports (it
// reports every 0.1 s), the longest the main thread itself worked between two turns of its loop (its own
// processor time, so the scheduler's delays on a busy machine do not count; the aim is under 50 ms) and the
// longest the loop went without a turn at all (the main thread never waits for an item of the export: well
// under a second). Each iteration exports a two-act show's click tracks, then its 1080p overlay movies; every
// figure is printed with its min / median / max over the exports, with the load.
// Run: build/bench/Export/export_main_loop_bench [--benchmark_min_time=...]
#include "ExportWorkflow/ShortActShow.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ProcessRounds.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// The time this thread has spent running, in milliseconds.
double threadCPUMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Watches one export from the main loop: the gaps between its progress reports and between the loop's turns.
struct MainLoopWatch {
    explicit MainLoopWatch(AppState& app) : app(app)
    {
        clock.start();
        QObject::connect(&app, &AppState::exportProgressChanged, &ticker, [this] {
            const qint64 now = clock.elapsed();
            if (this->app.isExporting() && lastReport >= 0)
                reportGaps.push_back(now - lastReport);
            lastReport = now;
        });
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            const double ran = threadCPUMilliseconds();
            if (lastTick >= 0) {
                longestStall = std::max(longestStall, double(now - lastTick));
                longestBusy = std::max(longestBusy, ran - lastRan);
            }
            lastTick = now;
            lastRan = ran;
        });
        ticker.start();
    }

    // The gap between reports that nine in ten gaps stay within.
    double usualReportGap() const
    {
        if (reportGaps.empty())
            return 0;
        std::vector<qint64> sorted = reportGaps;
        std::sort(sorted.begin(), sorted.end());
        return double(sorted[sorted.size() * 9 / 10]);
    }

    AppState& app;
    QElapsedTimer clock;
    QTimer ticker;
    qint64 lastTick = -1;
    qint64 lastReport = -1;
    double lastRan = 0;
    double longestStall = 0;
    double longestBusy = 0;
    std::vector<qint64> reportGaps;
};

// Two acts of one second-long cue each, at 01:00:00:00 and 02:00:00:00, with the same short film linked to both.
bool prepareShow(AppState& app, const TempDir& dir)
{
    plainCueMidi({.quarterNotes = 2, .smpte = {0x01, 0, 0, 0, 0}}).write(dir.file("Opening.mid"));
    if (!app.loadMIDI(dir.file("Opening.mid"), false))
        return false;
    app.setAdditionalVideoTime(0);
    app.ensureShow();
    if (!app.show())
        return false;
    app.modifyShow([](std::optional<ShowProject>& show) {
        for (ShowCue& cue : show->acts.front().cues)
            cue.project.additionalVideoTime = 0;
    });
    addSecondAct(app);
    linkFilms(app);
    app.setExportScope(ExportScope::show);
    app.setExportAllActs(true);
    chooseSmallPictures(app);
    return app.isBatchActExport();
}

void printFigure(const char* name, std::vector<double> values)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    std::printf("%-34s min %8.1f  median %8.1f  max %8.1f ms\n", name, values.front(), values[values.size() / 2],
                values.back());
}

void BM_ActBatchExportKeepsTheMainLoopTurning(benchmark::State& run)
{
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app(false);
    if (!prepareShow(app, dir)) {
        run.SkipWithError("the show could not be made");
        return;
    }
    std::vector<double> reportGaps, busy, stalls;
    int exported = 0;
    for (auto _ : run) {
        for (const ExportOutput output : {ExportOutput::click, ExportOutput::video}) {
            MainLoopWatch watch(app);
            const fs::path folder = dir.file("out " + std::to_string(++exported));
            fs::create_directory(folder);
            if (!app.exportActBatch(folder, output, false) || !runMainLoopUntil([&] { return !app.isExporting(); })
                || app.exportError()) {
                run.SkipWithError("the export failed");
                return;
            }
            reportGaps.push_back(watch.usualReportGap());
            busy.push_back(watch.longestBusy);
            stalls.push_back(watch.longestStall);
        }
    }
    run.counters["report_gap_ms"] = *std::max_element(reportGaps.begin(), reportGaps.end());
    run.counters["longest_busy_ms"] = *std::max_element(busy.begin(), busy.end());
    run.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    std::printf("Over %zu act batch exports (load %s):\n", busy.size(), loadAverage().c_str());
    printFigure("usual gap between reports", reportGaps);
    printFigure("longest main-thread work", busy);
    printFigure("longest wait for a turn", stalls);
}

BENCHMARK(BM_ActBatchExportKeepsTheMainLoopTurning)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
