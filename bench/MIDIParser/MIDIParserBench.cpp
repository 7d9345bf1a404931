// Analysis time of a large cue: a 5 MB, 16-track MIDI file with 500 tempo changes (target: under 50 ms).
#include "CueModel/MIDIParser.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using velmora::test::MidiBuilder;

// Made once: 16 tracks of sixteenth notes on their own channels under a conductor track of 500 tempo changes.
const std::string& largeCue()
{
    static const std::string bytes = [] {
        MidiBuilder midi(1, 480);
        midi.runningStatus();
        constexpr int notesPerTrack = 40'000;
        constexpr double lengthInBeats = notesPerTrack * 0.25;
        for (int i = 0; i < 500; ++i)
            midi.tempo(100 + (i * 37) % 60, i * lengthInBeats / 500);
        for (int bar = 0; bar * 4 < lengthInBeats; bar += 16)
            midi.timeSignature(bar % 32 == 0 ? 4 : 3, 4, bar * 4.0);
        for (int t = 1; t <= 16; ++t) {
            midi.track(t).meta(0x03, "Track " + std::to_string(t)).marker("Section", double(t));
            for (int n = 0; n < notesPerTrack; ++n)
                midi.note(36 + (n * 7 + t) % 60, n * 0.25, 0.2, t - 1, 64 + n % 63);
        }
        return midi.bytes();
    }();
    return bytes;
}

void analyseFromFile(benchmark::State& state)
{
    velmora::test::TempDir dir;
    std::ofstream(dir.file("cue.mid"), std::ios::binary) << largeCue();
    for (auto _ : state) {
        MIDIParser parser(dir.file("cue.mid"));
        benchmark::DoNotOptimize(parser.beatTimestamps().size());
    }
    state.counters["MB"] = double(largeCue().size()) / 1e6;
    state.counters["beats"] = double(MIDIParser(dir.file("cue.mid")).beatTimestamps().size());
}
BENCHMARK(analyseFromFile)->Unit(benchmark::kMillisecond);

void analyseFromMemory(benchmark::State& state)
{
    for (auto _ : state) {
        MIDIParser parser = MIDIParser::fromData(largeCue());
        benchmark::DoNotOptimize(parser.beatTimestamps().size());
    }
}
BENCHMARK(analyseFromMemory)->Unit(benchmark::kMillisecond);

} // namespace
