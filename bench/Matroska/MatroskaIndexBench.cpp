// Indexing a two-hour Matroska film (24 fps H.264, AC-3) against
// `ffprobe -show_entries packet=pos,size -of csv` on the same file, with the index's peak memory.
// Run: matroska_index_bench [film.mkv] [benchmark flags]; without a film a synthetic two-hour film is made once
// in the build's bench cache.
#include "Matroska/MatroskaParser.h"
#include "Support/MatroskaMedia.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path chosenFilm;
std::uint64_t indexDigest = 0; // of the last index, to compare builds: equal digests, equal indexes

// FNV-1a over every field of every sample and the duration, bit for bit.
std::uint64_t digest(const MatroskaIndex& index)
{
    std::uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&](std::uint64_t value) {
        for (int i = 0; i < 8; ++i, value >>= 8)
            hash = (hash ^ (value & 0xFF)) * 1099511628211ULL;
    };
    for (const MatroskaTrack& track : index.tracks) {
        mix(track.number);
        mix(track.channelMask);
        mix(std::bit_cast<std::uint64_t>(track.defaultDuration));
        for (const MatroskaSample& sample : track.samples) {
            mix(sample.offset);
            mix(sample.size);
            mix(std::bit_cast<std::uint64_t>(sample.time));
            mix(std::bit_cast<std::uint64_t>(sample.duration));
            mix(sample.sync);
        }
    }
    mix(std::bit_cast<std::uint64_t>(index.duration));
    return hash;
}

const std::filesystem::path& film()
{
    static const std::filesystem::path path = [] {
        if (!chosenFilm.empty())
            return chosenFilm;
        const std::filesystem::path folder = VELMORA_BENCH_CACHE;
        std::filesystem::create_directories(folder);
        const auto file = folder / "two-hours-h264-ac3.mkv";
        if (!std::filesystem::exists(file)) {
            const auto partial = folder / "two-hours-h264-ac3.mkv.partial";
            velmora::test::muxRepeatedFilm(partial, 2 * 3600);
            std::filesystem::rename(partial, file);
        }
        return file;
    }();
    return path;
}

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

// The index's time, and its peak resident memory beyond what the process held before it.
double indexSeconds(std::size_t& samples, double& peakMegabytes)
{
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from the current size
    const long baseline = statusKilobytes("VmRSS");
    const int fd = ::open(film().c_str(), O_RDONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    {
        MatroskaParser parser(fd, [] { return false; });
        const MatroskaIndex index = parser.parse();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        indexDigest = digest(index);
        samples = 0;
        for (const MatroskaTrack& track : index.tracks)
            samples += track.samples.size();
    }
    ::close(fd);
    peakMegabytes = static_cast<double>(statusKilobytes("VmHWM") - baseline) / 1024;
    return seconds;
}

// Runs ffprobe directly (no shell) with its packet listing sent to /dev/null.
double ffprobeSeconds()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string input = film().string();
    std::vector<std::string> arguments{"ffprobe", "-v", "error", "-show_entries", "packet=pos,size", "-of", "csv",
                                       input};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ) != 0)
        return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::chrono::duration<double>(end - start).count() : 0;
}

void BM_IndexTwoHourFilm(benchmark::State& state)
{
    film();
    double ours = 0;
    double theirs = 0;
    double peak = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        double runPeak = 0;
        const double seconds = indexSeconds(samples, runPeak);
        state.SetIterationTime(seconds);
        ours += seconds;
        peak = std::max(peak, runPeak);
        state.PauseTiming();
        theirs += ffprobeSeconds();
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(samples);
    state.counters["index_s"] = ours / runs;
    state.counters["ffprobe_s"] = theirs / runs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_IndexTwoHourFilm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // A first argument that is not a flag names the film.
    if (argc > 1 && argv[1][0] != '-') {
        chosenFilm = argv[1];
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("index digest: %016llx\n", static_cast<unsigned long long>(indexDigest));
    return 0;
}
