// Paints a 1,600-point view of a three-hour cue's timeline: 5,000 streamers, 5,000 punches, 1,000
// markers and 20,000 click events. "cold" repaints everything (the cached background too, as after
// a state change or a scroll); "warm" repaints the whole view over the cached background (a hover, an
// expose); "playhead" is a playback frame: the playhead moves a sixtieth of a second and the strips
// the view asks to repaint for it are repainted. The fitted cue is also painted with ten times the
// events (50,000 streamers, 50,000 punches, 10,000 markers, 200,000 clicks): far more than the view
// has pixel columns, so its time should stay near the plain case's. The off-screen cases keep the
// view fixed and put 500 or 50,000 events outside it.
//
// With VELMORA_TIMELINE_PICTURES set to a folder, every case saves the picture of its first paint
// there, so a change to the painting can be checked to leave every picture the same byte for byte.
#include "Support/BenchSmoke.h"
#include "CueModel/MIDIParser.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Timeline/PlayheadView.h"
#include "Timeline/TimelineCanvas.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr double cueSeconds = 3 * 3600;
constexpr int viewWidth = 1600;

std::shared_ptr<const MIDIParser> threeHourCue()
{
    return velmora::test::parsedCue(velmora::test::plainCueMidi({.quarterNotes = cueSeconds * 2})); // 21,600 quarter notes
}

// Events spread evenly over [from, to).
void fill(AppState& state, int streamers, int punches, int markers, int clicks, double from, double to)
{
    auto at = [&](int i, int count) { return from + (to - from) * (i + 0.5) / count; };
    std::vector<StreamerConfig> s(static_cast<std::size_t>(streamers));
    for (int i = 0; i < streamers; ++i) {
        s[std::size_t(i)].id = Uuid::random();
        s[std::size_t(i)].punchTime = at(i, streamers);
        s[std::size_t(i)].duration = 2;
        s[std::size_t(i)].color = PaletteColor(Uuid::random(), "Green", "#33CC66");
        s[std::size_t(i)].label = "Hit " + std::to_string(i);
    }
    state.setActiveStreamers(std::move(s));
    std::vector<PunchConfig> p(static_cast<std::size_t>(punches));
    for (int i = 0; i < punches; ++i) {
        p[std::size_t(i)].id = Uuid::random();
        p[std::size_t(i)].punchTime = at(i, punches) + 0.25;
    }
    state.setActivePunches(std::move(p));
    std::vector<MIDIMarker> m(static_cast<std::size_t>(markers));
    for (int i = 0; i < markers; ++i) {
        m[std::size_t(i)].id = Uuid::random();
        m[std::size_t(i)].text = "Marker " + std::to_string(i);
        m[std::size_t(i)].timeInSeconds = at(i, markers);
    }
    state.setEmbeddedMarkers(std::move(m));
    // Gates and pulse changes on beats (2 per second at 120 bpm), one of each per slot at most.
    std::vector<ClickEvent> c;
    const int slotCount = clicks / 2;
    for (int i = 0; i < slotCount; ++i) {
        const double beatIndex = std::floor(at(i, slotCount) * 2);
        const auto bar = std::int64_t(beatIndex / 4) + 1;
        const auto beat = std::int64_t(std::fmod(beatIndex, 4)) + 1;
        c.emplace_back(bar, beat, i % 2 ? ClickEvent::Kind::clickIn : ClickEvent::Kind::clickOut);
        c.emplace_back(bar, beat, ClickEvent::Kind::pulse, i % 3 ? ClickPulse::eighth : ClickPulse::dottedQuarter);
    }
    state.setClickEvents(std::move(c));
}

struct Rig {
    AppState state{false};
    TimelineCanvas canvas{state};
    QImage image{viewWidth, 420, QImage::Format_ARGB32_Premultiplied};

