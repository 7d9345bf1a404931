// The overlay frame renderers of the exports: a cue renderer draws what the live overlay shows at
// the same time; flashes and streamers land on their frames only; an act renderer hands each act
// time to the right cue; and real transparent overlay movies come out of them.

#include "CueModel/CueTimingFixture.h"
#include "Export/ExportError.h"
#include "Export/ExportProbe.h"
#include "Export/VideoExporter.h"
#include "Overlay/OverlayScene.h"
#include "Overlay/OverlaySceneState.h"
#include "Project/VelmoraProject.h"
#include "Show/ShowProject.h"
#include "Show/ShowTimecode.h"
#include "Support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>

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

} // namespace
} // namespace velmora::test
