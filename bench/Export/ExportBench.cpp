// The two movie exports against the ffmpeg commands doing the same work, each side a whole process (start-up,
// reading, drawing, encoding, writing), in rounds that alternate which side goes first:
// - a 1080p film with a burnt-in box, H.264 at one preset and quality, against `ffmpeg -vf drawbox -c:v libx264`;
// - a 1920 x 1080 and a 3840 x 2160 transparent ProRes 4444 overlay movie against ffmpeg encoding the same RGBA
//   frames with prores_ks: a veil with a bar crossing it (every frame new, its rows alike), a ramp with the bar
//   crossing it (no row repeats another) and a still veil (every frame repeats the first, which ours writes again
//   rather than encodes);
// - the same burnt-in film drawn by a real cue's overlay renderer (counter, cue name, streamer, flash, bars and
//   show texts), against ffmpeg drawing the same: a filter script the bench writes from the renderer's own
//   geometry and texts, with a drawbox for each bar, the strike zone, the streamer (moved every frame by
//   sendcmd), each flash and the cue name's background, and a drawtext for every run of every text (counter,
//   cue name, timecode, next cue, countdown) in the font file, pixel size, colour and baseline the renderer
//   uses, each on for the frames it shows. What differs: a flash is ffmpeg's square around our disc (more
//   pixels, no smoothed edge), the cue name's box has square corners, ffmpeg blends in 4:2:0 with its own
//   glyph rendering, and it loads the font once for each of its drawtext filters (some forty, at start-up). An exported
//   frame is then read back to check it has the counter's text, and the renderer's own time per 1080p and UHD
//   frame is measured in this process.
// Each export is also set against its encoder's floor: ffmpeg decoding the same film into libx264 at the same
// preset and quality with nothing drawn (burnt-in and cue), and prores_ks alone encoding pictures made in its own
// pixel format (the overlay movie). Within 5 % of the floor, nothing but the encoder is left to cut.
// Each comparison prints every round and the min / median / max of our speed over ffmpeg's, the processor time
// each side spent a frame (all threads; the figure that load changes least), each side's peak resident size and
// the load.
// Run: build/bench/Export/export_bench [seconds [burnt|overlay|cue|memory|all [rounds [film]]]] (seconds in whole frames at 24 fps; an empty part runs
// all four; overlay-1080 and overlay-2160 run the overlay movie at one size). `memory` runs each export kind the panel offers (the overlay movie, the burnt-in film in each codec)
// at 1920 x 1080 and 3840 x 2160 with the app's own encoder settings, once, and sets its peak resident size
// against the budget of its size (600 MB and 1.5 GB). `export_bench --cue-peer seconds script commands` writes the cue's ffmpeg peer alone. Without a film a 1080p
// H.264 film of `seconds` is made (and cached) first. Naming one part measures that one alone. The
// movies written go to a temporary folder that is removed afterwards.
// Our side runs as `export_bench --ours burnt|overlay[4k][-still|-ramp]|cue|film-<codec>-<height> film seconds movie`: one
// export, with the app's start-up settings.
#include "CueModel/MIDIParser.h"
#include "Export/ExportProbe.h"
#include "Export/FilmExporter.h"
#include "Export/OverlayMovieWriter.h"
#include "Export/VideoExporter.h"
#include "Platform/FilmInfo.h"
#include "Matroska/FilmMediaAsset.h"
#include "CueModel/PaletteColorQt.h"
#include "Export/VideoFrameTiming.h"
#include "Overlay/OverlayTextRenderer.h"
#include "Overlay/RenderingConstants.h"
#include "Overlay/ShowOverlayRenderer.h"
#include "Project/VelmoraProject.h"
#include "Shell/ApplicationStartup.h"
#include "Support/BenchSmoke.h"
#include "Support/FilmFixture.h"
#include "Support/MidiBuilder.h"
#include "Support/ProcessRounds.h"
#include "Support/ToolRun.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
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

