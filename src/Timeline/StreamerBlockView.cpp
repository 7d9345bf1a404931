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

    if (bar.width() < thinWidth) {
        TimelinePainting::fillRect(painter, bar, thinColor(streamer, look));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = color;
    fill.setAlphaF(look.selected ? 0.2f : look.hovered ? 0.16f : 0.09f);
    TimelinePainting::fillRoundedRect(painter, bar, 3, fill);
    painter.fillRect(QRectF(bar.x(), bar.y(), bar.width(), 2), color);
    const double edgeWidth = std::min(bar.width(), 2.0);
    TimelinePainting::fillRect(painter, QRectF(bar.x() + std::max(bar.width() - 2, 0.0), bar.y(), edgeWidth, bar.height()),
                               color);

    // The border lies inside the outline.
    const QColor border = look.selected  ? TimelineTheme::streamerSelectedBorder()
                          : look.hovered ? DS::borderStrong
                                         : DS::border;
    TimelinePainting::strokeRoundedRectInside(painter, bar, 3, look.selected ? 1.5 : 1, border);

    if (bar.width() > 28 && streamer.label && !trimmingWhitespace(*streamer.label).empty()) {
        // Made once: resolving a font for every bar of every paint is costly.
        static const QFont font = DS::systemFont(12, QFont::Medium);
        static const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(DS::textPrimary);
        const QRectF box(bar.x() + 6, bar.y() + 6, std::max(bar.width() - 10, 0.0), metrics.height());
        const QString label = QString::fromStdString(*streamer.label);
        const QString text = metrics.horizontalAdvance(label) <= box.width()
                                 ? label
                                 : metrics.elidedText(label, Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    painter.restore();
}

QColor thinColor(const StreamerConfig& streamer, Look look)
{
    return thinColor(look.selected ? QColor() : toQColor(streamer.color), look);
}

QColor thinColor(const QColor& streamerColor, Look look)
{
    // The hit-point edge and the border fill a bar this thin; its selection shows as the outline colour.
    return look.selected ? TimelineTheme::streamerSelectedBorder() : streamerColor;
}

bool ThinBars::add(QPainter& painter, const QRectF& block, const QColor& color)
{
    const QTransform& device = painter.deviceTransform();
    // Only a translation or an upright scale keeps a block's edges on the columns worked out here.
    if (color.alpha() != 255 || device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0)
        return false;
    if (columns_.empty()) {
        top_ = block.top();
        height_ = block.height();
        device_ = device;
    } else if (block.top() != top_ || block.height() != height_ || device != device_) {
        return false;
    }
    // The device columns a fill without antialiasing covers: its mapped edges, rounded.
    const QRectF mapped = device.mapRect(block);
    const int left = qRound(mapped.left()), right = qRound(mapped.right());
    if (right <= left)
        return true;
    if (columns_.empty()) {
        first_ = left;
    } else if (left < first_) {
        columns_.insert(columns_.begin(), std::size_t(first_ - left), quint64(0));
        first_ = left;
    }
    if (std::size_t(right - first_) > columns_.size())
        columns_.resize(std::size_t(right - first_), quint64(0));
    std::fill(columns_.begin() + (left - first_), columns_.begin() + (right - first_), quint64(color.rgba64()));
    return true;
}

void ThinBars::flush(QPainter& painter)
{
    // Each run goes back through the painter's transform: its whole-pixel edges map back within a
    // rounding error of themselves, so the fill covers exactly the run's columns.
    const double scale = device_.m11(), dx = device_.dx();
    for (std::size_t at = 0; at < columns_.size();) {
        const quint64 color = columns_[at];
        std::size_t end = at + 1;
        while (end < columns_.size() && columns_[end] == color)
            ++end;
        if (color != 0) {
            const double left = (double(first_) + double(at) - dx) / scale;
            const double right = (double(first_) + double(end) - dx) / scale;
            TimelinePainting::fillRect(painter, QRectF(left, top_, right - left, height_), QColor::fromRgba64(QRgba64::fromRgba64(color)));
        }
        at = end;
    }
    columns_.clear();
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
