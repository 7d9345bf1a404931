#include "Timeline/TimelineEventMarkerGlyph.h"

#include "Controls/AccessibilityPreferences.h"
#include "Controls/DS.h"
#include "State/AppState.h"
#include "Timeline/TimelinePainting.h"
#include "Timeline/TimelineTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace TimelineEventMarkerGlyph {

QColor color(TimelineEventMarkerKind kind)
{
    return kind == TimelineEventMarkerKind::punch ? QColor::fromRgbF(0.91f, 0.59f, 0.18f)
                                                  : QColor::fromRgbF(0.16f, 0.70f, 0.65f);
}

QString label(TimelineEventMarkerKind kind)
{
    return kind == TimelineEventMarkerKind::punch ? QStringLiteral("Punch") : QStringLiteral("Flutter");
}

QString deleteActionName(TimelineEventMarkerKind kind)
{
    return QStringLiteral("Delete ") + label(kind);
}

QString accessibilityValue(const AppState& state, double time, bool selected)
{
    const QString smpte = QString::fromStdString(state.smpteString(time));
    return selected ? QStringLiteral("Selected, ") + smpte : smpte;
}

void paint(QPainter& painter, const QRectF& frame, TimelineEventMarkerKind kind, bool selected,
           const TimelineEventMarkerLayout& layout, bool increasedContrast)
{
    const QColor kindColor = color(kind);
    const QPointF centre = frame.center();
    const double v = layout.visualHeight;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // The stem, with a 26-point gap around the symbol.
    QColor stem = kindColor;
    stem.setAlphaF(increasedContrast ? 1.0f : 0.6f);
    if (v / 2 > 13) {
        TimelinePainting::fillRect(painter, QRectF(centre.x() - 0.5, centre.y() - v / 2, 1, v / 2 - 13), stem);
        TimelinePainting::fillRect(painter, QRectF(centre.x() - 0.5, centre.y() + 13, 1, v / 2 - 13), stem);
    } else {
        // Short stems run from the symbol out to 13 points either way.
        TimelinePainting::fillRect(painter, QRectF(centre.x() - 0.5, centre.y() - 13, 1, 13 - v / 2), stem);
        TimelinePainting::fillRect(painter, QRectF(centre.x() - 0.5, centre.y() + v / 2, 1, 13 - v / 2), stem);
    }

    if (selected) {
        QPainterPath square;
        square.addRoundedRect(QRectF(centre.x() - 11, centre.y() - 11, 22, 22), 4, 4);
        painter.fillPath(square, DS::controlOn);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(centre.x() - 10.25, centre.y() - 10.25, 20.5, 20.5), 3.25, 3.25);
        painter.setPen(QPen(DS::accentIndicator, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(inner);
    }

    painter.setPen(Qt::NoPen);
    if (kind == TimelineEventMarkerKind::punch) {
        painter.setBrush(kindColor);
        painter.drawEllipse(centre, 5, 5);
    } else {
        // Two rings at -4 and 0 points, then a dot at +4 on top.
        for (double dx : {-4.0, 0.0}) {
            const QPointF c(centre.x() + dx, centre.y());
            painter.setPen(Qt::NoPen);
            painter.setBrush(TimelineTheme::trackBG());
            painter.drawEllipse(c, 4, 4);
            if (selected) {
                painter.setBrush(DS::controlOn);
                painter.drawEllipse(c, 4, 4);
            }
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(kindColor, 1.5));
            painter.drawEllipse(c, 3.25, 3.25);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(kindColor);
        painter.drawEllipse(QPointF(centre.x() + 4, centre.y()), 4, 4);
    }
    painter.restore();
}

void paint(QPainter& painter, const TimelinePaintContext& context, TimelineEventMarkerKind kind, double time,
           bool selected)
{
    const TimelineRect frame = eventMarkerFrame(context.mapping, context.layout, context.totalDuration, time);
    paint(painter, QRectF(frame.x, frame.y, frame.width, frame.height), kind, selected,
          eventMarkerLayout(context.layout.trackHeight), AccessibilityPreferences::shared().increasedContrast());
}

} // namespace TimelineEventMarkerGlyph
