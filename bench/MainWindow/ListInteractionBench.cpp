// The interactions of a large cue or show in the main window at 1920 x 1080, each from the call that the
// user's gesture makes to the main loop having drawn what changed: selecting every streamer, clicking a
// palette swatch and a width edit for all selected streamers, Lock To for them all (at 1,000 and 10,000
// streamers), a kind change and a bar change that moves a row in the click list (100 and 1,000 click events), and a
// Ctrl-click in the cue list (100 and 1,000 cues), the click list's narrowing, widening, storing, opening, adding
// and undoing at 1,000 click events, and opening the cue overlap review over 100, 300 and 1,000
// cues that all overlap (each added at the reel's start). Each size reports min / median / max of its rounds in ms.
// Goal: each under 50 ms at the larger size, and ten times the events costing at most twice the time.
// Run on the large offscreen screen of the shared entry (or a platform named in QT_QPA_PLATFORM).
#include "Click/ClickEventsSettingsView.h"
#include "Controls/WorkbenchButtons.h"
#include "CueModel/PaletteColor.h"
#include "Shell/VelmoraApp.h"
#include "Show/ShowProject.h"
#include "State/AppState.h"
#include "Support/BenchSmoke.h"
#include "Support/CueFixtures.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ProcessRounds.h"
#include "Support/TempDir.h"
#include "VisualEvents/ColorPaletteSwatchView.h"
#include "ShowEditor/CueOverlapReview.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspaceNavigator.h"
#include "Workspace/WorkspacePresentation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using velmora::test::runMainLoopTurns;

namespace {

// What the user waits for: the gesture's call, then the main loop until the changed views are drawn.
void settle()
{
    runMainLoopTurns(6);
}

// Runs `step(round)` for each round of the benchmark and reports the min / median / max in ms.
// `prepare` runs before each round, untimed.
void measure(benchmark::State& run, const std::function<void(int)>& step, const std::function<void()>& prepare = {})
{
    std::vector<double> spent;
    int round = 0;
    for (auto _ : run) {
        if (prepare)
            prepare();
        const auto start = std::chrono::steady_clock::now();
        step(round++);
        settle();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        run.SetIterationTime(took.count() / 1000);
        spent.push_back(took.count());
    }
    std::sort(spent.begin(), spent.end());
    run.counters["min_ms"] = spent.front();
    run.counters["median_ms"] = spent[spent.size() / 2];
    run.counters["max_ms"] = spent.back();
    run.SetLabel("load " + velmora::test::loadAverage());
}

// The main window at 1920 x 1080 with a three-hour cue open and the inspector shown.
struct Window {
    velmora::test::TempDir dir;
    VelmoraApp app{false};

    bool open()
    {
        app.launch();
        QMainWindow& window = *app.mainWindow();
        window.setGeometry(QRect(window.geometry().topLeft(), QSize(1920, 1080)));
        runMainLoopTurns(20);
        velmora::test::MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 3 * 3600 * 2).write(dir.file("Cue.mid"));
        if (!state().loadMIDI(dir.file("Cue.mid"), false))
            return false;
        presentation().setInspectorVisible(true);
        settle();
        return true;
    }
    AppState& state() { return app.state(); }
    WorkspacePresentation& presentation() { return app.contentView()->presentation(); }

    // `count` streamers a second apart in the palette's colours, all selected when `selected`.
    void addStreamers(int count, bool selected)
    {
        const auto& palette = defaultApplePalette();
        std::vector<StreamerConfig> streamers;
        AppState::IDSet ids;
        for (int i = 0; i < count; ++i) {
            StreamerConfig streamer;
            streamer.id = Uuid::random();
            streamer.punchTime = 4 + i;
            streamer.duration = 2;
            streamer.widthProportion = 0.1;
            streamer.color = palette.at(static_cast<std::size_t>(i) % palette.size());
            ids.insert(streamer.id);
            streamers.push_back(std::move(streamer));
        }
        state().setActiveStreamers(std::move(streamers));
        if (selected)
            state().setSelectedStreamerIDs(ids);
        state().setUndoStack({});
        settle();
    }

    std::vector<ColorPaletteSwatchView*> swatches()
    {
        std::vector<ColorPaletteSwatchView*> shown;
        for (auto* swatch : app.mainWindow()->findChildren<ColorPaletteSwatchView*>())
            if (swatch->isVisible())
                shown.push_back(swatch);
        return shown;
    }
};

void selectAll(benchmark::State& run)
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    window.addStreamers(static_cast<int>(run.range(0)), false);
    measure(run, [&](int) { window.state().selectAllTimelineItems(); }, [&] {
        window.state().clearTimelineSelection(); // so each round selects them all anew
        settle();
    });
    if (window.state().selectedStreamerIDs().size() != static_cast<std::size_t>(run.range(0)))
        run.SkipWithError("not every streamer was selected");
}

