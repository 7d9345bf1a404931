// Reading the app's largest stored records against the JSON library's own parse of the same bytes
// (no callback): a project and a recovery index as large as their readers take (about 200,000 streamers; some
// 20,000 versions) and a recent-file list of 200,000 entries. Each read should stay under twice the plain parse.
#include "CueModel/StoredFormat.h"
#include "Project/ProjectLimits.h"
#include "Project/VelmoraDocument.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Settings/PreferenceValues.h"
#include "Support/BenchSmoke.h"

#include <benchmark/benchmark.h>

#include <functional>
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

// The most items, in steps of `step`, whose record `encode(count)` gives stays within `cap` bytes: the largest
// record its reader takes (one step in the check that every bench runs). A writer may refuse a record over its cap.
std::string largestWithin(std::size_t cap, int step, const std::function<std::string(int)>& encode)
{
    if (velmora::bench::smokeRun())
        return encode(step);
    const double perItem = double(encode(step).size()) / step;
    int count = static_cast<int>(double(cap) * 0.98 / perItem) / step * step;
    for (; count >= step; count -= step) {
        try {
            if (std::string encoded = encode(count); encoded.size() <= cap)
                return encoded;
        } catch (const std::exception&) {
        }
    }
    return encode(step);
}

// The largest project the app opens: as many streamers as keep it under the size cap of a project file.
const std::string& largeProject()
{
    static const std::string bytes = largestWithin(VelmoraDocument::maximumProjectBytes, 10'000, [](int count) {
        return VelmoraDocument::encodeProject(projectOf(count));
    });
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

// The largest recovery index the app reads: as many versions as keep it under the index's size cap.
const std::string& largeRecoveryIndex()
{
    static const std::string bytes = largestWithin(ProjectRecoveryFiles::maximumIndexBytes, 1'000, [](int count) {
        ProjectRecoveryIndex index;
        index.documentID = Uuid::random();
        index.pending = true;
        const Uuid session = Uuid::random();
        for (int i = 0; i < count; ++i) {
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
    });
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
    std::size_t versions = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(versions = ProjectRecoveryFiles::decodeIndex(largeRecoveryIndex()).entries.size());
    state.counters["versions"] = double(versions);
}

BENCHMARK(parseProject)->Unit(benchmark::kMillisecond);
BENCHMARK(readProject)->Unit(benchmark::kMillisecond);
BENCHMARK(parseRecentList)->Unit(benchmark::kMillisecond);
BENCHMARK(readRecentList)->Unit(benchmark::kMillisecond);
BENCHMARK(parseRecoveryIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(readRecoveryIndex)->Unit(benchmark::kMillisecond);

} // namespace
