// Decode-and-convert throughput of the film layer against `ffmpeg -i film -f null -` on the same
// 1080p H.264 film, and the time of exact seeks to random frames. Run: build/bench/Film/film_bench
#include "Platform/FilmDecoder.h"
#include "Platform/FilmPlayer.h"
#include "Platform/FilmReader.h"
#include "Support/FilmFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace velmora::test;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs ffmpeg with a fixed argument list (no shell); the seconds it took, or a negative value.
double timeFFmpeg(const std::string& film)
{
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", film, "-an",
                                       "-f", "null", "-"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double elapsed = seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

double timeReader(const std::shared_ptr<FilmMediaAsset>& asset, int& frames)
{
    const auto start = Clock::now();
    FilmReader reader(asset);
    frames = 0;
    while (auto frame = reader.nextFrame())
        ++frames;
    return seconds(start);
}

double timeDecoder(const std::shared_ptr<FilmMediaAsset>& asset)
{
    const auto start = Clock::now();
    FilmDecoder decoder(*asset, -1);
    while (decoder.next().kind != FilmDecoder::Kind::end) {
    }
    return seconds(start);
}

} // namespace

int main()
{
    FilmFixtureSpec spec;
    spec.name = "bench-1080p";
    spec.rate = AVRational{24, 1};
    spec.frames = 24 * 20;
    spec.width = 1920;
    spec.height = 1080;
    spec.keyInterval = 48; // a key frame every 2 s
    spec.preset = "veryfast";
    spec.crf = 23;
    spec.texture = true;
    spec.audioTracks = 0;
    std::printf("Preparing the 1080p H.264 film (cached after the first run)...\n");
    const auto film = filmFixture(spec);
    const auto asset = FilmMediaAsset::open(film);

    // Interleaved pairs, so both sides see the same machine; the median pair ratio is the figure.
    std::vector<double> ffmpegRuns, readerRuns, ratios;
    int frames = 0;
    for (int run = 0; run < 5; ++run) {
        ffmpegRuns.push_back(timeFFmpeg(film.string()));
        readerRuns.push_back(timeReader(asset, frames));
        ratios.push_back(readerRuns.back() / ffmpegRuns.back());
    }
    const double ffmpegTime = median(ffmpegRuns);
    const double readerTime = median(readerRuns);
    const double decodeTime = timeDecoder(asset);
    std::printf("film: %s (%d frames, 1920x1080, key frame every 2 s)\n", film.c_str(), frames);
    if (ffmpegTime > 0)
        std::printf("ffmpeg -f null:          %.3f s (%.0f fps)\n", ffmpegTime, frames / ffmpegTime);
    else
        std::printf("ffmpeg -f null:          could not run ffmpeg\n");
    std::printf("decode only:             %.3f s (%.0f fps)\n", decodeTime, frames / decodeTime);
    std::printf("decode + ARGB32 convert: %.3f s (%.0f fps)\n", readerTime, frames / readerTime);
    if (ffmpegTime > 0)
        std::printf("ratio (ours / ffmpeg):   %.2fx, median of 5 paired runs (target: at most 1.20x)\n", median(ratios));

    // Exact seeks through the player, from the call to the completion with the picture ready.
    FilmPlayer::Options options;
    options.audible = false;
    FilmPlayer player(asset, options);
    std::mt19937 random(7);
    std::vector<double> seekTimes;
    for (int i = 0; i < 41; ++i) {
        const int target = std::uniform_int_distribution<int>(0, frames - 1)(random);
        std::promise<bool> done;
        const auto start = Clock::now();
        player.seek(target / 24.0, [&](bool finished) { done.set_value(finished); });
        if (!done.get_future().get())
            continue;
        if (i > 0) // the first one also waits for the film to open
            seekTimes.push_back(seconds(start) * 1000);
    }
    // The same seeks without the player: decoding the picture alone.
    FilmDecoder decoder(*asset, -1);
    std::vector<double> decodeTimes;
    random.seed(7);
    for (int i = 0; i < 40; ++i) {
        const int target = std::uniform_int_distribution<int>(0, frames - 1)(random);
        const auto start = Clock::now();
        decoder.decodePictureAt(target / 24.0);
        decodeTimes.push_back(seconds(start) * 1000);
    }
    std::printf("decoding the picture alone:   median %.1f ms\n", median(decodeTimes));
    std::sort(seekTimes.begin(), seekTimes.end());
    double sum = 0;
    for (double value : seekTimes)
        sum += value;
    std::printf("exact seek to a random frame: median %.1f ms, mean %.1f ms, max %.1f ms over %zu seeks "
                "(target: under 60 ms)\n",
                seekTimes[seekTimes.size() / 2], sum / static_cast<double>(seekTimes.size()), seekTimes.back(),
                seekTimes.size());
    return 0;
}
