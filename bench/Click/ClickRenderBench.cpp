// Renders 10 minutes of 48 kHz clicks through the click player on the in-memory device.
#include "Support/BenchSmoke.h"
#include "Support/ClickEngineRig.h"

#include <benchmark/benchmark.h>

namespace {

void renderTenMinutes(benchmark::State& state)
{
    const double clicksPerSecond = static_cast<double>(state.range(0));
    const int bufferFrames = static_cast<int>(state.range(1));
    const double seconds = 600;
    std::vector<ClickBeat> beats;
    for (int i = 0; i < static_cast<int>(seconds * clicksPerSecond); ++i)
        beats.push_back({i / clicksPerSecond, i % 4 == 0, std::nullopt});
    double checksum = 0;
    for (auto _ : state) {
        velmora::test::ClickEngineRig rig({.sampleRate = 48000, .channels = 2, .bufferFrames = bufferFrames, .record = false});
        rig.engine->start(0, beats, rig.now + 0.05, seconds);
        // Time passes a buffer at a time; the refill timer fires every 0.1 s as in the app.
        rig.advance(seconds + 0.2, bufferFrames / 48000.0);
        checksum += rig.device->checksum();
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["clicks"] = static_cast<double>(beats.size());
    state.counters["level"] = checksum / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(renderTenMinutes)->Args({2, 512})->Args({8, 512})->Args({8, 128})->Unit(benchmark::kMillisecond)->Iterations(velmora::bench::smokeCount(3));
