/*
 * Times how long a click map takes to build from one long synthetic MIDI cue. The first benchmark
 * builds the bare grid with an automatic pulse and no events; the second builds it with a list of
 * events and passes the result through ClickAutomation::applying. Cue, count-in plan and events
 * are made before the timed loops, which hold only the work on the map.
 */
#include "Click/ClickMap.h"
#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "Support/MidiBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>

using velmora::test::MidiBuilder;

namespace {

// A three-hour cue in 4/4 with 2,000 tempo changes between 90 and 150 bpm, and a 7/8 passage.
const MIDIParser& longCue()
{
    // Initialised on the first call and shared by both benchmarks, so the MIDI is built and parsed
    // once.
    static const MIDIParser parser = [] {
        constexpr int changes = 2000;
        constexpr double cueSeconds = 3 * 3600;
        MidiBuilder midi;
        midi.timeSignature(4, 4);
        double seconds = 0;
        double beat = 0;
        // Spread the changes evenly over the three hours, whole bars apart.
        const double barsPerChange = std::ceil(cueSeconds / changes / 2.0 / 4.0);
        for (int i = 0; i < changes; ++i) {
            // 37 and 61 share no factor, so 61 different tempos pass before one repeats: 90, 127,
            // 103 and so on.
            const double bpm = 90 + (i * 37) % 61;
            midi.tempo(bpm, beat);
            beat += barsPerChange * 4;
            seconds += barsPerChange * 4 * 60 / bpm;
        }
        // 14 quarter-note beats hold four bars of 7/8, at 3.5 beats a bar.
        midi.timeSignature(7, 8, beat).timeSignature(4, 4, beat + 14);
        const double lastBpm = 90 + ((changes - 1) * 37) % 61;
        // Fills the time still left with whole 4/4 bars at the last tempo, none if the changes
        // already passed three hours; the 14 adds the 7/8 passage.
        beat += std::ceil(std::max(cueSeconds - seconds, 0.0) * lastBpm / 60 / 4) * 4 + 14;
        midi.track(1).note(60, 0, beat);
        return MIDIParser::fromData(midi.bytes());
    }();
    return parser;
}

void BM_ClickMapBuild(benchmark::State& state)
{
    const MIDIParser& parser = longCue();
    const CountInPlan plan(4, parser, ClickPulse::automatic, {}, 1);
    std::size_t clicks = 0;
    for (auto _ : state) {
        auto map = ClickMap::build(parser, plan, parser.trueDurationInSeconds(), ClickPulse::automatic, {});
        clicks = map.size();
        benchmark::DoNotOptimize(map.data());
    }
    state.counters["clicks"] = static_cast<double>(clicks);
    state.counters["tempoChanges"] = static_cast<double>(parser.tempoEvents().size());
    state.counters["cueSeconds"] = parser.trueDurationInSeconds();
}
BENCHMARK(BM_ClickMapBuild)->Unit(benchmark::kMillisecond);

// The application's schedule: the grid with pulse changes, then the click-in/click-out gates.
void BM_ClickMapWithEvents(benchmark::State& state)
{
    const MIDIParser& parser = longCue();
    std::vector<ClickEvent> events;
    // Bars 100 to 1900 give 19 rounds of three events: at 100 the click goes out, at 110 it
    // returns, at 120 the pulse becomes eighths, and at 220 quarters again.
    for (std::int64_t bar = 100; bar < 2000; bar += 100) {
        const ClickEvent out(bar, 1, ClickEvent::Kind::clickOut);
        const ClickEvent in(bar + 10, 1, ClickEvent::Kind::clickIn);
        const ClickEvent change(bar + 20, 1, ClickEvent::Kind::pulse, bar % 200 ? ClickPulse::eighth : ClickPulse::quarter);
        events.insert(events.end(), {out, in, change});
    }
    const CountInPlan plan(4, parser, ClickPulse::quarter, events, 1);
    for (auto _ : state) {
        auto map = ClickAutomation::applying(
            ClickMap::build(parser, plan, parser.trueDurationInSeconds(), ClickPulse::quarter, events), events, parser,
            parser.trueDurationInSeconds());
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_ClickMapWithEvents)->Unit(benchmark::kMillisecond);

} // namespace