// The veil with an opaque bar a twentieth of the width crossing it, a 48th of the width further each frame
// (ffmpeg's peer: crossingSource), so that no frame repeats the one before.
void crossingVeil(double t, QImage& buffer)
{
    halfVeil(t, buffer);
    const int width = buffer.width();
    const int x = static_cast<int>(std::lround(t * 24)) * (width / 48) % width;
    QPainter(&buffer).fillRect(x, 0, width / 20, buffer.height(), Qt::white);
}

// A veil whose transparency ramps from top to bottom, drawn once, with the bar of crossingVeil: no row of
// macroblocks repeats another, so every row is coded (ffmpeg's peer: rampSource).
void crossingRamp(double t, QImage& buffer)
{
    static QImage ramp;
    if (ramp.size() != buffer.size()) {
        ramp = QImage(buffer.size(), QImage::Format_ARGB32_Premultiplied);
        ramp.fill(Qt::transparent);
        QLinearGradient gradient(0, 0, 0, buffer.height());
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(1, QColor(255, 255, 255, 255));
        QPainter(&ramp).fillRect(ramp.rect(), gradient);
    }
    QPainter painter(&buffer);
    painter.drawImage(0, 0, ramp);
    const int width = buffer.width();
    const int x = static_cast<int>(std::lround(t * 24)) * (width / 48) % width;
    painter.fillRect(x, 0, width / 20, buffer.height(), Qt::white);
}

// ffmpeg's source of the same frames as crossingRamp: the ramp made once and repeated, the bar crossing it.
std::string rampSource(int width, int height, double seconds)
{
    const std::string length = ":r=24:d=" + std::to_string(seconds);
    return "gradients=s=" + std::to_string(width) + "x" + std::to_string(height) + ":c0=white@0:c1=white@1:x0=0:y0=0:x1=0:y1="
        + std::to_string(height) + ":nb_colors=2:speed=0.00001:r=24,format=rgba,trim=end_frame=1,loop=loop="
        + std::to_string(std::lround(24 * seconds) - 1) + ":size=1[veil];color=c=white:s=" + std::to_string(width / 20) + "x"
        + std::to_string(height) + length + ",format=rgba[bar];[veil][bar]overlay=x='mod(n*" + std::to_string(width / 48)
        + "," + std::to_string(width) + ")':y=0:format=rgb";
}

// ffmpeg's source of the same frames as crossingVeil, at `width` x `height`, `seconds` long.
std::string crossingSource(int width, int height, double seconds)
{
    const std::string length = ":r=24:d=" + std::to_string(seconds);
    return "color=c=white@0.5:s=" + std::to_string(width) + "x" + std::to_string(height) + length + ",format=rgba[veil];"
        + "color=c=white:s=" + std::to_string(width / 20) + "x" + std::to_string(height) + length
        + ",format=rgba[bar];[veil][bar]overlay=x='mod(n*" + std::to_string(width / 48) + "," + std::to_string(width)
        + ")':y=0:format=rgb";
}

// A cue with every layer on: count-in, counter with meter, cue name with a box, a streamer, punches,
// a flutter, 2.39 bars, and the three show texts over it. Its time 0 is the film's second 1.
VideoExporter::RendererSettings realCueSettings(double seconds, bool counter = true)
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
    return VideoExporter::cueSettings(project, parser, 24, {1920, 1080}, 24, show, true);
}

VideoExporter::Render realCue(double seconds, bool counter = true)
{
    return VideoExporter::prepareRenderer(realCueSettings(seconds, counter));
}

// An ffmpeg colour of an sRGB colour and an opacity.
std::string ffmpegColor(const QColor& color, double opacity = 1)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%02X%02X%02X@%.3f", color.red(), color.green(), color.blue(),
                  std::clamp(opacity, 0.0, 1.0) * color.alphaF());
    return text;
}

