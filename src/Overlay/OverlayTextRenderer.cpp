/*
 * Builds one-line text layers from a style, works out their frames on the reference canvas and
 * paints them. A text goes through layer(), textSize() and frame() to draw(), which scales the
 * painter so that fonts, padding and offsets all stay in reference units. Frames are worked out
 * anew from the layer on each call, so code that asks frame() for a box gets the one draw()
 * paints. The functions share no state of their own; fonts come from OverlayTypography.
 */
#include "Overlay/OverlayTextRenderer.h"

#include "Overlay/OverlayGlyphImages.h"
#include "Overlay/OverlayTypography.h"
#include "Overlay/RasterBands.h"
#include "Overlay/RenderingConstants.h"
#include "Overlay/ShowOverlayRenderer.h"
#include "Overlay/ShowOverlaySnapshot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Caps the whole frame, padding included, so a text wider than 1804.8 - 24 = 1780.8 is elided.
constexpr double maximumWidth = 0.94 * RenderingConstants::referenceWidth; // 1804.8
constexpr double leftBase = 0.03 * RenderingConstants::referenceWidth;     // 57.6
constexpr double rightEdge = 0.97 * RenderingConstants::referenceWidth;    // 1862.4
constexpr double topBase = 0.04 * RenderingConstants::referenceHeight;     // 43.2
constexpr double bottomEdge = 0.96 * RenderingConstants::referenceHeight;  // 1036.8
constexpr double paddingX = 12;
constexpr double paddingY = 6;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Keeps a NaN or infinite offset from spreading into the frame's position.
double finiteOr(std::optional<double> value, double fallback)
{
    return value && std::isfinite(*value) ? *value : fallback;
}

// Replaces the colour's own alpha. The finite check comes first because std::clamp would let NaN
// through; 1.5 becomes 1 and NaN becomes opaque.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0));
    return color;
}

// Draws runs that together fit `width`, the run colours kept; a text too wide ends in an ellipsis.
void drawRuns(QPainter& painter, const OverlayTextLayer& layer, const QRectF& box)
{
    const QFontMetricsF metrics(layer.font);
    const QString full = layer.text();
    std::vector<OverlayTextRun> shown = layer.runs;
    double width = metrics.horizontalAdvance(full);
    if (width > box.width()) {
        const QString elided = metrics.elidedText(full, Qt::ElideRight, box.width());
        const bool ellipsis = elided.endsWith(QChar(0x2026));
        // Number of characters of the original text that survive: "Abcdef" elided to "Abc…" has
        // size 4, so keep is 3.
        qsizetype keep = ellipsis ? elided.size() - 1 : elided.size();
        shown.clear();
        // Starts as the first run's colour, so the ellipsis has a colour even when no character is
        // kept.
        QColor last = layer.runs.empty() ? QColor(Qt::white) : layer.runs.front().color;
        // Cuts the runs to `keep` characters in total. With keep 5 and runs of 3 and 4 characters,
        // the first stays whole, the second is cut to 2, and keep ends at -2, which stops the
        // loop.
        for (const OverlayTextRun& run : layer.runs) {
            if (keep <= 0)
                break;
            shown.push_back({run.text.left(keep), run.color});
            last = run.color;
            keep -= run.text.size();
        }
        if (ellipsis)
            shown.push_back({QString(QChar(0x2026)), last});
        width = metrics.horizontalAdvance(elided);
    }
    // Centred unless a side flag is set: a text 200 wide in a box 300 wide starting at 10 begins
    // at 60 centred and at 110 right-aligned.
    double x = box.left();
    if (layer.alignment & Qt::AlignRight)
        x = box.right() - width;
    else if (!(layer.alignment & Qt::AlignLeft))
        x = box.left() + (box.width() - width) / 2;
    // The position given to drawText is on the baseline, so the ascent is added to the box's top.
    const double baseline = box.top() + metrics.ascent();
    for (const OverlayTextRun& run : shown) {
        OverlayGlyphImages::drawText(painter, QPointF(x, baseline), run.text, layer.font, run.color);
        x += metrics.horizontalAdvance(run.text);
    }
}

} // namespace

QString OverlayTextLayer::text() const
{
    QString joined;
    for (const OverlayTextRun& run : runs)
        joined += run.text;
    return joined;
}

namespace OverlayTextRenderer {

Attributes attributes(const ShowOverlayStyle& style, std::optional<QColor> color)
{
    Attributes result;
    // Scale 1 keeps the font in reference units; draw() does the scaling through the painter.
    result.font = OverlayTypography::font(style.fontName, style.fontSize, style.bold, style.italic, 1);
    result.font.setUnderline(style.underline);
    result.color = withOpacity(color.value_or(ShowOverlayRenderer::color(style.colorHex)), style.opacity);
    result.underline = style.underline;
    // An unset alignH equals neither string and so centres, as an unknown value does.
    if (style.alignH == "Left")
        result.alignment = Qt::AlignLeft;
    else if (style.alignH == "Right")
        result.alignment = Qt::AlignRight;
    else
        result.alignment = Qt::AlignHCenter;
    return result;
}

QString oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line)
        if (isLineBreak(c))
            c = QLatin1Char(' ');
    return line;
}

