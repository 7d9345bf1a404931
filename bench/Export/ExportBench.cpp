// The two movie exports against the ffmpeg command doing the same work, as frame-rate ratios in one run:
// - a 1080p film with a burnt-in box, H.264 at one preset and quality, against `ffmpeg -vf drawbox -c:v libx264`;
// - a 1920 x 1080 transparent ProRes 4444 overlay movie against ffmpeg encoding as many RGBA frames with prores_ks;
// - the same burnt-in film drawn by a real cue's overlay renderer (counter, cue name, streamer, flash, bars and
//   show texts), against the same ffmpeg run, and that renderer's own time per 1080p frame.
// Run: build/bench/Export/export_bench [seconds]; the 1080p film is made (and cached) first. The movies
// written go to a temporary folder that is removed afterwards.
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    auto start = Clock::now();
    FilmExporter::exportFilm(request, box);
    const double ours = since(start);
    const auto theirs = timedRun({"ffmpeg", "-y", "-v", "error", "-i", film.string(), "-vf",
                                  "drawbox=x=860:y=440:w=200:h=200:color=white:t=fill", "-an", "-c:v", "libx264",
                                  "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                                  (folder / "ffmpeg-burnt.mov").string()});
    std::printf("burnt-in 1080p H.264, %d frames: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", frames, frames / ours,
                theirs ? frames / *theirs : 0.0, theirs ? *theirs / ours : 0.0);

    // Transparent overlay movie.
    OverlayMovieWriter::Request overlay;
    overlay.output = folder / "overlay.mov";
    overlay.frameRate = 24;
    overlay.duration = seconds;
    start = Clock::now();
    OverlayMovieWriter::writeVideo(overlay, halfVeil);
    const double oursOverlay = since(start);
    const auto theirsOverlay = timedRun({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                         "color=c=white@0.5:s=1920x1080:r=24:d=" + std::to_string(seconds) + ",format=rgba",
                                         "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le",
                                         (folder / "ffmpeg-overlay.mov").string()});
    std::printf("ProRes 4444 overlay 1920x1080, %d frames: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", frames,
                frames / oursOverlay, theirsOverlay ? frames / *theirsOverlay : 0.0,
                theirsOverlay ? *theirsOverlay / oursOverlay : 0.0);

    // The real cue overlay: its own cost per 1080p frame, then the burnt-in film drawn by it.
    const auto cue = realCue(seconds);
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    start = Clock::now();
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
    start = Clock::now();
    FilmExporter::exportFilm(request, [&cue](double t, QImage& buffer) { cue(t - 1, buffer); });
    const double oursCue = since(start);
    std::printf("burnt-in 1080p H.264 with the cue overlay, %d frames: ours %.1f fps, ffmpeg drawbox %.1f fps, ratio %.2f\n",
                frames, frames / oursCue, theirs ? frames / *theirs : 0.0, theirs ? *theirs / oursCue : 0.0);
    std::filesystem::remove_all(folder);
    return 0;
}
