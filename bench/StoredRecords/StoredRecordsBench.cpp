// Reading the app's largest stored records against the JSON library's own parse of the same bytes
// (no callback): a project of 250,000 streamers, a recent-file list of 200,000 entries and a
// recovery index of 100,000 versions. Each read should stay under twice the plain parse.
#include "CueModel/StoredFormat.h"
#include "Project/ProjectLimits.h"
#include "Project/VelmoraDocument.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Settings/PreferenceValues.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string& largeProject()
{
    static const std::string bytes = [] {
        VelmoraProject project;
        project.schemaVersion = VelmoraProject::currentSchemaVersion;
        project.midiFilePath = "/home/composer/Cues/1M1 Opening.mid";
        project.smpteTimecode = "01:00:00:00";
        project.cueName = "1M1 Opening";
        const PaletteColor red(Uuid::random(), "Red", "#FF3B30");
        project.activeStreamers.reserve(250'000);
        for (int i = 0; i < 250'000; ++i) {
            StreamerConfig streamer;
            streamer.id = Uuid::random();
            streamer.punchTime = i * 0.25;
            streamer.duration = 2;
            streamer.widthProportion = 0.02;
            streamer.color = red;
            streamer.label = "Hit " + std::to_string(i);
            project.activeStreamers.push_back(std::move(streamer));
        }
        return VelmoraDocument::encodeProject(project);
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
    for (auto _ : state)
        benchmark::DoNotOptimize(VelmoraProject::fromJSON(StoredFormat::parse(largeProject())).activeStreamers.size());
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
