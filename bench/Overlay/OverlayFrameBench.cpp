// One 1920 x 1080 overlay frame as the playback and export draw it: 8 streamers under way, 20
// punches (one lit), a flutter flashing, the strike zone, bars and all five text layers, against a
// plain fill of the same image as the floor. Run: overlay_bench (median of the repetitions).

#include "Support/BenchSmoke.h"
#include "Overlay/OverlayScene.h"
#include "Overlay/OverlayTextRenderer.h"
#include "Overlay/ShowOverlaySnapshot.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// The one moment that is drawn, in seconds. The streamer, punch and flutter times are offsets from
// it and move with it, but the cue in allTexts() is fixed at 40, 30 s later.
constexpr double frameTime = 10.0;

OverlayScene busyScene()
{
    OverlayScene scene;
    scene.transparentBackground = true; // as an alpha export frame
    auto streamers = std::make_shared<std::vector<OverlayScene::Streamer>>();
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::white, Qt::gray};
    // First values run from 10.1 to 10.8, all still ahead of the frame. The bound must not exceed
    // the eight entries of colours, which i indexes.
    for (int i = 0; i < 8; ++i)
        streamers->push_back({frameTime + 0.1 * (i + 1), 2.0, 0.04, colours[i], 0.8});
    // The scene shares ownership of the list, so it outlives this function.
    scene.streamers = streamers;
    auto punches = std::make_shared<std::vector<double>>();
    // Times run from 9.99 to 19.49 in half-second steps, so only the first lies before the frame.
    for (int i = 0; i < 20; ++i)
        punches->push_back(frameTime - 0.01 + 0.5 * i); // the first one is lit
    scene.punchTimes = punches;
    auto flutter = std::make_shared<std::vector<double>>();
    // Times run from 9.8 to 11.3, so the flutter has begun before the frame and goes on after it.
    for (int i = 0; i < 16; ++i)
        flutter->push_back(frameTime - 0.2 + 0.1 * i);
    scene.flutterTimes = flutter;
    scene.flashLength = 0.04;
    scene.punchOpacity = 0.6;
    return scene;
}

// Zero offsets leave the placement to the alignment, and the enabled background makes each text
// bring its box into the measured work.
ShowOverlayStyle styled(const char* h, const char* v, double size)
{
    ShowOverlayStyle style;
    style.alignH = h;
    style.alignV = v;
    style.offsetX = 0;
    style.offsetY = 0;
    style.fontSize = size;
    style.backgroundEnabled = true;
    return style;
}

// Two layers are built directly and the rest come from a show snapshot taken at frameTime.
std::vector<OverlayTextLayer> allTexts()
{
    std::vector<OverlayTextLayer> layers;
    layers.push_back(OverlayTextRenderer::layer(
        std::vector<OverlayTextRun>{{"4/4", QColor(255, 234, 0)}, {" | ", Qt::white}, {"112 | 3", Qt::white}},
        styled("Right", "Top", 96)));
    layers.push_back(OverlayTextRenderer::layer("1M1 The Long Way Home", styled("Center", "Bottom", 72)));
    ShowOverlaySnapshot show;
    ShowCueTiming next;
    next.name = "1M2 Arrival";
    next.start = 40;
    next.duration = 20;
    show.cues = {next};
    // Repeats the 40 of next.start, so change both together.
    show.scheduledEntrances = {{next, 40}};
    show.origin = 3600;
    show.timecode = styled("Left", "Top", 96);
    show.nextCue = styled("Left", "Bottom", 48);
    show.countdown = styled("Right", "Bottom", 48);
    for (auto& layer : show.textLayers(frameTime))
        layers.push_back(std::move(layer));
    return layers;
}

// Clears a 1920 x 1080 frame and draws the scene and texts into it, once per iteration.
void drawFrames(benchmark::State& state, const OverlayScene& scene, const std::vector<OverlayTextLayer>& texts)
{
    // Allocated once, outside the timed loop, so only clearing and drawing are measured.
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Without this, translucent shapes would pile up on the previous iteration's pixels.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        OverlayRenderer::draw(painter, image.size(), scene, frameTime, texts);
        // Painting must be finished before the pixels are handed on.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void overlayFrame(benchmark::State& state)
{
    // Both arguments are built once before the loop starts, so their cost stays out of the timing.
    drawFrames(state, busyScene(), allTexts());
}

void shapesOnly(benchmark::State& state)
{
    drawFrames(state, busyScene(), {});
}

void textsOnly(benchmark::State& state)
{
    OverlayScene scene;
    scene.transparentBackground = true;
    scene.showCueLayers = false;
    scene.showBlackBars = false;
    drawFrames(state, scene, allTexts());
}

// Repeats the image size, format and fill of drawFrames() without a painter; keep them alike, or
// the floor no longer fits the other results.
void plainFill(benchmark::State& state)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

// Aggregates only: the report gives the median and its companions, not each repetition.
BENCHMARK(overlayFrame)->Unit(benchmark::kMillisecond)->Repetitions(velmora::bench::smokeCount(15))->ReportAggregatesOnly(true);
BENCHMARK(shapesOnly)->Unit(benchmark::kMillisecond)->Repetitions(velmora::bench::smokeCount(15))->ReportAggregatesOnly(true);
BENCHMARK(textsOnly)->Unit(benchmark::kMillisecond)->Repetitions(velmora::bench::smokeCount(15))->ReportAggregatesOnly(true);
BENCHMARK(plainFill)->Unit(benchmark::kMillisecond)->Repetitions(velmora::bench::smokeCount(15))->ReportAggregatesOnly(true);
