// The film layer's speed where users feel it, on one film:
// - decode and convert to 32-bit images against `ffmpeg -pix_fmt bgra -f null -`, both as whole processes in
//   alternating rounds, with the min / median / max of the ratio;
// - exact seeks to random frames through the player;
// - stepping one frame forward and back through the player, against the time to decode one frame.
// Run: build/bench/Film/film_bench [film]; without a film a 1080p H.264 fixture is made (and cached) first.
// Limit the decoder threads with taskset, e.g. `taskset -c 0-3 build/bench/Film/film_bench film.mov`.
#include "Support/BenchSmoke.h"
#include "Platform/FilmDecoder.h"
#include "Platform/FilmPlayer.h"
#include "Platform/FilmReader.h"
#include "Support/FilmFixture.h"
#include "Support/ProcessRounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace velmora::test;

namespace {

using Clock = std::chrono::steady_clock;

// The cores this process may run on (what taskset leaves it, and what FFmpeg sizes its decoder threads by).
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The whole-process side of the comparison: open the film and read every picture as a 32-bit image.
int readWholeFilm(const char* path)
{
    FilmReader reader(FilmMediaAsset::open(path));
    int frames = 0;
    while (auto frame = reader.nextFrame())
        ++frames;
    std::printf("%d\n", frames);
    return frames > 0 ? 0 : 1;
}

// Seeks the player and waits for the picture; the milliseconds it took, or a negative value when superseded.
double timedSeek(FilmPlayer& player, double time)
{
    std::promise<bool> done;
    const auto start = Clock::now();
    player.seek(time, [&](bool finished) { done.set_value(finished); });
    const bool finished = done.get_future().get();
    return finished ? seconds(start) * 1000 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--read-whole-film") == 0)
        return readWholeFilm(argv[2]);

    std::filesystem::path film;
    if (argc > 1) {
        film = argv[1];
    } else {
        const FilmFixtureSpec spec = texturedFilm1080p("bench-1080p", velmora::bench::smokeOr(20, 2));
        std::printf("Preparing the 1080p H.264 film (cached after the first run)...\n");
        film = filmFixture(spec);
    }
    const auto asset = FilmMediaAsset::open(film);
    const FilmInfo info = FilmDecoder(*asset, -1).info();
    const double frameTime = 1.0 / info.frameRate;
    std::printf("film: %s (%dx%d, %.3f fps, %.1f s), %d cores usable\n", film.c_str(), info.width, info.height,
                info.frameRate, info.duration, usableCores());

    // Equal work in equal conditions: both sides are whole processes that open the film, decode every picture
    // and convert it to 32-bit BGRA, in rounds that alternate which goes first; the median ratio counts.
    const int wholeFrames = static_cast<int>(std::lround(info.duration * info.frameRate));
    compareProcesses("decode + BGRA convert", velmora::bench::smokeCount(5), {runningProgram(), "--read-whole-film", film.string()},
                     {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", film.string(), "-an",
                      "-pix_fmt", "bgra", "-f", "null", "-"},
                     wholeFrames);
    // Decoding alone, in process: the time to decode one frame.
    int frames = 0;
    const auto decodeStart = Clock::now();
    {
        FilmDecoder decoder(*asset, -1);
        for (FilmDecoder::Output output; (output = decoder.next()).kind != FilmDecoder::Kind::end;)
            frames += output.kind == FilmDecoder::Kind::video ? 1 : 0;
    }
    const double decodeTime = seconds(decodeStart);
    const double frameDecode = decodeTime / frames * 1000;
    std::printf("%d frames\n", frames);
    std::printf("decode only (in process):                %.3f s, %.2f ms a frame\n", decodeTime, frameDecode);

    FilmPlayer::Options options;
    options.audible = false;
    FilmPlayer player(asset, options);
    std::mt19937 random(7);
    const int lastFrame = static_cast<int>(info.duration * info.frameRate) - 1;
    const auto randomFrame = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    timedSeek(player, 0); // waits for the film to open

    // Exact seeks to random frames, from the call to the completion with the picture ready.
    std::vector<double> seekTimes;
    for (int i = 0; i < velmora::bench::smokeCount(40); ++i)
        if (const double ms = timedSeek(player, (randomFrame(0, lastFrame) + 0.5) * frameTime); ms >= 0)
            seekTimes.push_back(ms);
    std::printf("exact seek to a random frame:            median %.1f ms, max %.1f ms over %zu seeks\n",
                median(seekTimes), *std::max_element(seekTimes.begin(), seekTimes.end()), seekTimes.size());

    // Steps of one frame from random places: each waits for its picture, then the next follows at once (back to
    // back) or after 40 ms, as between two repeats of a held key. The first step after the seek is reported apart:
    // back to back it comes at once, otherwise 300 ms after the seek (the user looks at the picture first).
    for (const double pause : {0.0, 0.040}) {
        std::vector<double> first, forward, back;
        const int seeksBefore = player.decoderSeekCount();
        for (int run = 0; run < velmora::bench::smokeCount(8); ++run) {
            int frame = randomFrame(8, lastFrame - 8);
            timedSeek(player, (frame + 0.5) * frameTime);
            if (pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int step = 0; step < 6; ++step) {
                if (step > 0)
                    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
                (step == 0 ? first : forward).push_back(timedSeek(player, (++frame + 0.5) * frameTime));
            }
            for (int step = 0; step < 6; ++step) {
                std::this_thread::sleep_for(std::chrono::duration<double>(pause));
                back.push_back(timedSeek(player, (--frame + 0.5) * frameTime));
            }
        }
        std::printf("steps %s: forward median %.2f ms (%.2fx a frame's decoding), first forward median %.2f ms, "
                    "back median %.2f ms; decoder seeks %d for 8 seeks and 96 steps\n",
                    pause > 0 ? "every 40 ms " : "back to back", median(forward), median(forward) / frameDecode,
                    median(first), median(back), player.decoderSeekCount() - seeksBefore);
    }
    return 0;
}
