// The two movie exports against the ffmpeg command doing the same work, as frame-rate ratios in one run:
// - a 1080p film with a burnt-in box, H.264 at one preset and quality, against `ffmpeg -vf drawbox -c:v libx264`;
// - a 1920 x 1080 transparent ProRes 4444 overlay movie against ffmpeg encoding as many RGBA frames with prores_ks;
// - the same burnt-in film drawn by a real cue's overlay renderer (counter, cue name, streamer, flash, bars and
//   show texts), against the same ffmpeg run, and that renderer's own time per 1080p frame.
// On a shared machine one pass says little: each export runs in rounds that alternate which side goes
// first, and give each round's ratio, their median, and the processor time each side spent a frame (all
// threads; the figure that load changes least).
// Run: build/bench/Export/export_bench [seconds [burnt|overlay|cue [rounds]]]; the 1080p film is made (and
// cached) first. Naming one of the three measures that one alone. The movies written go to a temporary
// folder that is removed afterwards.
#include "Export/FilmExporter.h"
#include "Export/OverlayMovieWriter.h"
#include "Export/VideoExporter.h"
#include "CueModel/MIDIParser.h"
#include "Project/VelmoraProject.h"
#include "Support/MidiBuilder.h"
#include "Support/FilmFixture.h"
#include "Support/ToolRun.h"

#include <QGuiApplication>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include <cstdlib>
#include <optional>
#include <string>

using namespace velmora::test;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor seconds of this process's threads, or of its waited-for children.
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double seconds = 0;
    double processor = 0;
};

Timing timeOurs(const std::function<void()>& work)
{
    const double before = processorSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    work();
    return {since(start), processorSeconds(RUSAGE_SELF) - before};
}

std::optional<Timing> timeTheirs(const std::vector<std::string>& command)
{
    const double before = processorSeconds(RUSAGE_CHILDREN);
    const auto seconds = timedRun(command);
    if (!seconds)
        return std::nullopt;
    return Timing{*seconds, processorSeconds(RUSAGE_CHILDREN) - before};
}

