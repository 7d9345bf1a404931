// Indexing a two-hour Matroska film (24 fps H.264, AC-3) against `ffprobe -show_packets` on the same file.
#include "Matroska/MatroskaParser.h"
#include "Support/MatroskaMedia.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::filesystem::path& film()
{
    static const std::filesystem::path path = [] {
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

double indexSeconds(std::size_t& samples)
{
    const int fd = ::open(film().c_str(), O_RDONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    MatroskaParser parser(fd, [] { return false; });
    const MatroskaIndex index = parser.parse();
    const auto end = std::chrono::steady_clock::now();
    ::close(fd);
    samples = index.tracks[0].samples.size() + index.tracks[1].samples.size();
    return std::chrono::duration<double>(end - start).count();
}

// Runs ffprobe directly (no shell) with its packet listing sent to /dev/null.
double ffprobeSeconds()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string input = film().string();
    char* argv[] = {const_cast<char*>("ffprobe"), const_cast<char*>("-v"), const_cast<char*>("error"),
                    const_cast<char*>("-show_packets"), input.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv, environ) != 0)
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
    std::size_t samples = 0;
    for (auto _ : state) {
        const double seconds = indexSeconds(samples);
        state.SetIterationTime(seconds);
        ours += seconds;
        state.PauseTiming();
        theirs += ffprobeSeconds();
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(samples);
    state.counters["index_s"] = ours / runs;
    state.counters["ffprobe_s"] = theirs / runs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_IndexTwoHourFilm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
