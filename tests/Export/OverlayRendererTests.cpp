// The overlay frame renderers of the exports: a cue renderer draws what the live overlay shows at
// the same time; flashes and streamers land on their frames only; an act renderer hands each act
// time to the right cue; and real transparent overlay movies come out of them.

#include "CueModel/CueTimingFixture.h"
#include "Export/ExportError.h"
#include "Export/ExportProbe.h"
#include "Export/FilmExporter.h"
#include "Export/VideoExporter.h"
#include "Overlay/OverlayScene.h"
#include "Overlay/OverlaySceneState.h"
#include "Overlay/OverlayTextRenderer.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Project/VelmoraProject.h"
#include "Show/ShowProject.h"
#include "Show/ShowTimecode.h"
#include "Support/FilmFixture.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <thread>

namespace velmora::test {
namespace {

const VideoExporter::Resolution small{320, 180};

QImage renderAt(const VideoExporter::Render& render, double t, VideoExporter::Resolution size = small)
{
    QImage buffer(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    render(t, buffer);
    return buffer;
}

QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y); }

bool rowHasColour(const QImage& image, int row, QColor colour)
{
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = QColor::fromRgba(image.pixel(x, row));
        if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8
            && std::abs(c.blue() - colour.blue()) < 8)
            return true;
    }
    return false;
}

bool rowIsClear(const QImage& image, int row)
{
    for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, row)) != 0)
            return false;
    return true;
}

StreamerConfig coloured(double punchTime, double duration, const char* hex)
{
    StreamerConfig streamer = streamerAt(punchTime, duration);
    streamer.widthProportion = 0.1;
    streamer.color = PaletteColor("Mark", hex);
    return streamer;
}

TEST(CueOverlayRenderer, ExportFrameEqualsTheLiveOverlayAtTheSameTime)
{
    AppState app{false};
    app.setMidiParser(plainCue(120, 4, 4, 32)); // 16 s of music
    app.setCountInBeats(4);
    app.setCueName("1M1 Opening");
    app.setCounterBackgroundEnabled(true);
    app.setActiveStreamers({coloured(9.5, 2, "#20C040")});
    app.setActivePunches({punchAt(3.0)});
    app.setActiveFlutters({flutterAt(5.0, 3, 0.25)});
    const auto render = VideoExporter::prepareCue(VelmoraProject(app), app.midiParser(), 24, small,
                                                  AppStateTypes::rawValue(app.projectFrameRate()), std::nullopt, true);
    // Count-in, bar one, a punch, a flutter flash, a streamer on its way, and past the end.
    for (double t : {-1.2, 0.0, 3.0, 5.25, 8.7, 16.0}) {
        app.setPlayheadPosition(t);
        const QImage live = OverlayRenderer::image(QSize(small.width, small.height),
                                                   OverlaySceneState::scene(app, true, true), t,
                                                   OverlaySceneState::texts(app, true));
        const QImage exported = renderAt(render, t);
        EXPECT_TRUE(live == exported) << "t = " << t;
    }
}

// A pixel of white text: nearly opaque and nearly white (the boxes behind are dark).
bool isTextWhite(QRgb pixel)
{
    return qAlpha(pixel) > 200 && qRed(pixel) > 180 && qGreen(pixel) > 180 && qBlue(pixel) > 180;
}

// Where `image` shows white text inside `box` (reference canvas points), on a grid of `step` points.
std::vector<bool> textMask(const QImage& image, const QRectF& box, int step)
{
    const double scale = image.width() / 1920.0;
    std::vector<bool> mask;
    for (int y = int(box.top()); y + step <= int(box.bottom()); y += step)
        for (int x = int(box.left()); x + step <= int(box.right()); x += step) {
            int white = 0, all = 0;
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx, ++all)
                    white += isTextWhite(image.pixel(int((x + dx) * scale), int((y + dy) * scale)));
            mask.push_back(2 * white >= all);
        }
    return mask;
}

