// What a recovery capture of a large cue costs the main thread: the request copies the document
// (a 5,000-note MIDI file and 5,000 visual events) and hands it to the recovery queue, which hashes
// and writes it. Each iteration times the request alone, then waits, untimed, for the queue.
#include "Recovery/ProjectRecoveryStore.h"
#include "Recovery/RecoveryCaptureInput.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int eventCount = 5000;

// A cue of 5,000 notes with 5,000 streamers, punches and flutters over it, its store in `dir`.
bool prepareCue(AppState& state, const velmora::test::TempDir& dir)
{
    velmora::test::MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    for (int note = 0; note < eventCount; ++note)
        midi.track(1).note(48 + note % 24, note * 0.5, 0.25);
    midi.write(dir.file("Large.mid"));
    if (!state.loadMIDI(dir.file("Large.mid"), false))
        return false;
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;
    for (int i = 0; i < eventCount; ++i) {
        const double at = 2 + i * 0.25;
        if (i % 3 == 0) {
            StreamerConfig streamer;
            streamer.id = Uuid::random();
            streamer.punchTime = at;
            streamer.duration = 2;
            streamer.widthProportion = 0.02;
            streamer.label = "Hit " + std::to_string(i);
            streamers.push_back(streamer);
        } else if (i % 3 == 1) {
            PunchConfig punch;
            punch.id = Uuid::random();
            punch.punchTime = at;
            punches.push_back(punch);
        } else {
            FlutterConfig flutter;
            flutter.id = Uuid::random();
            flutter.flutterTime = at;
            flutter.numFlashes = 4;
            flutter.interval = 0.1;
            flutters.push_back(flutter);
        }
    }
    state.setActiveStreamers(std::move(streamers));
    state.setActivePunches(std::move(punches));
    state.setActiveFlutters(std::move(flutters));
    return true;
}

void waitForCapture(AppState& state)
{
    velmora::test::runMainLoopUntil([&] { return !state.recoveryCaptureTask && !state.recoveryPendingReason; });
}

// The main thread's share: the request, up to the hand-over to the recovery queue.
void captureRequest(benchmark::State& run)
{
    velmora::test::TempDir dir;
    AppState state(false);
    state.configureProjectRecovery(dir.path() / "Recovery", false);
    if (!prepareCue(state, dir)) {
        run.SkipWithError("the cue did not load");
        return;
    }
    waitForCapture(state);
    std::vector<double> times;
    int edit = 0;
    for (auto _ : run) {
        state.setCueName("Large " + std::to_string(++edit)); // a new version every time
        state.setHasUnsavedChanges(true);
        const auto start = std::chrono::steady_clock::now();
        state.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        run.SetIterationTime(spent.count());
        times.push_back(spent.count() * 1000);
        if (!state.recoveryCaptureTask) {
            run.SkipWithError("no capture started");
            return;
        }
        waitForCapture(state);
    }
    if (state.recoveryError())
        run.SkipWithError(state.recoveryError()->c_str());
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        run.counters["median_ms"] = times[times.size() / 2];
        run.counters["max_ms"] = times.back();
    }
}

// For comparison, the store thread's share: hashing the assets and writing the version.
void captureOnQueue(benchmark::State& run)
{
    velmora::test::TempDir dir;
    AppState state(false);
    if (!prepareCue(state, dir)) {
        run.SkipWithError("the cue did not load");
        return;
    }
    ProjectRecoveryStore store(dir.path() / "Store", 30);
    int edit = 0;
    for (auto _ : run) {
        state.setCueName("Large " + std::to_string(++edit));
        const RecoveryCaptureInput input = state.makeRecoveryInput(ProjectRecoveryReason::automatic);
        const auto start = std::chrono::steady_clock::now();
        store.write(input.capture(), StoredFormat::now());
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        run.SetIterationTime(spent.count());
    }
}

} // namespace

BENCHMARK(captureRequest)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(captureOnQueue)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
