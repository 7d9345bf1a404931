// One step of a drag on the cue timeline: 5,000 events (2,500 streamers, 2,000 punches, 500
// flutters) on a ten-minute cue, 500 of them selected and moved together. "move" is the pointer
// event alone (snapping, the group move, the state's change handling); "paint" adds the repaint of
// the 1,600-point view that the move asks for.
#include "CueModel/MIDIParser.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineScrollView.h"
#include "Timeline/TimelineView.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr double cueSeconds = 600;

std::shared_ptr<const MIDIParser> tenMinuteCue()
{
    velmora::test::MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, cueSeconds * 2);
    return std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes()));
}

void fill(AppState& state)
{
    auto at = [](int i, int count) { return cueSeconds * (i + 0.5) / count; };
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
    AppState state{false};
    state.setMidiParser(tenMinuteCue());
    state.setTimelineDisplayMode(AppState::TimelineDisplayMode::barsAndBeats);
    TimelineView view(state);
    view.resize(1600, 420);
    view.show();
    QApplication::processEvents();
    fill(state);
    QApplication::processEvents();
    TimelineScrollView& scroll = *view.scrollView();
    TimelineCanvas& canvas = *view.canvas();
    // Press on the first selected streamer's bar, then move back and forth across bars.
    const TimelineLayout layout = scroll.layout();
    const double y = layout.trackTop() + streamerBarLayout(layout.trackHeight).centerY;
    const StreamerConfig& first = state.activeStreamers().front();
    const QPointF start(scroll.contentX(first.punchTime - 0.1) - scroll.offset(), y);
    scroll.gestures().press(QPointF(start.x() + scroll.offset(), y), Qt::NoModifier);
    int step = 0;
    for (auto _ : run) {
        const double dx = 8 + 40 * (step++ % 16);
        scroll.gestures().drag(QPointF(start.x() + scroll.offset() + dx, y));
        if (paint)
            canvas.repaint();
    }
    scroll.gestures().cancelDrag();
    run.counters["events"] = 5000;
}

} // namespace

BENCHMARK(dragStep)->ArgNames({"paint"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
