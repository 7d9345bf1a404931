// Opening a two-hour Matroska film (24 fps H.264, AC-3) until its first picture is decoded, against
// `ffprobe -show_packets` on the same file; and opening it again while its header is cached.
#include "Matroska/FilmMediaAsset.h"
#include "Platform/FilmDecoder.h"
#include "Platform/FilmInfo.h"
#include "Support/MatroskaMedia.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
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

// What the reference-film owner does: open the asset, read the film's facts, decode the first picture.
double openToFirstPicture()
{
    const auto start = std::chrono::steady_clock::now();
    const auto asset = FilmMediaAsset::open(film());
    const FilmInfo info = FilmInfo::load(*asset);
    FilmDecoder decoder(*asset, 0);
    const FilmDecoder::Output picture = decoder.decodePictureAt(0);
    const auto end = std::chrono::steady_clock::now();
    if (picture.kind != FilmDecoder::Kind::video || info.duration < 7000)
        throw std::runtime_error("the film did not open");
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

// A new modification time gives the file a new identity, so its cached header is not used.
void forgetHeader()
{
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, film().c_str(), now, 0);
}

void BM_OpenTwoHourFilmToFirstPicture(benchmark::State& state)
{
    velmora::test::quietFFmpeg();
    film();
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forgetHeader();
        state.ResumeTiming();
        const double seconds = openToFirstPicture();
        state.SetIterationTime(seconds);
        ours += seconds;
        state.PauseTiming();
        theirs += ffprobeSeconds();
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["open_s"] = ours / runs;
    state.counters["ffprobe_s"] = theirs / runs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_OpenTwoHourFilmToFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReopenTwoHourFilmWithCachedHeader(benchmark::State& state)
{
    velmora::test::quietFFmpeg();
    forgetHeader();
    openToFirstPicture(); // caches the header
    for (auto _ : state)
        state.SetIterationTime(openToFirstPicture());
}
BENCHMARK(BM_ReopenTwoHourFilmWithCachedHeader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
