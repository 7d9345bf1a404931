/*
 * Paints one streamer's bar and builds the texts that describe it. paint takes the frame from the
 * shared geometry and then splits by width: a thin bar is a single filled block, a wider one gets
 * a fill, a top line, an end edge, a border and, with enough room, a label. The label uses
 * labelFont and labelHeight, and toolTip joins name and accessibilityValue.
 */
#include "Timeline/StreamerBlockView.h"

#include "Controls/DS.h"
#include "CueModel/PaletteColorQt.h"
#include "CueModel/TextTrimming.h"
#include "State/AppState.h"
#include "Timeline/TimelinePainting.h"
#include "Timeline/TimelineTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace StreamerBlockView {

void paint(QPainter& painter, const TimelinePaintContext& context, const StreamerConfig& streamer, Look look)
{
    const TimelineRect frame = streamerBarFrame(context.mapping, context.layout, context.totalDuration, streamer);
    if (frame.height <= 0)
        return;
    const QRectF bar(frame.x, frame.y, frame.width, frame.height);
    const QColor color = toQColor(streamer.color);

    // Returns before the painter's state is saved, so no restore is owed on this path.
    if (bar.width() < thinWidth) {
        TimelinePainting::fillRect(painter, bar, thinColor(streamer, look));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = color;
    // Selection wins over hovering: a bar that is both is filled at 0.2.
    fill.setAlphaF(look.selected ? 0.2f : look.hovered ? 0.16f : 0.09f);
    TimelinePainting::fillRoundedRect(painter, bar, 3, fill);
    painter.fillRect(QRectF(bar.x(), bar.y(), bar.width(), 2), color);
    const double edgeWidth = std::min(bar.width(), 2.0);
    // On a bar 30 wide the edge starts 28 in and is 2 wide, so it ends at the bar's right side.
    TimelinePainting::fillRect(painter, QRectF(bar.x() + std::max(bar.width() - 2, 0.0), bar.y(), edgeWidth, bar.height()),
                               color);

    // The border lies inside the outline.
    const QColor border = look.selected  ? TimelineTheme::streamerSelectedBorder()
                          : look.hovered ? DS::borderStrong
                                         : DS::border;
    TimelinePainting::strokeRoundedRectInside(painter, bar, 3, look.selected ? 1.5 : 1, border);

    // A label of whitespace alone draws nothing. A bar 30 wide leaves a box of 20: 6 free on the
    // left and 4 on the right.
    if (bar.width() > 28 && streamer.label && !trimmingWhitespace(*streamer.label).empty()) {
        const QFont& font = labelFont();
        // Can be kept between paints because labelFont hands out one unchanging font.
        static const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(DS::textPrimary);
        const QRectF box(bar.x() + 6, bar.y() + 6, std::max(bar.width() - 10, 0.0), labelHeight());
        const QString label = QString::fromStdString(*streamer.label);
        const QString text = metrics.horizontalAdvance(label) <= box.width()
                                 ? label
                                 : metrics.elidedText(label, Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    painter.restore();
}

const QFont& labelFont()
{
    // Made once: resolving a font for every bar of every paint is costly.
    static const QFont font = DS::systemFont(12, QFont::Medium);
    return font;
}

double labelHeight()
{
    static const double height = QFontMetricsF(labelFont()).height();
    return height;
}

QColor thinColor(const StreamerConfig& streamer, Look look)
{
    // The outline colour replaces a selected streamer's own, so its palette colour isn't converted
    // and an empty QColor is passed.
    return thinColor(look.selected ? QColor() : toQColor(streamer.color), look);
}

QColor thinColor(const QColor& streamerColor, Look look)
{
    // The hit-point edge and the border fill a bar this thin; its selection shows as the outline colour.
    return look.selected ? TimelineTheme::streamerSelectedBorder() : streamerColor;
}

QString name(const StreamerConfig& streamer)
{
    return QString::fromStdString(streamer.label ? *streamer.label : streamer.color.name);
}

QString accessibilityValue(const AppState& state, const StreamerConfig& streamer, bool selected)
{
    // The duration is rounded to one decimal: 2.54 reads as 2.5.
    return QString("%1ends at %2, duration %3 seconds")
        .arg(selected ? "Selected, " : "")
        .arg(QString::fromStdString(state.smpteString(streamer.punchTime)))
        .arg(QString::asprintf("%.1f", streamer.duration));
}

QString toolTip(const AppState& state, const StreamerConfig& streamer)
{
    return name(streamer) + QStringLiteral(" \u00B7 ") + accessibilityValue(state, streamer, false);
}

} // namespace StreamerBlockView
