#include "State/AppState.h"
#include "Support/MidiBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int readsPerRun = 100'000;

// A four-minute cue with a tempo change every bar, a count-in, and a working set of events.
void makeCue(AppState& app)
{
    velmora::test::MidiBuilder midi;
    midi.timeSignature(4, 4);
    for (int bar = 0; bar < 120; ++bar)
        midi.tempo(100 + bar % 40, bar * 4.0);
    midi.track(1).note(60, 0, 480);
    app.setMidiParser(std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes())));
    app.setCountInBeats(4);
    std::vector<StreamerConfig> streamers(40);
    std::vector<PunchConfig> punches(40);
    std::vector<FlutterConfig> flutters(10);
    for (int i = 0; i < 40; ++i) {
        streamers[i].punchTime = 5.0 * i;
        streamers[i].duration = 2;
        punches[i].punchTime = 5.0 * i;
    }
    for (int i = 0; i < 10; ++i) {
        flutters[i].flutterTime = 20.0 * i;
        flutters[i].numFlashes = 4;
        flutters[i].interval = 0.25;
    }
    app.setActiveStreamers(streamers);
    app.setActivePunches(punches);
    app.setActiveFlutters(flutters);
}

// One run is 100,000 reads of the timeline mapping and 100,000 of the click map.
void BM_CachedTimingReads(benchmark::State& state)
{
    AppState app(false);
    makeCue(app);
    benchmark::DoNotOptimize(app.clickMap().size());
    benchmark::DoNotOptimize(app.timelineMapping().endTime);
    const auto builds = app.timingCacheBuilds;
    for (auto _ : state) {
        for (int i = 0; i < readsPerRun; ++i) {
            benchmark::DoNotOptimize(&app.timelineMapping());
            benchmark::DoNotOptimize(&app.clickMap());
        }
    }
    if (app.timingCacheBuilds.clickMap != builds.clickMap || app.timingCacheBuilds.timelineMapping != builds.timelineMapping)
        state.SkipWithError("a cached value was rebuilt on an unchanged cue");
    state.counters["clicks"] = static_cast<double>(app.clickMap().size());
}
BENCHMARK(BM_CachedTimingReads)->Unit(benchmark::kMillisecond);

// For scale: one build of the click map of the same cue.
void BM_ClickMapBuild(benchmark::State& state)
{
    AppState app(false);
    makeCue(app);
    for (auto _ : state) {
        ++app.clickRevision;
        benchmark::DoNotOptimize(app.clickMap().size());
    }
}
BENCHMARK(BM_ClickMapBuild)->Unit(benchmark::kMicrosecond);

} // namespace