void swatchClick(benchmark::State& run)
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    window.addStreamers(static_cast<int>(run.range(0)), true);
    const auto swatches = window.swatches();
    if (swatches.size() < 2)
        return run.SkipWithError("the palette is not shown");
    measure(run, [&](int round) {
        if (auto* button = swatches[static_cast<std::size_t>(round % 2)]->findChild<QAbstractButton*>())
            button->click();
    });
}

// One edit of every selected streamer, each round undoing the round before: `edit(state, round)`.
void selectionEdit(benchmark::State& run, void (*edit)(AppState&, int))
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    window.addStreamers(static_cast<int>(run.range(0)), true);
    measure(run, [&](int round) { edit(window.state(), round); });
}

void widthEdit(AppState& state, int round)
{
    const double width = round % 2 ? 0.1 : 0.2;
    state.changeSelectedStreamers([width](StreamerConfig& streamer) { streamer.widthProportion = width; });
}

void lockTo(AppState& state, int round)
{
    state.setSelectedVisualTimingLock(round % 2 ? VisualTimingLock::picture : VisualTimingLock::music);
}

// The click inspector listing `count` click events, one a bar.
ClickEventsSettingsView* clickList(Window& window, int count)
{
    std::vector<ClickEvent> events;
    for (int i = 0; i < count; ++i)
        events.emplace_back(i + 2, 1, i % 2 ? ClickEvent::Kind::clickIn : ClickEvent::Kind::clickOut);
    window.state().setClickEvents(events);
    window.presentation().setInspectingClick(true);
    settle();
    for (auto* list : window.app.mainWindow()->findChildren<ClickEventsSettingsView*>())
        if (list->isVisible())
            return list;
    return nullptr;
}

void clickListKindChange(benchmark::State& run)
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    const int count = static_cast<int>(run.range(0));
    if (!clickList(window, count))
        return run.SkipWithError("the click list is not shown");
    measure(run, [&](int) {
        auto events = window.state().resolvedClickEvents();
        ClickEvent edited = events[events.size() / 2];
        edited.kind = edited.kind == ClickEvent::Kind::clickIn ? ClickEvent::Kind::clickOut : ClickEvent::Kind::clickIn;
        window.state().editClickEvent(edited);
    });
}

void clickListBarChange(benchmark::State& run)
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    if (!clickList(window, static_cast<int>(run.range(0))))
        return run.SkipWithError("the click list is not shown");
    // The middle event moves past the next one and back, so its row changes place in the list.
    measure(run, [&](int round) {
        auto events = window.state().resolvedClickEvents();
        ClickEvent edited = events[events.size() / 2 + static_cast<std::size_t>(round % 2 ? 1 : 0)];
        edited.bar += round % 2 ? -2 : 2;
        window.state().editClickEvent(edited);
    });
}

// The click list of `count` events and what the user does to it: selecting one event on the timeline (the
// list narrows to it), "All Events" (it widens back), storing every event again with its bar moved, opening
// the click page, adding a click-in at the playhead (the list narrows to it) and undoing that (it widens).
enum class ClickListGesture { narrow, widen, store, openPage, addOne, undoAdd };

void clickListGesture(benchmark::State& run, ClickListGesture gesture)
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    const int count = static_cast<int>(run.range(0));
    ClickEventsSettingsView* list = clickList(window, count);
    if (!list)
        return run.SkipWithError("the click list is not shown");
    AppState& state = window.state();
    const auto middle = [&state] { return state.resolvedClickEvents()[state.resolvedClickEvents().size() / 2].id; };
    const auto widen = [&] {
        if (auto* all = window.app.mainWindow()->findChild<QAbstractButton*>("click.allEvents"); all && all->isVisible())
            all->click();
        settle();
    };
    const auto narrow = [&] {
        state.selectClickEvent(middle(), Qt::NoModifier, false);
        settle();
    };
    // A click-in at a beat where none is, a little later each round.
    const auto addOne = [&](int round) {
        state.setPlayheadPosition(4.5 + 2.0 * round);
        list->addAtPlayhead(ClickEvent::Kind::clickIn);
    };
    const auto step = [&](int round) {
        switch (gesture) {
        case ClickListGesture::narrow:
            return narrow();
        case ClickListGesture::widen:
            return widen();
        case ClickListGesture::store: {
            auto events = state.resolvedClickEvents();
            for (auto& event : events)
                event.bar += round % 2 ? -1 : 1;
            return state.setClickEvents(events);
        }
        case ClickListGesture::openPage:
            return window.presentation().setInspectingClick(true);
        case ClickListGesture::addOne:
            return addOne(round);
        case ClickListGesture::undoAdd:
            return state.undo();
        }
    };
    int prepared = 0;
    std::size_t listed = 0;
    const auto prepare = [&] {
        switch (gesture) {
        case ClickListGesture::narrow:
            return widen();
        case ClickListGesture::widen:
            return narrow();
        case ClickListGesture::store:
            return;
        case ClickListGesture::openPage:
            window.presentation().setInspectingClick(false);
            return settle();
        case ClickListGesture::addOne:
            if (prepared++ > 0)
                state.undo();
            return widen();
        case ClickListGesture::undoAdd:
            widen();
            addOne(prepared++);
            return settle();
        }
    };
    measure(run, step, prepare);
    for (auto* shown : window.app.mainWindow()->findChildren<ClickEventsSettingsView*>())
        if (shown->isVisible())
            listed = shown->events().size();
    const bool narrowed = gesture == ClickListGesture::narrow || gesture == ClickListGesture::addOne;
    if (listed != (narrowed ? 1u : static_cast<std::size_t>(count)))
        run.SkipWithError(("the click list shows " + std::to_string(listed) + " events").c_str());
}