// The full-size frame is drawn on a thread of its own, as the exporters draw, in the test program's
// (the app's) process-wide settings; its counter and timecode boxes hold the preview's texts in the
// places the preview shows them.
TEST(CueOverlayRenderer, FullSizeFrameFromAnExportThreadHoldsThePreviewsTexts)
{
    AppState app{false};
    app.setMidiParser(plainCue(120, 4, 4, 32));
    app.setCueName("1M1 Opening");
    app.setCounterBackgroundEnabled(true);
    ShowProject show("Show");
    ShowCue cue;
    cue.id = Uuid::random();
    cue.name = "1M1";
    cue.project.smpteTimecode = "01:00:10:00";
    cue.duration = 16;
    show.acts.front().cues = {cue};
    show.acts.front().selectedCueID = cue.id;
    show.timecodeStyle.backgroundEnabled = true;
    app.setShow(show);
    app.smpteTimecode = "01:00:10:00";
    const double t = 5.3;
    app.setPlayheadPosition(t);

    const VideoExporter::Resolution full{1920, 1080};
    const auto render = VideoExporter::prepareCue(VelmoraProject(app), app.midiParser(), 24, full,
                                                  AppStateTypes::rawValue(app.projectFrameRate()),
                                                  app.showOverlaySnapshot(), true);
    QImage exported;
    std::thread([&] { exported = renderAt(render, t, full); }).join();

    VisualizerPreviewView preview(app, false, true);
    preview.resize(960, 540);
    const QImage shown = preview.grab().toImage();
    const std::vector<OverlayTextLayer> layers = preview.texts();
    ASSERT_GE(layers.size(), 3u);
    struct Box {
        const char* name;
        const OverlayTextLayer& layer;
    };
    for (const Box& box : {Box{"counter", layers[0]}, Box{"timecode", layers[2]}}) {
        const QRectF frame = OverlayTextRenderer::frame(box.layer);
        const std::vector<bool> previewText = textMask(shown, frame, 2);
        const std::vector<bool> exportedText = textMask(exported, frame, 2);
        int inPreview = 0, inExport = 0, inBoth = 0;
        for (std::size_t i = 0; i < previewText.size(); ++i) {
            inPreview += previewText[i];
            inExport += exportedText[i];
            inBoth += previewText[i] && exportedText[i];
        }
        ASSERT_GT(inPreview, 100) << box.name << ": " << box.layer.text().toStdString();
        // The same strokes in the same places: most text of either image is text in the other.
        EXPECT_GT(inBoth, 0.8 * inPreview) << box.name;
        EXPECT_GT(inBoth, 0.8 * inExport) << box.name;
    }
}

