// The two movie exports against the ffmpeg command doing the same work, as frame-rate ratios in one run:
// - a 1080p film with a burnt-in box, H.264 at one preset and quality, against `ffmpeg -vf drawbox -c:v libx264`;
// - a 1920 x 1080 transparent ProRes 4444 overlay movie against ffmpeg encoding as many RGBA frames with prores_ks.
// Run: build/bench/Export/export_bench [seconds]; the 1080p film is made (and cached) first. The movies
// written go to a temporary folder that is removed afterwards.
#include "Export/FilmExporter.h"
#include "Export/OverlayMovieWriter.h"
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
    std::filesystem::remove_all(folder);
    return 0;
}