void cueListControlClick(benchmark::State& run)
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    ShowProject show("Bench Show");
    for (int i = 0; i < run.range(0); ++i) {
        char start[16];
        std::snprintf(start, sizeof start, "01:%02d:%02d:00", i / 60 % 60, i % 60);
        show.acts[0].cues.push_back(velmora::test::showCueAt("1M" + std::to_string(i + 1), start));
    }
    window.state().setShow(show);
    window.presentation().setNavigatorTab(0);
    settle();
    WorkspaceNavigator* navigator = window.app.contentView()->navigator();
    const auto ids = navigator->listedCueIDs();
    if (ids.size() != static_cast<std::size_t>(run.range(0)))
        return run.SkipWithError("the cue list does not list every cue");
    measure(run, [&](int) { navigator->selectRow(ids[ids.size() / 2], Qt::ControlModifier); });
}

// The resident size of this process, in MB.
double residentMB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// A show whose act holds `count` cues all starting at the reel's start, so every cue overlaps every other.
void addOverlappingCues(Window& window, int count)
{
    ShowProject show("Bench Show");
    for (int i = 0; i < count; ++i)
        show.acts[0].cues.push_back(velmora::test::showCueAt("1M" + std::to_string(i + 1), "01:00:00:00"));
    window.state().setShow(show);
    settle();
}

void overlapReviewOpen(benchmark::State& run)
{
    Window window;
    if (!window.open())
        return run.SkipWithError("the cue did not open");
    addOverlappingCues(window, static_cast<int>(run.range(0)));
    const double before = residentMB();
    double grown = 0;
    CueOverlapReview* sheet = nullptr;
    measure(run, [&](int) {
        window.state().setShowOverlapReview(true);
        settle();
        for (auto* shown : window.app.mainWindow()->findChildren<CueOverlapReview*>())
            if (shown->isVisible())
                sheet = shown;
        grown = std::max(grown, residentMB() - before);
    }, [&] {
        window.state().setShowOverlapReview(false); // so each round opens the sheet anew
        settle();
    });
    if (!sheet || sheet->entries().empty() ||
        sheet->entries().front().size() != 2 + 2 * static_cast<std::size_t>(run.range(0)))
        run.SkipWithError("the review does not show every overlapping cue");
    run.counters["resident_growth_MB"] = grown;
}

using velmora::bench::smokeCount;
using velmora::bench::smokeOr;

} // namespace

BENCHMARK(selectAll)->Arg(1000)->Arg(10000)->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(swatchClick)->Arg(1000)->Arg(10000)->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(selectionEdit, multiEdit, widthEdit)->Arg(1000)->Arg(10000)->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(selectionEdit, lockTo, lockTo)->Arg(1000)->Arg(10000)->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(clickListKindChange)->Arg(100)->Arg(1000)->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(clickListBarChange)->Arg(100)->Arg(1000)->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clickListGesture, narrow, ClickListGesture::narrow)->Arg(smokeOr(1000, 40))->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clickListGesture, widen, ClickListGesture::widen)->Arg(smokeOr(1000, 40))->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clickListGesture, store, ClickListGesture::store)->Arg(smokeOr(1000, 40))->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clickListGesture, openPage, ClickListGesture::openPage)->Arg(smokeOr(1000, 40))->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clickListGesture, addOne, ClickListGesture::addOne)->Arg(smokeOr(1000, 40))->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clickListGesture, undoAdd, ClickListGesture::undoAdd)->Arg(smokeOr(1000, 40))->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cueListControlClick)->Arg(100)->Arg(1000)->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(overlapReviewOpen)->Arg(smokeOr(100, 20))->Arg(smokeOr(300, 30))->Arg(smokeOr(1000, 40))->Iterations(smokeCount(12))->UseManualTime()->Unit(benchmark::kMillisecond);
