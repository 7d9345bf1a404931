// The two movie exports against the ffmpeg commands doing the same work, each side a whole process (start-up,
// reading, drawing, encoding, writing), in rounds that alternate which side goes first:
// - a 1080p film with a burnt-in box, H.264 at one preset and quality, against `ffmpeg -vf drawbox -c:v libx264`;
// - a 1920 x 1080 transparent ProRes 4444 overlay movie against ffmpeg encoding as many RGBA frames with prores_ks;
// - the same burnt-in film drawn by a real cue's overlay renderer (counter, cue name, streamer, flash, bars and
//   show texts), against the same ffmpeg run; an exported frame is then read back to check it has the counter's
//   text, and the renderer's own time per 1080p and UHD frame is measured in this process.
// Each comparison prints every round and the min / median / max of our speed over ffmpeg's, the processor time
// each side spent a frame (all threads; the figure that load changes least) and the load.
// Run: build/bench/Export/export_bench [seconds [burnt|overlay|cue [rounds [film]]]]. Without a film a 1080p
// H.264 film of `seconds` is made (and cached) first. Naming one of the three measures that one alone. The
// movies written go to a temporary folder that is removed afterwards.
// Our side runs as `export_bench --ours burnt|overlay|cue film seconds movie`: one export, with the app's
// start-up settings.
#include "CueModel/MIDIParser.h"
#include "Export/ExportProbe.h"
#include "Export/FilmExporter.h"
#include "Export/OverlayMovieWriter.h"
#include "Export/VideoExporter.h"
#include "Platform/FilmInfo.h"
#include "Matroska/FilmMediaAsset.h"
#include "Project/VelmoraProject.h"
#include "Shell/ApplicationStartup.h"
#include "Support/FilmFixture.h"
#include "Support/MidiBuilder.h"
#include "Support/ProcessRounds.h"

#include <QApplication>
#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velmora::test;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void box(double, QImage& buffer)
{
    QPainter(&buffer).fillRect(860, 440, 200, 200, Qt::white);
}

void halfVeil(double, QImage& buffer)
{
    QPainter(&buffer).fillRect(0, 0, buffer.width(), buffer.height(), QColor(255, 255, 255, 128));
}

// A cue with every layer on: count-in, counter with meter, cue name with a box, a streamer, punches,
// a flutter, 2.39 bars, and the three show texts over it. Its time 0 is the film's second 1.
VideoExporter::Render realCue(int seconds, bool counter = true)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, 2.0 * seconds);
    auto parser = std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes()));
    VelmoraProject project;
    project.cueName = "1M1 Opening Titles";
    project.cueNameBackgroundEnabled = true;
    project.countInBeats = 4;
    project.enableCounter = counter;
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


// The burnt-in film: H.264 veryfast at quality 18 on both sides, no sound.
FilmExporter::Request burntRequest(const std::filesystem::path& film, const std::filesystem::path& movie)
{
    FilmExporter::Request request;
    request.film = film;
    request.destination = movie;
    request.width = 1920;
    request.height = 1080;
    request.frameRate = 24;
    request.codec = FilmExportCodec::h264;
    request.preset = "veryfast";
    request.crf = 18;
    return request;
}

// Our side of one comparison, as its own process: one export.
int runOurs(const std::string& part, const std::filesystem::path& film, int seconds, const std::filesystem::path& movie)
{
    if (part == "burnt") {
        FilmExporter::exportFilm(burntRequest(film, movie), box);
    } else if (part == "overlay") {
        OverlayMovieWriter::Request overlay;
        overlay.output = movie;
        overlay.frameRate = 24;
        overlay.duration = seconds;
        OverlayMovieWriter::writeVideo(overlay, halfVeil);
    } else if (part == "cue") {
        const auto cue = realCue(seconds);
        FilmExporter::exportFilm(burntRequest(film, movie), [&cue](double t, QImage& buffer) { cue(t - 1, buffer); });
    } else {
        return 2;
    }
    return 0;
}

