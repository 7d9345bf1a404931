// One step of a drag on the cue timeline: 5,000 events (2,500 streamers, 2,000 punches, 500
// flutters) spread over a three-hour or a ten-minute cue, 500 of them selected and moved together,
// at 20 points a second in a 1,600-point view. paint 0 is the pointer event alone (snapping, the
// group move, the state's change handling); 1 adds a repaint of the whole view; 2 and 3 are that
// repaint alone over a warm and a cold background; 4 is the step and the repaints the view asks for
// of the main loop, as on screen.
#include "CueModel/MIDIParser.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineScrollView.h"
#include "Timeline/TimelineView.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>


namespace {

// 4/4 at 120 bpm, `cueSeconds` long.
std::shared_ptr<const MIDIParser> cue(double cueSeconds)
{
    return velmora::test::parsedCue(velmora::test::plainCueMidi({.quarterNotes = cueSeconds * 2}));
}

void fill(AppState& state, double cueSeconds)
{
    auto at = [cueSeconds](int i, int count) { return cueSeconds * (i + 0.5) / count; };
    std::vector<StreamerConfig> streamers(2500);
    AppState::IDSet selected;
    for (int i = 0; i < 2500; ++i) {
        auto& s = streamers[std::size_t(i)];
        s.id = Uuid::random();
        s.punchTime = at(i, 2500);
        s.duration = 0.2;
        s.color = PaletteColor(Uuid::random(), "Green", "#33CC66");
        if (i % 5 == 0)
            selected.insert(s.id);
    }
    state.setActiveStreamers(std::move(streamers));
    std::vector<PunchConfig> punches(2000);
    for (int i = 0; i < 2000; ++i) {
        punches[std::size_t(i)].id = Uuid::random();
        punches[std::size_t(i)].punchTime = at(i, 2000) + 0.05;
    }
    state.setActivePunches(std::move(punches));
    std::vector<FlutterConfig> flutters(500);
    for (int i = 0; i < 500; ++i) {
        flutters[std::size_t(i)].id = Uuid::random();
        flutters[std::size_t(i)].flutterTime = at(i, 500) + 0.1;
    }
    state.setActiveFlutters(std::move(flutters));
    state.setSelectedStreamerIDs(selected);
}

void dragStep(benchmark::State& run)
{
    const bool paint = run.range(0) == 1;
    const double cueSeconds = double(run.range(1)) * 60;
    AppState state{false};
    state.setMidiParser(cue(cueSeconds));
    state.setTimelineDisplayMode(AppState::TimelineDisplayMode::barsAndBeats);
    TimelineView view(state);
    view.resize(1600, 420);
    view.show();
    QApplication::processEvents();
    fill(state, cueSeconds);
    QApplication::processEvents();
    TimelineScrollView& scroll = *view.scrollView();
    TimelineCanvas& canvas = *view.canvas();
    // Press on the first selected streamer's bar, then move back and forth across bars.
    const TimelineLayout layout = scroll.layout();
    const double y = layout.trackTop() + streamerBarLayout(layout.trackHeight).centerY;
    const StreamerConfig& first = state.activeStreamers().front();
    const QPointF start(scroll.contentX(first.punchTime - 0.1) - scroll.offset(), y);
    scroll.gestures().press(QPointF(start.x() + scroll.offset(), y), Qt::NoModifier);
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : run) {
        const double dx = 8 + 40 * (step++ % 16);
        if (run.range(0) >= 2) {
            if (run.range(0) == 3)
                canvas.setScrollX(canvas.scrollX() == 0 ? 1e-9 : 0);
            canvas.render(&image);
            continue;
        }
        scroll.gestures().drag(QPointF(start.x() + scroll.offset() + dx, y));
        if (run.range(0) == 4)
            QApplication::processEvents();
        else if (paint)
            canvas.render(&image);
    }
    scroll.gestures().cancelDrag();
    run.counters["events"] = 5000;
}

} // namespace

BENCHMARK(dragStep)
    ->ArgNames({"paint", "minutes"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {180, 10}})
    ->Unit(benchmark::kMillisecond);
