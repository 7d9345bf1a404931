// Opening a two-hour Matroska film (24 fps H.264, AC-3) until its first picture is decoded, against
// `ffprobe -show_packets` on the same file; and opening it again while its header is cached.
#include "Matroska/FilmMediaAsset.h"
#include "Platform/FilmDecoder.h"
#include "Platform/FilmInfo.h"
#include "Support/MatroskaMedia.h"
#include "Support/ToolRun.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const std::filesystem::path& film()
{
    static const auto path =
        velmora::test::cachedRepeatedFilm(VELMORA_BENCH_CACHE, "two-hours-h264-ac3.mkv", 2 * 3600);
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
    const auto shown = std::chrono::steady_clock::now(); // closing the film afterwards is not part of opening it
    if (picture.kind != FilmDecoder::Kind::video || info.duration < 7000)
        throw std::runtime_error("the film did not open");
    return std::chrono::duration<double>(shown - start).count();
}

double ffprobeSeconds()
{
    return velmora::test::timedRun({"ffprobe", "-v", "error", "-show_packets", film().string()}).value_or(0);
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