// A drawtext text, quoted for the filter script and the option parser.
std::string ffmpegText(const QString& text)
{
    std::string quoted = "'";
    for (const char c : text.toStdString()) {
        if (c == '\\' || c == ':' || c == '%' || c == ' ')
            quoted += '\\';
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The font file fontconfig gives for the family Qt draws a font with, asked once for each family.
std::string fontFile(const QFont& font)
{
    static std::map<std::string, std::string> files;
    const std::string family = QFontInfo(font).family().toStdString();
    auto found = files.find(family);
    if (found == files.end())
        found = files.emplace(family, runTool("fc-match -f '%{file}' " + shellQuoted(family)).value_or("")).first;
    return found->second;
}

// The ffmpeg peer of the burnt-in cue: a filter script of drawbox and drawtext filters that draw what the cue
// overlay draws, frame by frame, in its order and at its places and sizes: the letterbox bars, the strike zone,
// the streamer (one drawbox moved each frame through `commands`, a sendcmd file), each flash (as the square
// around its disc), the cue name's background box, and every run of every text in the renderer's font file,
// size, colour and baseline. A text or box is one filter on for the frames it shows unchanged; the show
// timecode, new every frame, is drawtext's own running timecode. Frame n shows the cue at n / 24 - 1.
void writeCuePeer(const VideoExporter::RendererSettings& s, int frames, const std::filesystem::path& script,
                  const std::filesystem::path& commands)
{
    constexpr double W = 1920, H = 1080;
    const auto box = RenderingConstants::letterbox(s.letterboxAspectRatio, s.includeBlackBars);
    const int bar = static_cast<int>(box.roundedBar);
    const int bandTop = s.includeBlackBars ? bar : 0;
    const int bandBottom = static_cast<int>(H) - bandTop;
    const double flashLength = FlashTiming::duration(s.punchFrameRate.value_or(s.frameRate), s.punchDurationMS);
    const double radius = s.punchSize * (s.includeBlackBars ? box.pictureHeight : H);
    // Every drawing and the frames it shows on, in the order first drawn.
    std::vector<std::pair<std::string, std::vector<int>>> drawings;
    const auto draw = [&drawings](const std::string& filter, int n) {
        auto found = std::find_if(drawings.begin(), drawings.end(), [&](const auto& d) { return d.first == filter; });
        if (found == drawings.end())
            drawings.push_back({filter, {n}});
        else
            found->second.push_back(n);
    };
    const auto rect = [](int x, int y, int w, int h, const std::string& color) {
        return "drawbox=x=" + std::to_string(x) + ":y=" + std::to_string(y) + ":w=" + std::to_string(w)
            + ":h=" + std::to_string(h) + ":color=" + color + ":t=fill";
    };
    std::string moves;
    std::string streamers;
    std::string timecode;
    const std::size_t showTexts = s.showOverlays ? s.showOverlays->textLayers(0).size() : 0;
    for (int n = 0; n < frames; ++n) {
        const double t = n / 24.0 - 1;
        if (s.includeBlackBars)
            draw(rect(0, 0, static_cast<int>(W), bar + 1, "black") + "," +
                     rect(0, static_cast<int>(H) - bar - 1, static_cast<int>(W), bar + 1, "black"), n);
        if (s.includeHitZone) {
            const double width = s.hitZoneWidth * W;
            const int left = static_cast<int>(std::lround(W - width));
            draw(rect(left, bandTop, static_cast<int>(W) - left, bandBottom - bandTop,
                      ffmpegColor(s.hitZoneColor, s.hitZoneOpacity)), n);
        }
        if (s.includeStreamers)
            for (std::size_t i = 0; i < s.streamers.size(); ++i) {
                const StreamerConfig& streamer = s.streamers[i];
                if (!(streamer.punchTime - streamer.duration <= t && t <= streamer.punchTime))
                    continue;
                const double progress = streamer.duration > 0
                    ? std::clamp((t - (streamer.punchTime - streamer.duration)) / streamer.duration, 0.0, 1.0) : 1;
                const double width = W * streamer.widthProportion;
                const std::string name = "drawbox@streamer" + std::to_string(i);
                char line[128];
                std::snprintf(line, sizeof line, "%.6f %s x %ld;\n", std::max(0.0, (n - 0.25) / 24), name.c_str(),
                              std::lround(W * progress - width));
                moves += line;
                if (streamers.find(name) == std::string::npos)
                    streamers += name + "=x=0:y=" + std::to_string(bandTop) + ":w=" + std::to_string(std::lround(width))
                        + ":h=" + std::to_string(bandBottom - bandTop) + ":color="
                        + ffmpegColor(toQColor(streamer.color), streamer.opacity * s.streamerOpacity) + ":t=fill";
                draw("streamer" + std::to_string(i), n);
            }
        for (const auto* flashes : {s.includePunches ? &s.punches : nullptr, s.includeFlutters ? &s.flutters : nullptr})
            for (const PunchConfig& flash : flashes ? *flashes : std::vector<PunchConfig>{})
                if (RenderingConstants::flashVisible(flash.punchTime, flashLength, t)) {
                    const int top = std::max(bandTop, static_cast<int>(std::floor(H / 2 - radius)));
                    const int bottom = std::min(bandBottom, static_cast<int>(std::ceil(H / 2 + radius)));
                    const int left = static_cast<int>(std::floor(W / 2 - radius));
                    draw(rect(left, top, static_cast<int>(W) - 2 * left, bottom - top,
                              ffmpegColor(s.punchColor, s.punchOpacity)), n);
                }
        const std::vector<OverlayTextLayer> texts = VideoExporter::cueTexts(s, t);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const OverlayTextLayer& layer = texts[i];
            if (!layer.style.enabled || layer.text().isEmpty())
                continue;
            const QRectF frame = OverlayTextRenderer::frame(layer);
            if (layer.style.backgroundEnabled)
                draw(rect(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
                          static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height())),
                          ffmpegColor(ShowOverlayRenderer::color(layer.style.backgroundHex),
                                      layer.style.backgroundOpacity)), n);
            const QFontMetricsF metrics(layer.font);
            const QRectF inner = frame.adjusted(12, 6, -12, -6);
            const double width = metrics.horizontalAdvance(layer.text());
            double x = layer.alignment & Qt::AlignRight ? inner.right() - width
                : layer.alignment & Qt::AlignLeft ? inner.left() : inner.left() + (inner.width() - width) / 2;
            const double baseline = inner.top() + metrics.ascent();
            const bool isTimecode = showTexts > 0 && i == texts.size() - showTexts;
            for (const OverlayTextRun& run : layer.runs) {
                const std::string font = "drawtext=fontfile=" + fontFile(layer.font)
                    + ":fontsize=" + std::to_string(QFontInfo(layer.font).pixelSize())
                    + ":fontcolor=" + ffmpegColor(run.color) + ":x=" + std::to_string(std::lround(x))
                    + ":y=" + std::to_string(std::lround(baseline)) + "-ascent";
                if (isTimecode) {
                    if (timecode.empty())
                        timecode = font + ":rate=24:timecode=" + ffmpegText(run.text);
                } else {
                    draw(font + ":expansion=none:text=" + ffmpegText(run.text), n);
                }
                x += metrics.horizontalAdvance(run.text);
            }
            if (isTimecode)
                draw("timecode", n);
        }
    }
    // Each drawing is on for the runs of frames it shows.
    std::string graph = "sendcmd=f=" + commands.string();
    for (const auto& [filter, shown] : drawings) {
        std::string enable;
        for (std::size_t i = 0; i < shown.size();) {
            std::size_t j = i;
            while (j + 1 < shown.size() && shown[j + 1] == shown[j] + 1)
                ++j;
            enable += (enable.empty() ? "" : "+") + std::string("between(n,") + std::to_string(shown[i]) + ","
                + std::to_string(shown[j]) + ")";
            i = j + 1;
        }
        std::string drawn = filter;
        if (filter.rfind("streamer", 0) == 0) {
            const auto at = streamers.find("drawbox@" + filter + "=");
            drawn = streamers.substr(at, streamers.find("t=fill", at) + 6 - at);
        } else if (filter == "timecode") {
            drawn = timecode;
        }
        // Each filter of a pair (the two bars) takes the same frames.
        std::string enabled;
        std::size_t from = 0;
        for (std::size_t comma = drawn.find(",drawbox="); ; comma = drawn.find(",drawbox=", from)) {
            enabled += "," + drawn.substr(from, comma == std::string::npos ? std::string::npos : comma - from)
                + ":enable='" + enable + "'";
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        graph += enabled;
    }
    std::ofstream(script) << graph << "\n";
    std::ofstream(commands) << moves;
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
int runOurs(const std::string& part, const std::filesystem::path& film, double seconds, const std::filesystem::path& movie)
{
    if (part == "burnt") {
        FilmExporter::exportFilm(burntRequest(film, movie), box);
    } else if (part.rfind("overlay", 0) == 0) {
        // overlay[4k][-still|-ramp]: the crossing veil, the still one or the crossing ramp, at 1920 x 1080 or
        // 3840 x 2160.
        OverlayMovieWriter::Request overlay;
        overlay.output = movie;
        overlay.frameRate = 24;
        overlay.duration = seconds;
        if (part.find("4k") != std::string::npos) {
            overlay.width = 3840; // the export panel's default size
            overlay.height = 2160;
        }
        const bool still = part.find("still") != std::string::npos;
        const bool ramp = part.find("ramp") != std::string::npos;
        OverlayMovieWriter::writeVideo(overlay, still ? halfVeil : ramp ? crossingRamp : crossingVeil);
    } else if (part.rfind("film-", 0) == 0) {
        // film-<codec>-<height>: the burnt-in film at the app's own encoder settings.
        const auto dash = part.rfind('-');
        const std::string codec = part.substr(5, dash - 5);
        const int height = std::atoi(part.c_str() + dash + 1);
        FilmExporter::Request request;
        request.film = film;
        request.destination = movie;
        request.width = height * 16 / 9;
        request.height = height;
        request.frameRate = 24;
        request.codec = fromString<FilmExportCodec>(codec).value_or(FilmExportCodec::h264);
        FilmExporter::exportFilm(request, box);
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
bool showsCounterText(const std::filesystem::path& movie, double seconds, int index)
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

// A length in seconds from the command line: whole frames at 24 fps, at least one.
double lengthOf(const char* text)
{
    return std::max(1.0, std::round(24 * std::atof(text))) / 24;
}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The app's own start-up settings, which the export draws under.
    ApplicationStartup::configure(app);
    if (argc == 6 && std::strcmp(argv[1], "--ours") == 0)
        return runOurs(argv[2], argv[3], lengthOf(argv[4]), argv[5]);
    if (argc == 5 && std::strcmp(argv[1], "--cue-peer") == 0) {
        const double seconds = lengthOf(argv[2]);
        writeCuePeer(realCueSettings(seconds), static_cast<int>(std::lround(24 * seconds)), argv[3], argv[4]);
        return 0;
    }

    double seconds = argc > 1 ? lengthOf(argv[1]) : 4;
    const std::string only = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const auto runs = [&only](const char* part) { return only.empty() || only == "all" || only == part; };
    // The token run in the suite stays at 1080p and runs each of our exports once: no 4K, no comparison against
    // an encoder's floor, whose side of ours is the comparison's before it, and no export twice (the app's H.264
    // settings and the overlay movies are left to the memory part and the overlay part).
    const bool token = velmora::bench::smokeRun();
    std::filesystem::path film;
    if (argc > 4) {
        film = argv[4];
        const FilmInfo info = FilmInfo::load(*FilmMediaAsset::open(film));
        seconds = std::max(1.0, std::ceil(info.duration));
        std::printf("film: %s, %dx%d, %.1f s\n", film.c_str(), info.width, info.height, info.duration);
    } else {
        FilmFixtureSpec spec = texturedFilm1080p("export-bench-1080p", 1);
        spec.frames = static_cast<int>(std::lround(24 * seconds));
        std::printf("Preparing the 1080p H.264 film (cached after the first run)...\n");
        film = filmFixture(spec);
    }
    const int frames = static_cast<int>(std::lround(24 * seconds));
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
    // The encoder's floor: ffmpeg decoding the same film into the same encoder at the same settings, nothing drawn.
    const std::vector<std::string> ffmpegBare{
        "ffmpeg", "-y", "-v", "error", "-i", film.string(), "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf",
        "18", "-pix_fmt", "yuv420p", (folder / "ffmpeg-bare.mov").string()};
    int failed = 0;
    if (runs("burnt")) {
        failed += !compareProcesses("burnt-in 1080p H.264", rounds, ours("burnt"), ffmpegBurnt, frames);
        if (!token)
            failed += !compareProcesses("burnt-in 1080p H.264 against the encoder floor (ffmpeg, nothing drawn)",
                                        rounds, ours("burnt"), ffmpegBare, frames);
        // At the app's own settings, where ours bounds x264's threads and look-ahead to the memory budget and
        // ffmpeg's x264 takes its own.
        std::vector<std::string> ffmpegMedium = ffmpegBurnt;
        *std::find(ffmpegMedium.begin(), ffmpegMedium.end(), "veryfast") = "medium";
        if (!token)
            failed += !compareProcesses("burnt-in 1080p H.264 at the app's settings (medium, CRF 18)", rounds,
                                        ours("film-h264-1080"), ffmpegMedium, frames);
    }
    if (runs("overlay") || only == "overlay-1080" || only == "overlay-2160") {
        for (const auto& [width, height, part] : {std::tuple<int, int, std::string>{1920, 1080, "overlay"},
                                                  std::tuple<int, int, std::string>{3840, 2160, "overlay4k"}}) {
            if ((only.rfind("overlay-", 0) == 0 && only != "overlay-" + std::to_string(height)) || (token && height > 1080))
                continue;
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            const auto prores = [&](const std::string& source, const std::string& format) {
                return std::vector<std::string>{"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                                source + ",format=" + format, "-c:v", "prores_ks", "-profile:v", "4444",
                                                "-pix_fmt", "yuva444p10le", (folder / "ffmpeg-overlay.mov").string()};
            };
            const std::string crossing = crossingSource(width, height, seconds);
            const std::string still = "color=c=white@0.5:s=" + size + ":r=24:d=" + std::to_string(seconds);
            failed += !compareProcesses("ProRes 4444 overlay " + size + ", a bar crossing a veil (every frame new)",
                                        rounds, ours(part.c_str()), prores(crossing, "rgba"), frames);
            // The floor: prores_ks alone, on the veil made in its own format (nothing drawn or converted), each
            // frame encoded anew.
            if (!token)
                failed += !compareProcesses("ProRes 4444 overlay " + size + ", every frame new, against the encoder "
                                            "floor (prores_ks alone on the veil in its own format)", rounds,
                                            ours(part.c_str()), prores(still, "yuva444p10le"), frames);
            // Every row of every frame new: ours codes them all, as ffmpeg does.
            failed += !compareProcesses("ProRes 4444 overlay " + size + ", a bar crossing a ramp (no row repeats)",
                                        rounds, ours((part + "-ramp").c_str()), prores(rampSource(width, height, seconds),
                                        "rgba"), frames);
            // A still overlay (a veil, each frame as the first): ours writes the first frame's bytes again.
            failed += !compareProcesses("ProRes 4444 overlay " + size + ", a still veil (every frame repeats)", rounds,
                                        ours((part + "-still").c_str()), prores(still, "rgba"), frames);
        }
    }
    if (runs("memory")) {
        // Every export kind the panel offers, at its own settings, one process each: its peak resident size
        // against the budget of its size. The overlay movie also where no row repeats, when every row is coded.
        const struct {
            const char* part;
            const char* what;
            double budget;
        } kinds[] = {{"overlay", "overlay movie ProRes 4444 1920x1080", 600e6},
                     {"overlay4k", "overlay movie ProRes 4444 3840x2160", 1.5e9},
                     {"overlay-ramp", "overlay movie ProRes 4444 1920x1080, no row repeating", 600e6},
                     {"overlay4k-ramp", "overlay movie ProRes 4444 3840x2160, no row repeating", 1.5e9},
                     {"film-h264-1080", "burnt-in H.264 1920x1080", 600e6},
                     {"film-h264-2160", "burnt-in H.264 3840x2160", 1.5e9},
                     {"film-hevc-1080", "burnt-in HEVC 1920x1080", 600e6},
                     {"film-hevc-2160", "burnt-in HEVC 3840x2160", 1.5e9},
                     {"film-proRes422-1080", "burnt-in ProRes 422 1920x1080", 600e6},
                     {"film-proRes422-2160", "burnt-in ProRes 422 3840x2160", 1.5e9}};
        for (const auto& kind : kinds) {
            if (token && (kind.budget > 600e6 || ((runs("overlay") || only == "overlay-1080") && kind.part[0] == 'o')))
                continue;
            const std::optional<ProcessTime> run = timeProcess(ours(kind.part));
            if (!run) {
                std::printf("memory, %s: the export failed\n", kind.what);
                ++failed;
                continue;
            }
            const bool within = run->peakBytes < kind.budget;
            std::printf("memory, %s: peak resident %.0f MB (budget %.0f MB, %s), %.1f s, processor %.1f s; load %s\n",
                        kind.what, run->peakBytes / 1e6, kind.budget / 1e6, within ? "within" : "OVER", run->seconds,
                        run->processor, loadAverage().c_str());
            failed += !within;
        }
    }
    if (runs("cue")) {
        // The renderer's own cost per frame, in this process.
        const auto cue = realCue(seconds);
        for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
            if (token && size.height() > 1080)
                continue;
            QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
            const auto start = Clock::now();
            for (int i = 0; i < frames; ++i) {
                canvas.fill(Qt::transparent);
                cue(i / 24.0 - 1, canvas);
            }
            std::printf("cue overlay renderer at %dx%d: %.2f ms a frame\n", size.width(), size.height(),
                        1000 * since(start) / frames);
        }
        const auto script = folder / "cue-filters.txt";
        const auto commands = folder / "cue-commands.txt";
        writeCuePeer(realCueSettings(seconds), frames, script, commands);
        const std::vector<std::string> ffmpegCue{
            "ffmpeg", "-y", "-v", "error", "-i", film.string(), "-filter_script:v", script.string(), "-an",
            "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
            (folder / "ffmpeg-cue.mov").string()};
        const bool compared = compareProcesses("burnt-in 1080p H.264 with the cue overlay (ffmpeg: drawbox, drawtext)",
                                               rounds, ours("cue"), ffmpegCue, frames)
                                  .has_value();
        if (!token)
            failed += !compareProcesses("burnt-in 1080p H.264 with the cue overlay against the encoder floor (ffmpeg, "
                                        "nothing drawn)", rounds, ours("cue"), ffmpegBare, frames);
        if (!compared || !showsCounterText(folder / "ours-cue.mov", seconds, frames / 2)) {
            std::printf("the burnt-in cue movie lacks its counter text: its figure does not count\n");
            ++failed;
        }
    }
    std::filesystem::remove_all(folder);
    return failed == 0 ? 0 : 1;
}