TEST(CueOverlayRenderer, FlashesAndStreamersOnlyAtTheirFrames)
{
    VelmoraProject project;
    project.enableCounter = false;
    project.enableCueName = false;
    project.showHitZone = false;
    project.showBlackBars = false;
    project.activePunches = std::vector<PunchConfig>{punchAt(5.0)};
    project.activeStreamers = {coloured(10.0, 2.0, "#FF0000")};
    project.punchColorHex = "#0000FF";
    // A flash lasts one frame of the cue's rate: 25 fps gives 5.00 <= t < 5.04.
    const auto render = VideoExporter::prepareCue(project, plainCue(120, 4, 4, 32), 25, small, 25, std::nullopt, true);
    const int cx = small.width / 2, cy = small.height / 2;
    struct Case {
        double t;
        bool flash;
    };
    for (const Case& c : {Case{4.96, false}, Case{5.0, true}, Case{5.039, true}, Case{5.04, false}}) {
        const QImage frame = renderAt(render, c.t);
        EXPECT_EQ(qAlpha(at(frame, cx, cy)) == 255, c.flash) << "t = " << c.t;
        EXPECT_EQ(qBlue(at(frame, cx, cy)) == 255, c.flash) << "t = " << c.t;
    }
    // Exported at another rate, a flash keeps the cue's own frame: a 24 fps cue at 60 fps is lit for
    // three export frames (1/24 s), not one.
    project.activePunches = std::vector<PunchConfig>{punchAt(1.0)};
    const auto faster = VideoExporter::prepareCue(project, plainCue(120, 4, 4, 32), 60, small, 24, std::nullopt, true);
    for (const Case& c : {Case{1.0, true}, Case{1.0 + 1 / 60.0, true}, Case{1.0 + 2 / 60.0, true}, Case{1.0 + 3 / 60.0, false}})
        EXPECT_EQ(qBlue(at(renderAt(faster, c.t), cx, cy)) == 255, c.flash) << "t = " << c.t;

    // The streamer's right edge travels from x = 0 at 8 s to the right edge at 10 s; gone after.
    EXPECT_TRUE(rowIsClear(renderAt(render, 7.9), 10));
    const QImage half = renderAt(render, 9.0);
    EXPECT_EQ(qRed(at(half, cx - 2, 10)), 255);
    EXPECT_EQ(qAlpha(at(half, cx + 2, 10)), 0);
    EXPECT_EQ(qRed(at(renderAt(render, 10.0), small.width - 1, 10)), 255);
    EXPECT_TRUE(rowIsClear(renderAt(render, 10.001), 10));
    // The streamer's own punch flashes at its end.
    EXPECT_EQ(qBlue(at(renderAt(render, 10.0), cx, cy)), 255);
}

