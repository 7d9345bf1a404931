// What the cue's two overlay texts say at the playhead: the counter line and the cue name.

#include "Overlay/OverlayTextRenderer.h"
#include "State/AppState.h"

#include <QString>

#include <cstdio>

namespace {

// The end label's colour: the palette's first entry named red (any letter case), read leniently.
QColor endColor(const std::vector<PaletteColor>& palette)
{
    for (const PaletteColor& entry : palette)
        if (QString::fromStdString(entry.name).toLower() == QLatin1String("red"))
            return toQColor(entry);
    return QColor::fromRgbF(1.0f, 0.15f, 0.0f, 1.0f);
}

} // namespace

std::vector<OverlayTextLayer> AppState::cueTextLayers()
{
    using OverlayTextRenderer::attributes;
    using OverlayTextRenderer::oneLine;
    const ShowOverlayStyle counterStyle = appearanceStyle(AppearanceElement::counter);
    const QColor own = attributes(counterStyle).color;

    const std::string countIn = enableCountInOverlay() ? currentCountInOverlayText() : std::string();
    const std::string meter = enableMeterOverlay() ? currentMeterOverlayText() : std::string();
    const std::string& lead = countIn.empty() ? meter : countIn;

    std::vector<OverlayTextRun> runs;
    if (isPastMidiEnd()) {
        runs.push_back({oneLine(QString::fromStdString(endLabel())), attributes(counterStyle, endColor(colorPalette())).color});
    } else {
        if (!lead.empty()) {
            runs.push_back({oneLine(QString::fromStdString(lead)), attributes(counterStyle, meterTextColor()).color});
            runs.push_back({QStringLiteral(" | "), own});
        }
        char beat[32];
        std::snprintf(beat, sizeof beat, currentBeatsPerBar() >= 10 ? "%02lld" : "%lld",
                      static_cast<long long>(currentBeatNumber()));
        runs.push_back({QString::number(currentBarNumber()) + QStringLiteral(" | ") + QString::fromLatin1(beat), own});
    }
    std::vector<OverlayTextLayer> layers;
    layers.push_back(OverlayTextRenderer::layer(std::move(runs), counterStyle));
    layers.push_back(OverlayTextRenderer::layer(cueName(), appearanceStyle(AppearanceElement::cueName)));
    return layers;
}