    explicit Rig(double pointsPerSecond)
    {
        state.setMidiParser(threeHourCue());
        state.setTimelineDisplayMode(AppState::TimelineDisplayMode::barsAndBeats);
        canvas.resize(viewWidth, 420);
        canvas.setTotalDuration(cueSeconds);
        canvas.setTimelineWidth(pointsPerSecond > 0 ? cueSeconds * pointsPerSecond : viewWidth - 124);
    }
    void paint(bool cold)
    {
        if (cold) // a scroll by a hair invalidates the cached background
            canvas.setScrollX(canvas.scrollX() == 0 ? 1e-9 : 0);
        canvas.render(&image);
    }
    // One playback frame: the transport sends the new time, and the strips of the old and the new
    // playhead (the region the view asks to repaint) are painted.
    void playbackFrame()
    {
        const double from = playhead;
        playhead += 1.0 / 60;
        state.playheadPublisher().send(playhead);
        const TimelinePaintContext c = canvas.context(0, canvas.width());
        QRegion region;
        for (double time : {from, playhead}) {
            const TimelineRect strip = PlayheadView::strip(c, PlayheadView::x(c, time));
            region += QRectF(canvas.widgetX(c.mapping.startTime) - c.x(c.mapping.startTime) + strip.x, strip.y,
                             strip.width, strip.height)
                          .toAlignedRect();
        }
        canvas.render(&image, region.boundingRect().topLeft(), region);
    }
    double playhead = 5400;
};

void report(benchmark::State& run, int events)
{
    run.counters["events"] = events;
}

// The picture as the case first painted it, named by the case and its arguments, when a folder is asked for.
void savePicture(const char* benchmark, const benchmark::State& run, int arguments, const QImage& image)
{
    const char* folder = std::getenv("VELMORA_TIMELINE_PICTURES");
    if (!folder || !*folder)
        return;
    QString name = QString::fromLatin1(benchmark);
    for (int i = 0; i < arguments; ++i)
        name += QStringLiteral("-%1").arg(run.range(i));
    image.save(QDir(QString::fromLocal8Bit(folder)).filePath(name + ".png"));
}

// The full cue at the default zoom (20 points a second, about 80 s in view), or fitted to the view;
// repainted cold (1), warm (0) or for a playback frame (2); with `events` times the events.
void wholeCue(benchmark::State& run)
{
    const bool fitted = run.range(0) == 1;
    const bool cold = run.range(1) == 1;
    const bool playback = run.range(1) == 2;
    const int times = int(run.range(2));
    Rig rig(fitted ? 0 : 20);
    fill(rig.state, 5000 * times, 5000 * times, 1000 * times, 20000 * times, 0, cueSeconds);
    rig.canvas.setScrollX(fitted ? 0 : 20 * 5400); // the middle of the cue
    rig.paint(true);
    savePicture("wholeCue", run, 3, rig.image);
    for (auto _ : run) {
        if (playback)
            rig.playbackFrame();
        else
            rig.paint(cold);
    }
    report(run, 31000 * times);
}

// The same view (10 minutes in, at 20 points a second) with `n` events of every kind off screen.
void offScreen(benchmark::State& run)
{
    const int n = int(run.range(0));
    Rig rig(20);
    fill(rig.state, n, n, n / 5, 4 * n, 3600, cueSeconds); // all after the first hour
    rig.canvas.setScrollX(20 * 600);
    rig.paint(true);
    savePicture("offScreen", run, 1, rig.image);
    for (auto _ : run)
        rig.paint(true);
    report(run, n);
}

// On a shared machine one figure says little: each case gives the min, median and max of its repetitions
// (the mean and median come with every benchmark).
double nth(std::vector<double> v, double fraction)
{
    const auto at = v.begin() + long(double(v.size() - 1) * fraction + 0.5);
    std::nth_element(v.begin(), at, v.end());
    return *at;
}
double least(const std::vector<double>& v) { return nth(v, 0); }
double most(const std::vector<double>& v) { return nth(v, 1); }

void spread(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)
        ->Repetitions(velmora::bench::smokeCount(15))
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", least)
        ->ComputeStatistics("max", most);
}

} // namespace

BENCHMARK(wholeCue)
    ->ArgNames({"fit", "cold", "events"})
    ->Args({1, 1, 1})
    ->Args({1, 0, 1})
    ->Args({1, 2, 1})
    ->Args({1, 1, 10})
    ->Args({1, 0, 10})
    ->Args({1, 2, 10})
    ->Args({0, 1, 1})
    ->Args({0, 0, 1})
    ->Args({0, 2, 1})
    ->Apply(spread);
BENCHMARK(offScreen)->Arg(500)->Arg(50000)->Apply(spread);