// The runs keep the colours they came with; the style gives only font and alignment here. Its copy
// goes along because frame() and draw() read position, background and enabled state from it.
Layer layer(std::vector<OverlayTextRun> runs, const ShowOverlayStyle& style)
{
    const Attributes base = attributes(style);
    Layer result;
    result.runs = std::move(runs);
    result.font = base.font;
    result.alignment = base.alignment;
    result.style = style;
    return result;
}

Layer layer(const std::string& text, const ShowOverlayStyle& style)
{
    const Attributes base = attributes(style);
    return layer(std::vector<OverlayTextRun>{{oneLine(QString::fromStdString(text)), base.color}}, style);
}

QSizeF textSize(const Layer& layer)
{
    const QFontMetricsF metrics(layer.font);
    return {metrics.horizontalAdvance(layer.text()), metrics.height()};
}

// A 300 x 60 text gives a 324 x 72 box. Aligned "Right" without offset it starts at 1862.4 - 324 =
// 1538.4. A positive offsetY moves it up: "Bottom" with offsetY 10 gives 1036.8 - 72 - 10 = 954.8.
// Aligned positions are not held to the canvas, so a large offset can push the box off it.
QRectF frame(const QSizeF& size, const ShowOverlayStyle& style)
{
    constexpr double W = RenderingConstants::referenceWidth;
    constexpr double H = RenderingConstants::referenceHeight;
    const double w = std::min(size.width() + 2 * paddingX, maximumWidth);
    const double h = size.height() + 2 * paddingY;
    double x = 0;
    if (style.alignH) {
        const double base = *style.alignH == "Left" ? leftBase : *style.alignH == "Right" ? rightEdge - w : (W - w) / 2;
        x = base + finiteOr(style.offsetX, 0);
    } else {
        // Without an alignment, x is the box's centre as a fraction of the canvas, and the box is
        // held inside: 0.05 with w 324 gives 96 - 162 = -66, which becomes 0.
        double candidate = style.x * W - w / 2;
        if (std::isnan(candidate))
            candidate = 0;
        x = std::min(W - w, std::max(0.0, candidate));
    }
    double y = 0;
    if (style.alignV) {
        const double base = *style.alignV == "Top" ? topBase : *style.alignV == "Bottom" ? bottomEdge - h : (H - h) / 2;
        y = base - finiteOr(style.offsetY, 0);
    } else {
        double candidate = style.y * H - h / 2;
        if (std::isnan(candidate))
            candidate = 0;
        // If the box were taller than the canvas, H - h would win and the box would stick out at
        // the top.
        y = std::min(H - h, std::max(0.0, candidate));
    }
    return {x, y, w, h};
}

QRectF frame(const Layer& layer)
{
    return frame(textSize(layer), layer.style);
}

void draw(QPainter& painter, const QSizeF& surfaceSize, const std::vector<Layer>& layers)
{
    painter.save();
    // The axes scale separately, so a surface that is not 16:9 stretches the texts.
    painter.scale(surfaceSize.width() / RenderingConstants::referenceWidth,
                  surfaceSize.height() / RenderingConstants::referenceHeight);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    for (const Layer& layer : layers) {
        if (!layer.style.enabled || layer.text().isEmpty())
            continue;
        const QRectF box = frame(layer);
        if (layer.style.backgroundEnabled) {
            QPainterPath background;
            background.addRoundedRect(box, RenderingConstants::textBackgroundCornerRadius,
                                      RenderingConstants::textBackgroundCornerRadius);
            RasterBands::fillPath(painter, background,
                                  withOpacity(ShowOverlayRenderer::color(layer.style.backgroundHex),
                                              layer.style.backgroundOpacity));
        }
        // Taking the padding off gives back the measured text width, unless frame() capped it;
        // then drawRuns() elides.
        drawRuns(painter, layer, box.adjusted(paddingX, paddingY, -paddingX, -paddingY));
    }
    painter.restore();
}

} // namespace OverlayTextRenderer

// Disabled and empty texts stay in the list, because PreviewOverlayEditor::layers() tells the
// entries apart by their position.
std::vector<OverlayTextLayer> ShowOverlaySnapshot::textLayers(double at) const
{
    std::vector<OverlayTextLayer> layers;
    for (const auto& [text, style] : labels(at))
        layers.push_back(OverlayTextRenderer::layer(text, style));
    return layers;
}