// Whether frame `index` of the burnt-in cue movie shows the counter's text: the pixels the renderer's
// white counter digits cover (the frame drawn with the counter less the frame drawn without it) are
// white in the movie too. Prints what it found.
bool showsCounterText(const std::filesystem::path& movie, int seconds, int index)
{
    QImage with(1920, 1080, QImage::Format_ARGB32_Premultiplied), without(with.size(), with.format());
    with.fill(Qt::transparent);
    without.fill(Qt::transparent);
    const double t = index / 24.0 - 1;
    realCue(seconds)(t, with);
    realCue(seconds, false)(t, without);
    const std::string frame = rgbaFrame(movie, index);
    if (frame.size() != std::size_t(1920 * 1080 * 4)) {
        std::printf("counter text check: frame %d of the movie could not be read\n", index);
        return false;
    }
    int text = 0, white = 0;
    for (int y = 0; y < 1080; ++y) {
        const auto* drawn = reinterpret_cast<const QRgb*>(with.constScanLine(y));
        const auto* bare = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = 0; x < 1920; ++x) {
            if (drawn[x] != 0xFFFFFFFFu || bare[x] == drawn[x])
                continue;
            ++text;
            const auto* pixel = reinterpret_cast<const unsigned char*>(frame.data()) + (std::size_t(y) * 1920 + x) * 4;
            white += pixel[0] >= 200 && pixel[1] >= 200 && pixel[2] >= 200;
        }
    }
    std::printf("counter text check, frame %d: the renderer draws %d counter text pixels, %d of them white in the "
                "movie\n", index, text, white);
    return text >= 500 && white >= text * 9 / 10;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The app's own start-up settings, which the export draws under.
    ApplicationStartup::configure(app);
    if (argc == 6 && std::strcmp(argv[1], "--ours") == 0)
        return runOurs(argv[2], argv[3], std::max(1, std::atoi(argv[4])), argv[5]);

    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const std::string only = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const auto runs = [&only](const char* part) { return only.empty() || only == part; };
    std::filesystem::path film;
    if (argc > 4) {
        film = argv[4];
        const FilmInfo info = FilmInfo::load(*FilmMediaAsset::open(film));
        seconds = std::max(1, static_cast<int>(std::ceil(info.duration)));
        std::printf("film: %s, %dx%d, %.1f s\n", film.c_str(), info.width, info.height, info.duration);
    } else {
        FilmFixtureSpec spec;
        spec.name = "export-bench-1080p";
        spec.rate = AVRational{24, 1};
        spec.frames = 24 * seconds;
        spec.width = 1920;
        spec.height = 1080;
        spec.keyInterval = 48;
        spec.preset = "veryfast";
        spec.crf = 23;
        spec.texture = true;
        spec.audioTracks = 0;
        std::printf("Preparing the 1080p H.264 film (cached after the first run)...\n");
        film = filmFixture(spec);
    }
    const int frames = 24 * seconds;
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string self = runningProgram();
    // Our side; the writers refuse to replace a movie, so each round removes the last one first.
    const auto ours = [&](const char* part) {
        const auto movie = folder / (std::string("ours-") + part + ".mov");
        return std::vector<std::string>{"sh", "-c", "rm -f \"$4\" && exec \"$0\" --ours \"$1\" \"$2\" \"$3\" \"$4\"",
                                        self, part, film.string(), std::to_string(seconds), movie.string()};
    };
    const std::vector<std::string> ffmpegBurnt{
        "ffmpeg", "-y", "-v", "error", "-i", film.string(), "-vf", "drawbox=x=860:y=440:w=200:h=200:color=white:t=fill",
        "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
        (folder / "ffmpeg-burnt.mov").string()};
    int failed = 0;
    if (runs("burnt"))
        failed += !compareProcesses("burnt-in 1080p H.264", rounds, ours("burnt"), ffmpegBurnt, frames);
    if (runs("overlay"))
        failed += !compareProcesses(
            "ProRes 4444 overlay 1920x1080", rounds, ours("overlay"),
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
             "color=c=white@0.5:s=1920x1080:r=24:d=" + std::to_string(seconds) + ",format=rgba", "-c:v", "prores_ks",
             "-profile:v", "4444", "-pix_fmt", "yuva444p10le", (folder / "ffmpeg-overlay.mov").string()},
            frames);
    if (runs("cue")) {
        // The renderer's own cost per frame, in this process.
        const auto cue = realCue(seconds);
        for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
            QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
            const auto start = Clock::now();
            for (int i = 0; i < frames; ++i) {
                canvas.fill(Qt::transparent);
                cue(i / 24.0 - 1, canvas);
            }
            std::printf("cue overlay renderer at %dx%d: %.2f ms a frame\n", size.width(), size.height(),
                        1000 * since(start) / frames);
        }
        const bool compared = compareProcesses("burnt-in 1080p H.264 with the cue overlay (ffmpeg: drawbox)",
                                                              rounds, ours("cue"), ffmpegBurnt, frames)
                                  .has_value();
        if (!compared || !showsCounterText(folder / "ours-cue.mov", seconds, frames / 2)) {
            std::printf("the burnt-in cue movie lacks its counter text: its figure does not count\n");
            ++failed;
        }
    }
    std::filesystem::remove_all(folder);
    return failed == 0 ? 0 : 1;
}
