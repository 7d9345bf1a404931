#include "Timeline/StreamerBlockView.h"

#include "Controls/DS.h"
#include "CueModel/PaletteColorQt.h"
#include "CueModel/TextTrimming.h"
#include "State/AppState.h"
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

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.addRoundedRect(bar, 3, 3);
    QColor fill = color;
    fill.setAlphaF(look.selected ? 0.2f : look.hovered ? 0.16f : 0.09f);
    painter.fillPath(body, fill);
    painter.fillRect(QRectF(bar.x(), bar.y(), bar.width(), 2), color);
    const double edgeWidth = std::min(bar.width(), 2.0);
    painter.fillRect(QRectF(bar.x() + std::max(bar.width() - 2, 0.0), bar.y(), edgeWidth, bar.height()), color);

    // The border lies inside the outline.
    const double lineWidth = look.selected ? 1.5 : 1;
    const QColor border = look.selected  ? TimelineTheme::streamerSelectedBorder()
                          : look.hovered ? DS::borderStrong
                                         : DS::border;
    QPainterPath inner;
    const double inset = lineWidth / 2;
    inner.addRoundedRect(bar.adjusted(inset, inset, -inset, -inset), std::max(3 - inset, 0.0), std::max(3 - inset, 0.0));
    painter.setPen(QPen(border, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);

    if (bar.width() > 28 && streamer.label && !trimmingWhitespace(*streamer.label).empty()) {
        const QFont font = DS::systemFont(12, QFont::Medium);
        painter.setFont(font);
        painter.setPen(DS::textPrimary);
        const QRectF box(bar.x() + 6, bar.y() + 6, std::max(bar.width() - 10, 0.0), QFontMetricsF(font).height());
        const QString text =
            QFontMetricsF(font).elidedText(QString::fromStdString(*streamer.label), Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    painter.restore();
}

QString name(const StreamerConfig& streamer)
{
    return QString::fromStdString(streamer.label ? *streamer.label : streamer.color.name);
}

QString accessibilityValue(const AppState& state, const StreamerConfig& streamer, bool selected)
{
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