TEST(CueOverlayRenderer, WithoutCueLayersOnlyBarsAndShowTextsRemain)
{
    VelmoraProject project;
    project.activePunches = std::vector<PunchConfig>{punchAt(1.0)};
    const auto parser = plainCue(120, 4, 4, 32);
    const QImage layered = renderAt(VideoExporter::prepareCue(project, parser, 24, small, 24, std::nullopt, true), 1.0);
    const QImage bare = renderAt(VideoExporter::prepareCue(project, parser, 24, small, 24, std::nullopt, false), 1.0);
    const int cx = small.width / 2, cy = small.height / 2;
    EXPECT_EQ(qAlpha(at(layered, cx, cy)), 255);
    EXPECT_EQ(qAlpha(at(bare, cx, cy)), 0);
    // 2.39:1 bars on both; between them nothing of the cue (no strike zone at the right edge).
    EXPECT_EQ(at(bare, cx, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(at(bare, cx, small.height - 1), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(at(bare, small.width - 1, cy)), 0);
    EXPECT_EQ(qAlpha(at(layered, small.width - 1, cy)), 255);
}

// An act at 24 fps from 01:00:00:00 with the given cues; no film unless a length is given.
struct ActCue {
    const char* name;
    const char* start;
    double duration;
    double leadIn;
    std::vector<StreamerConfig> streamers;
    bool enabled = true;
    double postRoll = 0;
};

ShowProject act(const std::vector<ActCue>& cues, std::optional<double> film = std::nullopt)
{
    ShowProject show;
    ShowAct a;
    a.id = Uuid::random();
    a.name = "Act 1";
    a.origin = "01:00:00:00";
    a.frameRate = 24;
    if (film) {
        a.video = ShowVideo{};
        a.video->duration = *film;
    }
    for (const ActCue& spec : cues) {
        ShowCue cue;
        cue.id = Uuid::random();
        cue.name = spec.name;
        cue.enabled = spec.enabled;
        cue.duration = spec.duration;
        cue.leadIn = spec.leadIn;
        cue.project.smpteTimecode = spec.start;
        cue.project.additionalVideoTime = spec.postRoll;
        cue.project.enableCounter = false;
        cue.project.enableCueName = false;
        cue.project.activeStreamers = spec.streamers;
        a.cues.push_back(cue);
    }
    show.acts.push_back(a);
    show.selectedActID = a.id;
    show.timecodeStyle.enabled = false;
    show.nextCueStyle.enabled = false;
    show.countdownStyle.enabled = false;
    return show;
}

std::map<Uuid, VideoExporter::ParserRef> parsersOf(const ShowProject& show)
{
    std::map<Uuid, VideoExporter::ParserRef> parsers;
    for (const ShowCue& cue : show.acts.front().cues)
        parsers[cue.id] = plainCue(120, 4, 4, 32);
    return parsers;
}

TEST(ActOverlayRenderer, EachActTimeIsDrawnByTheCueThatOwnsIt)
{
    // Streamer colours tell the cues apart; each streamer shows only at the cue time that is checked.
    const ShowProject show = act({{"1M1", "01:00:10:00", 15, 2,
                                   {coloured(-0.5, 1, "#FF0000"), coloured(21, 2, "#00FF00"), coloured(-8.5, 1, "#FFFF00")}},
                                  {"1M2", "01:00:40:00", 10, 2, {coloured(-1, 1, "#0000FF")}}});
    const auto prepared = VideoExporter::prepareShow(show, parsersOf(show), 24, small);
    EXPECT_DOUBLE_EQ(prepared.duration, 50);
    const int middle = small.height / 2;
    // 9 s: the first cue's count-in at cue time -1 (its red streamer halfway across).
    EXPECT_TRUE(rowHasColour(renderAt(prepared.render, 9), middle, QColor(255, 0, 0)));
    // 38.5 s: the second cue at cue time -1.5.
    EXPECT_TRUE(rowHasColour(renderAt(prepared.render, 38.5), middle, QColor(0, 0, 255)));
    // 30 s (between the cues) and 1 s (before the first lead-in): the first cue without its layers,
    // so neither its green (cue time 20) nor its yellow (cue time -9) streamer, but the bars.
    for (double t : {30.0, 1.0}) {
        const QImage frame = renderAt(prepared.render, t);
        EXPECT_TRUE(rowIsClear(frame, middle)) << "t = " << t;
        EXPECT_EQ(at(frame, 10, 0), qRgba(0, 0, 0, 255)) << "t = " << t;
    }
}

// The error a preparation throws; none when it succeeds.
std::optional<Error> preparationError(const ShowProject& show, const std::map<Uuid, VideoExporter::ParserRef>& parsers)
{
    try {
        VideoExporter::prepareShow(show, parsers, 24, small);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

TEST(ActOverlayRenderer, LengthAndRefusals)
{
    // The film outlasts the cue (ending at 60 s); without a film the last cue's post-roll counts.
    const ShowProject filmed = act({{"1M1", "01:00:10:00", 50, 0, {}}}, 90.0);
    EXPECT_DOUBLE_EQ(VideoExporter::prepareShow(filmed, parsersOf(filmed), 24, small).duration, 90);
    const ShowProject postRolled = act({{"1M1", "01:00:01:00", 10, 0, {}}, {"1M2", "01:00:05:00", 70, 0, {}, true, 5}});
    EXPECT_DOUBLE_EQ(VideoExporter::prepareShow(postRolled, parsersOf(postRolled), 24, small).duration, 80);

    const auto empty = preparationError(act({{"1M1", "01:00:05:00", 70, 0, {}, false}}), {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message(), "The selected frame rate or export duration is invalid.");

    // An enabled cue without its MIDI file is named; disabled, it needs none.
    ShowProject two = act({{"1M1", "01:00:01:00", 10, 0, {}}, {"1M2", "01:00:20:00", 10, 0, {}}});
    auto parsers = parsersOf(two);
    parsers.erase(two.acts[0].cues[1].id);
    const auto missing = preparationError(two, parsers);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), Error::Domain::showExporter);
    EXPECT_EQ(missing->code(), 1);
    EXPECT_EQ(missing->message(), "MIDI is unavailable for \u201C1M2\u201D.");
    two.acts[0].cues[1].enabled = false;
    EXPECT_FALSE(preparationError(two, parsers));
}

// The alpha of the centre pixel of a movie's frame.
int centreAlpha(const std::filesystem::path& movie, int frame, int width, int height)
{
    const std::string rgba = rgbaFrame(movie, frame);
    if (rgba.size() != std::size_t(width) * height * 4)
        return -1;
    return static_cast<unsigned char>(rgba[((height / 2) * width + width / 2) * 4 + 3]);
}

VideoExporter::RendererSettings flashOnly(double punchTime, double rate)
{
    VideoExporter::RendererSettings s;
    s.frameRate = rate;
    s.resolution = {64, 36};
    s.includeCounter = false;
    s.includeCueName = false;
    s.includeHitZone = false;
    s.includeBlackBars = false;
    s.punches = {punchAt(punchTime)};
    return s;
}

TEST(CueOverlayMovie, WritesTheCountInAndTheCueFromTheMIDIFile)
{
    TempDir dir;
    // 2 s of music at 120 in 4/4, starting half a frame after 01:00:00:00 at 25 fps.
    MidiBuilder midi;
    midi.smpteOffset({0x21, 0, 0, 0, 50}).tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, 4);
    midi.write(dir.file("cue.mid"));

    VideoExporter::AlphaVideoRequest request;
    request.midiFile = dir.file("cue.mid");
    request.output = dir.file("cue.mov");
    request.totalVideoDuration = 2;
    request.overlay = flashOnly(0.015, 25);
    request.overlay.countIn = CountInPlan(8, 120, 4, 4, ClickPulse::notatedBeat); // two bars of 0.5 s beats
    VideoExporter::exportAlphaVideo(request);

    const auto video = stream(probe(request.output), "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video["codec_name"], "prores");
    EXPECT_EQ(video["pix_fmt"].get<std::string>().rfind("yuva444p", 0), 0u) << video["pix_fmt"];
    EXPECT_EQ(video["nb_read_frames"], "150"); // 4 s of count-in and 2 s of cue
    EXPECT_TRUE(stream(probe(request.output), "data").is_null());
    // Frame 100 is the cue's start moved by half a frame (0.02 s): the flash at 0.015 s is on it.
    EXPECT_EQ(centreAlpha(request.output, 99, 64, 36), 0);
    EXPECT_EQ(centreAlpha(request.output, 100, 64, 36), 255);
    EXPECT_EQ(centreAlpha(request.output, 101, 64, 36), 0);
}

TEST(CueOverlayMovie, RefusesBeforeAnyFileExists)
{
    TempDir dir;
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, 4);
    midi.write(dir.file("cue.mid"));
    struct Case {
        const char* midi;
        double total;
        std::optional<double> leadIn;
        const char* message; // empty: the MIDI file's own error
    };
    for (const Case& c : {Case{"missing.mid", 2, std::nullopt, ""},
                          Case{"cue.mid", 0, std::nullopt, "The selected frame rate or export duration is invalid."},
                          Case{"cue.mid", 2, std::numeric_limits<double>::quiet_NaN(),
                               "The selected frame rate or export duration is invalid."}}) {
        VideoExporter::AlphaVideoRequest request;
        request.midiFile = dir.file(c.midi);
        request.output = dir.file("cue.mov");
        request.totalVideoDuration = c.total;
        request.leadIn = c.leadIn;
        request.overlay = flashOnly(0, 25);
        try {
            VideoExporter::exportAlphaVideo(request);
            ADD_FAILURE() << c.midi << " " << c.total;
        } catch (const Error& error) {
            if (*c.message)
                EXPECT_EQ(error.message(), c.message);
            else
                EXPECT_NE(error.message().find("missing.mid"), std::string::npos) << error.message();
        }
        EXPECT_FALSE(std::filesystem::exists(request.output));
    }
}

TEST(ActOverlayMovie, AnActWritesATransparentMovieWithItsStartTimecode)
{
    TempDir dir;
    ShowProject show = act({{"1M1", "01:00:01:00", 1, 0, {}}});
    show.acts[0].frameRate = 25;
    show.acts[0].cues[0].project.showBlackBars = false;
    show.acts[0].cues[0].project.showHitZone = false;
    show.acts[0].cues[0].project.activePunches = std::vector<PunchConfig>{punchAt(0.52)};
    const auto prepared = VideoExporter::prepareShow(show, parsersOf(show), 25, {64, 36});
    ASSERT_DOUBLE_EQ(prepared.duration, 2);

    OverlayMovieWriter::Request movie;
    movie.output = dir.file("act.mov");
    movie.frameRate = prepared.frameRate;
    movie.width = prepared.resolution.width;
    movie.height = prepared.resolution.height;
    movie.duration = prepared.duration;
    movie.timeReference = MediaTimeReference{*ShowTimecode::seconds(show.acts[0].origin, 25), 25, false};
    VideoExporter::writeVideo(movie, prepared.render);

    const auto probed = probe(movie.output);
    const auto video = stream(probed, "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video["pix_fmt"].get<std::string>().rfind("yuva444p", 0), 0u) << video["pix_fmt"];
    EXPECT_EQ(video["nb_read_frames"], "50");
    EXPECT_EQ(video["tags"]["timecode"], "01:00:00:00");
    EXPECT_FALSE(stream(probed, "data").is_null());
    // The punch 0.52 s into the cue that starts 1 s into the act: frame 38 (1.52 s) only.
    EXPECT_EQ(centreAlpha(movie.output, 37, 64, 36), 0);
    EXPECT_EQ(centreAlpha(movie.output, 38, 64, 36), 255);
    EXPECT_EQ(centreAlpha(movie.output, 39, 64, 36), 0);
}

TEST(ActOverlayMovie, AnActFilmCarriesItsCuesPunchBurntIn)
{
    TempDir dir;
    FilmFixtureSpec spec; // 3 s at 25 fps, 160 x 90
    spec.audioTracks = 0;
    ShowProject show = act({{"1M1", "01:00:01:00", 1, 0, {}}}, 3.0);
    show.acts[0].frameRate = 25;
    VelmoraProject& cue = show.acts[0].cues[0].project;
    cue.showBlackBars = false;
    cue.showHitZone = false;
    cue.punchColorHex = "#FF0000";
    cue.activePunches = std::vector<PunchConfig>{punchAt(0.52)};
    const auto prepared = VideoExporter::prepareShow(show, parsersOf(show), 25, {160, 90});

    FilmExporter::Request request;
    request.film = filmFixture(spec);
    request.destination = dir.file("Act 1.mov");
    request.width = 160;
    request.height = 90;
    request.frameRate = 25;
    FilmExporter::exportFilm(request, prepared.render);

    EXPECT_EQ(stream(probe(request.destination), "video")["nb_read_frames"], "75");
    // The punch at act time 1.52 s is on frame 38 only, at the centre of the picture.
    const auto centre = [&](int frame) {
        const std::string rgba = rgbaFrame(request.destination, frame);
        return rgba.size() == 160u * 90 * 4 ? QColor(static_cast<unsigned char>(rgba[(45 * 160 + 80) * 4]),
                                                     static_cast<unsigned char>(rgba[(45 * 160 + 80) * 4 + 1]),
                                                     static_cast<unsigned char>(rgba[(45 * 160 + 80) * 4 + 2]))
                                            : QColor();
    };
    const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 70 && c.blue() < 70; };
    EXPECT_FALSE(red(centre(37)));
    EXPECT_TRUE(red(centre(38))) << centre(38).name().toStdString();
    EXPECT_FALSE(red(centre(39)));
}

} // namespace
} // namespace velmora::test
