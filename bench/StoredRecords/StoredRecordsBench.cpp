// Reading the app's largest stored records against the JSON library's own parse of the same bytes
// (no callback): a project as large as a project file may be (about 200,000 streamers), a recent-file list of 200,000 entries and a
// recovery index of 100,000 versions. Each read should stay under twice the plain parse.
#include "CueModel/StoredFormat.h"
#include "Project/ProjectLimits.h"
#include "Project/VelmoraDocument.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Settings/PreferenceValues.h"
#include "Support/BenchSmoke.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A cue of `count` labelled streamers.
VelmoraProject projectOf(int count)
{
    VelmoraProject project;
    project.schemaVersion = VelmoraProject::currentSchemaVersion;
    project.midiFilePath = "/home/composer/Cues/1M1 Opening.mid";
    project.smpteTimecode = "01:00:00:00";
    project.cueName = "1M1 Opening";
    const PaletteColor red(Uuid::random(), "Red", "#FF3B30");
    project.activeStreamers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        StreamerConfig streamer;
        streamer.id = Uuid::random();
        streamer.punchTime = i * 0.25;
        streamer.duration = 2;
        streamer.widthProportion = 0.02;
        streamer.color = red;
        streamer.label = "Hit " + std::to_string(i);
        project.activeStreamers.push_back(std::move(streamer));
    }
    return project;
}

// The largest project the app opens: as many streamers, in steps of 10,000, as keep it under the
// size cap of a project file (10,000 in the check that every bench runs).
const std::string& largeProject()
{
    static const std::string bytes = [] {
        constexpr int step = 10'000;
        if (velmora::bench::smokeRun())
            return VelmoraDocument::encodeProject(projectOf(step));
        const double perStreamer = double(VelmoraDocument::encodeProject(projectOf(step)).size()) / step;
        int count = static_cast<int>(double(VelmoraDocument::maximumProjectBytes) * 0.98 / perStreamer) / step * step;
        // The writer refuses a project over the cap: one step fewer until it fits.
        std::string encoded;
        for (; encoded.empty() && count >= step; count -= step) {
            try {
                encoded = VelmoraDocument::encodeProject(projectOf(count));
            } catch (const std::exception&) {
                encoded.clear();
            }
        }
        return encoded;
    }();
    return bytes;
}

const std::string& largeRecentList()
{
    static const std::string bytes = [] {
        std::vector<AppStateTypes::RecentFileEntry> entries;
        entries.reserve(200'000);
        for (int i = 0; i < 200'000; ++i)
            entries.push_back({"Cue " + std::to_string(i) + ".mid",
                               std::string(120, char('a' + i % 26)) + "/home/composer/Cues/Cue.mid", 788918400.0 + i});
        return StoredFormat::dump(StoredFormat::encode(entries));
    }();
    return bytes;
}

const std::string& largeRecoveryIndex()
{
    static const std::string bytes = [] {
        ProjectRecoveryIndex index;
        index.documentID = Uuid::random();
        index.pending = true;
        const Uuid session = Uuid::random();
        for (int i = 0; i < 100'000; ++i) {
            ProjectRecoveryVersion version;
            version.id = Uuid::random();
            version.sessionID = session;
            version.documentID = index.documentID;
            version.date = 788918400.0 + i;
            version.title = "1M1 Opening";
            version.sourcePath = "/home/composer/Cues/1M1 Opening.velmoraproj";
            version.reason = ProjectRecoveryReason::automatic;
            version.digest = std::string(64, 'a');
            index.entries.push_back(std::move(version));
        }
        return ProjectRecoveryStore::encode(index);
    }();
    return bytes;
}

void plainParse(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(bytes).size());
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void parseProject(benchmark::State& state) { plainParse(state, largeProject()); }
void readProject(benchmark::State& state)
{
    std::size_t streamers = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(streamers = VelmoraProject::fromJSON(StoredFormat::parse(largeProject())).activeStreamers.size());
    state.counters["streamers"] = double(streamers);
    state.counters["MB"] = double(largeProject().size()) / 1e6;
}

void parseRecentList(benchmark::State& state) { plainParse(state, largeRecentList()); }
void readRecentList(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PreferenceValues::recentFiles(largeRecentList(), ProjectLimits::maximumRecentFiles));
}

void parseRecoveryIndex(benchmark::State& state) { plainParse(state, largeRecoveryIndex()); }
void readRecoveryIndex(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectRecoveryFiles::decodeIndex(largeRecoveryIndex()).entries.size());
}

BENCHMARK(parseProject)->Unit(benchmark::kMillisecond);
BENCHMARK(readProject)->Unit(benchmark::kMillisecond);
BENCHMARK(parseRecentList)->Unit(benchmark::kMillisecond);
BENCHMARK(readRecentList)->Unit(benchmark::kMillisecond);
BENCHMARK(parseRecoveryIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(readRecoveryIndex)->Unit(benchmark::kMillisecond);

} // namespace
