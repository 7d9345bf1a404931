/*
 * Picks the end label's colour and assembles the counter line as coloured runs, which the text
 * renderer turns into one layer. The reading decides the content: past the end the label replaces
 * everything else.
 */
#include "Overlay/OverlayCounter.h"

#include "CueModel/PaletteColorQt.h"

#include <QString>

namespace OverlayCounter {

QColor endColor(const std::vector<PaletteColor>& palette)
{
    for (const PaletteColor& entry : palette)
        if (QString::fromStdString(entry.name).toLower() == QLatin1String("red"))
            return toQColor(entry);
    return QColor::fromRgbF(1.0f, 0.15f, 0.0f, 1.0f);
}

OverlayTextLayer layer(const CueCounter::Reading& reading, const ShowOverlayStyle& style, const QColor& leadColor,
                       const QColor& endColor, const std::string& endLabel)
{
    using OverlayTextRenderer::attributes;
    using OverlayTextRenderer::oneLine;
    const QColor own = attributes(style).color;
    std::vector<OverlayTextRun> runs;
    if (reading.pastEnd) {
        runs.push_back({oneLine(QString::fromStdString(endLabel)), attributes(style, endColor).color});
    } else {
        // The separator belongs to the lead, so an empty lead leaves the bar and beat alone on the
        // line, without a stray " | " before them.
        if (!reading.lead.empty()) {
            runs.push_back({oneLine(QString::fromStdString(reading.lead)), attributes(style, leadColor).color});
            runs.push_back({QStringLiteral(" | "), own});
        }
        runs.push_back({QString::fromStdString(reading.barBeatText()), own});
    }
    return OverlayTextRenderer::layer(std::move(runs), style);
}

} // namespace OverlayCounter