// Runs both sides `rounds` times, alternating which goes first, and prints the frame rates and ratios.
void compare(const char* what, int frames, int rounds, const std::function<void()>& ours,
             const std::vector<std::string>& theirs)
{
    std::vector<double> ratios;
    double oursBest = 0, theirsBest = 0, oursProcessor = 0, theirsProcessor = 0;
    for (int round = 0; round < rounds; ++round) {
        std::optional<Timing> them;
        if (round % 2 == 0)
            them = timeTheirs(theirs);
        const Timing us = timeOurs(ours);
        if (round % 2 == 1)
            them = timeTheirs(theirs);
        if (!them) {
            std::printf("%s: the ffmpeg command failed\n", what);
            return;
        }
        ratios.push_back(them->seconds / us.seconds);
        oursBest = std::max(oursBest, frames / us.seconds);
        theirsBest = std::max(theirsBest, frames / them->seconds);
        oursProcessor += us.processor;
        theirsProcessor += them->processor;
        std::printf("  %s, round %d: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", what, round + 1, frames / us.seconds,
                    frames / them->seconds, ratios.back());
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                            : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    const double framesRun = static_cast<double>(frames) * rounds;
    std::printf("%s, %d frames, %d rounds: best ours %.1f fps, ffmpeg %.1f fps; ratio median %.2f (%.2f to %.2f); "
                "processor time a frame ours %.1f ms, ffmpeg %.1f ms\n",
                what, frames, rounds, oursBest, theirsBest, median, sorted.front(), sorted.back(),
                1000 * oursProcessor / framesRun, 1000 * theirsProcessor / framesRun);
}

void box(double, QImage& buffer)
{
    QPainter(&buffer).fillRect(860, 440, 200, 200, Qt::white);
}

void halfVeil(double, QImage& buffer)
{
    QPainter(&buffer).fillRect(0, 0, buffer.width(), buffer.height(), QColor(255, 255, 255, 128));
}

// A cue with every layer on: count-in, counter with meter, cue name with a box, a streamer, punches,
// a flutter, 2.39 bars, and the three show texts over it.
VideoExporter::Render realCue(int seconds)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, 2.0 * seconds);
    auto parser = std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes()));
    VelmoraProject project;
    project.cueName = "1M1 Opening Titles";
    project.cueNameBackgroundEnabled = true;
    project.countInBeats = 4;
    StreamerConfig streamer;
    streamer.id = Uuid::random();
    streamer.punchTime = seconds * 0.75;
    streamer.duration = seconds * 0.5;
    streamer.widthProportion = 0.05;
    streamer.color = PaletteColor("Green", "#20C040");
    project.activeStreamers = {streamer};
    PunchConfig punch;
    punch.id = Uuid::random();
    punch.punchTime = seconds * 0.25;
    project.activePunches = std::vector<PunchConfig>{punch};
    FlutterConfig flutter;
    flutter.id = Uuid::random();
    flutter.flutterTime = seconds * 0.5;
    flutter.numFlashes = 4;
    flutter.interval = 0.25;
    project.activeFlutters = std::vector<FlutterConfig>{flutter};
    ShowOverlaySnapshot show;
    ShowCueTiming cue;
    cue.id = Uuid::random();
    cue.name = "1M1";
    cue.start = 1;
    cue.duration = seconds;
    ShowCueTiming next = cue;
    next.id = Uuid::random();
    next.name = "1M2";
    next.start = seconds + 10.0;
    show.cues = {cue, next};
    show.scheduledEntrances = {{cue, 1}, {next, next.start}};
    show.origin = 3600;
    show.cueStart = 1;
    return VideoExporter::prepareCue(project, parser, 24, {1920, 1080}, 24, show, true);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const std::string only = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const auto runs = [&only](const char* part) { return only.empty() || only == part; };
    const int frames = 24 * seconds;
    FilmFixtureSpec spec;
    spec.name = "export-bench-1080p";
    spec.rate = AVRational{24, 1};
    spec.frames = frames;
    spec.width = 1920;
    spec.height = 1080;
    spec.keyInterval = 48;
    spec.preset = "veryfast";
    spec.crf = 23;
    spec.texture = true;
    spec.audioTracks = 0;
    std::printf("Preparing the 1080p H.264 film (cached after the first run)...\n");
    const auto film = filmFixture(spec);
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    // Burnt-in film, H.264 veryfast at quality 18 on both sides, no sound.
    FilmExporter::Request request;
    request.film = film;
    request.destination = folder / "burnt.mov";
    request.width = 1920;
    request.height = 1080;
    request.frameRate = 24;
    request.codec = FilmExportCodec::h264;
    request.preset = "veryfast";
    request.crf = 18;
    const std::vector<std::string> ffmpegBurnt{
        "ffmpeg", "-y", "-v", "error", "-i", film.string(), "-vf", "drawbox=x=860:y=440:w=200:h=200:color=white:t=fill",
        "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
        (folder / "ffmpeg-burnt.mov").string()};
    if (runs("burnt"))
        compare("burnt-in 1080p H.264", frames, rounds, [&] { FilmExporter::exportFilm(request, box); }, ffmpegBurnt);

    // Transparent overlay movie.
    if (runs("overlay")) {
        OverlayMovieWriter::Request overlay;
        overlay.output = folder / "overlay.mov";
        overlay.frameRate = 24;
        overlay.duration = seconds;
        // The writer refuses to replace a movie: each round removes the last one first.
        compare("ProRes 4444 overlay 1920x1080", frames, rounds,
                [&] {
                    std::filesystem::remove(overlay.output);
                    OverlayMovieWriter::writeVideo(overlay, halfVeil);
                },
                {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                 "color=c=white@0.5:s=1920x1080:r=24:d=" + std::to_string(seconds) + ",format=rgba", "-c:v", "prores_ks",
                 "-profile:v", "4444", "-pix_fmt", "yuva444p10le", (folder / "ffmpeg-overlay.mov").string()});
    }

    // The real cue overlay: its own cost per 1080p frame, then the burnt-in film drawn by it.
    if (runs("cue")) {
        const auto cue = realCue(seconds);
        QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        auto start = Clock::now();
        for (int i = 0; i < frames; ++i)
            cue(i / 24.0 - 1, canvas);
        const double rendering = since(start);
        std::printf("cue overlay renderer at 1920x1080: %.2f ms a frame\n", 1000 * rendering / frames);
        QImage uhd(3840, 2160, QImage::Format_ARGB32_Premultiplied);
        start = Clock::now();
        for (int i = 0; i < frames; ++i)
            cue(i / 24.0 - 1, uhd);
        std::printf("cue overlay renderer at 3840x2160: %.2f ms a frame\n", 1000 * since(start) / frames);
        request.destination = folder / "burnt-cue.mov";
        compare("burnt-in 1080p H.264 with the cue overlay (ffmpeg: drawbox)", frames, rounds,
                [&] { FilmExporter::exportFilm(request, [&cue](double t, QImage& buffer) { cue(t - 1, buffer); }); },
                ffmpegBurnt);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
