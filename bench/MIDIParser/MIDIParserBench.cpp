// Analysis time of a large cue: a 5 MB, 16-track MIDI file with 500 tempo changes (target: under 50 ms), and
// the same analysis against one sequential pass that reads every byte of the file (target: under 5 times).
#include "Support/BenchSmoke.h"
#include "CueModel/MIDIParser.h"
#include "Platform/FileSystem.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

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

// The least any reader of the file does: read it from disk and look at every byte once, in order.
std::uint32_t sequentialPass(const std::filesystem::path& path)
{
    const std::string bytes = FileSystem::readRegularFile(path, MIDIParser::maxFileBytes);
    std::uint32_t sum = 0;
    for (const char byte : bytes)
        sum += static_cast<unsigned char>(byte);
    return sum;
}

void sequentialPassOfFile(benchmark::State& state)
{
    velmora::test::TempDir dir;
    std::ofstream(dir.file("cue.mid"), std::ios::binary) << largeCue();
    for (auto _ : state)
        benchmark::DoNotOptimize(sequentialPass(dir.file("cue.mid")));
}
BENCHMARK(sequentialPassOfFile)->Unit(benchmark::kMillisecond);

// Both in one run on the same file, each timed in a block of its own so neither disturbs the other's caches;
// the ratio of the medians is the figure.
void analysisOverPass(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    velmora::test::TempDir dir;
    std::ofstream(dir.file("cue.mid"), std::ios::binary) << largeCue();
    std::vector<double> analyses, passes;
    const auto time = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i)
            passes.push_back(time([&] { benchmark::DoNotOptimize(sequentialPass(dir.file("cue.mid"))); }));
        for (int i = 0; i < 10; ++i)
            analyses.push_back(time([&] {
                MIDIParser parser(dir.file("cue.mid"));
                benchmark::DoNotOptimize(parser.beatTimestamps().size());
            }));
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["analysis_ms"] = median(analyses);
    state.counters["pass_ms"] = median(passes);
    state.counters["ratio"] = median(analyses) / median(passes);
}
BENCHMARK(analysisOverPass)->Unit(benchmark::kMillisecond)->Iterations(velmora::bench::smokeCount(4));

} // namespace
