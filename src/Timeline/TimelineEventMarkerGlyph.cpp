#include "Timeline/TimelineEventMarkerGlyph.h"

#include "Controls/AccessibilityPreferences.h"
#include "Controls/DS.h"
#include "State/AppState.h"
#include "Timeline/TimelinePainting.h"
#include "Timeline/TimelineTheme.h"

#include <QPainter>
#include <QHash>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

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

namespace {

// Every colour the symbol is drawn with, so a change of theme or accent makes new images.
struct SymbolKey {
    TimelineEventMarkerKind kind;
    bool selected;
    int phaseX, phaseY; // quarter points
    int scale;          // device pixel ratio in hundredths
    QRgb background, controlOn, accent;
    bool operator==(const SymbolKey&) const = default;
};

size_t qHash(const SymbolKey& key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.kind), key.selected, key.phaseX, key.phaseY, key.scale, key.background,
                      key.controlOn, key.accent);
}

// The symbol (the selection square and the circles) around `centre`, drawn with vectors.
void drawSymbolPath(QPainter& painter, QPointF centre, TimelineEventMarkerKind kind, bool selected)
{
    const QColor kindColor = color(kind);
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
}

// Zoomed out, one paint can show thousands of markers: the symbol is drawn once per look and
// quarter-point position into a small image and copied from there. Painters that rotate or
// scale draw it directly.
void drawSymbol(QPainter& painter, QPointF centre, TimelineEventMarkerKind kind, bool selected)
{
    const QTransform world = painter.worldTransform();
    if (world.type() > QTransform::TxTranslate || !painter.device()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawSymbolPath(painter, centre, kind, selected);
        painter.restore();
        return;
    }
    constexpr int pad = 13; // the selection square and its outline reach 11.75 points out
    const QPointF device = world.map(centre);
    const double qx = std::round(device.x() * 4) / 4, qy = std::round(device.y() * 4) / 4;
    const double baseX = std::floor(qx), baseY = std::floor(qy);
    // Under a translation the device transform's scale is the device's pixel ratio (asking a widget for
    // that ratio looks up its screen, every glyph).
    const double ratio = painter.deviceTransform().m11();
    const SymbolKey key{kind, selected, int((qx - baseX) * 4), int((qy - baseY) * 4), int(std::lround(ratio * 100)),
                        TimelineTheme::trackBG().rgba(), DS::controlOn.rgba(), DS::accentIndicator.rgba()};
    static QHash<SymbolKey, QPixmap> images;
    auto found = images.constFind(key);
    if (found == images.cend()) {
        if (images.size() > 512)
            images.clear();
        const int side = 2 * pad + 1;
        QPixmap image(QSize(side, side) * ratio);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter into(&image);
        into.setRenderHint(QPainter::Antialiasing, true);
        drawSymbolPath(into, QPointF(pad + key.phaseX / 4.0, pad + key.phaseY / 4.0), kind, selected);
        into.end();
        found = images.insert(key, image);
    }
    // The copy is placed through the painter's translation, which the engine rounds back onto the
    // whole device pixel: changing the transform would make the engine set up its clip again.
    painter.drawPixmap(QPointF(baseX - pad - world.dx(), baseY - pad - world.dy()), *found);
}

} // namespace

void paint(QPainter& painter, const QRectF& frame, TimelineEventMarkerKind kind, bool selected,
           const TimelineEventMarkerLayout& layout, bool increasedContrast, Stems* stems)
{
    const QColor kindColor = color(kind);
    const QPointF centre = frame.center();
    const double v = layout.visualHeight;
    // The stem, with a 26-point gap around the symbol.
    QColor stem = kindColor;
    stem.setAlphaF(increasedContrast ? 1.0f : 0.6f);
    if (v / 2 > 13) {
        const QRectF above(centre.x() - 0.5, centre.y() - v / 2, 1, v / 2 - 13);
        const QRectF below(centre.x() - 0.5, centre.y() + 13, 1, v / 2 - 13);
        // The gap holds the whole symbol (it reaches 11.75 points out), so these stems may be filled later.
        if (stems) {
            stems->above.add(painter, above, stem);
            stems->below.add(painter, below, stem);
        } else {
            TimelinePainting::fillRect(painter, above, stem);
            TimelinePainting::fillRect(painter, below, stem);
        }
    } else {
        // Short stems run from the symbol out to 13 points either way.
        TimelinePainting::fillRect(painter, QRectF(centre.x() - 0.5, centre.y() - 13, 1, 13 - v / 2), stem);
        TimelinePainting::fillRect(painter, QRectF(centre.x() - 0.5, centre.y() + v / 2, 1, 13 - v / 2), stem);
    }

    drawSymbol(painter, centre, kind, selected);
}

void paint(QPainter& painter, const TimelinePaintContext& context, TimelineEventMarkerKind kind, double time,
           bool selected, Stems* stems)
{
    const TimelineRect frame = eventMarkerFrame(context.mapping, context.layout, context.totalDuration, time);
    paint(painter, QRectF(frame.x, frame.y, frame.width, frame.height), kind, selected,
          eventMarkerLayout(context.layout.trackHeight), AccessibilityPreferences::shared().increasedContrast(),
          stems);
}

} // namespace TimelineEventMarkerGlyph
