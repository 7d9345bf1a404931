/*
 * Supplies the timeline's fonts, fits its texts to the room they have, and resolves the grid's
 * abstract fonts and colours to Qt ones. measure and markerLabelWidth build their metrics from the
 * same font functions that callers get, so a width matches text drawn in that font.
 */
#include "Timeline/TimelineAppearance.h"

#include "Controls/DS.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace TimelineAppearance {

const QColor& Playhead::color() { return DS::destructive; }

QFont rulerFont() { return DS::systemFont(12, QFont::Medium); }
QFont regionFont() { return DS::systemFont(12, QFont::Medium); }
QFont annotationFont() { return DS::systemFont(11, QFont::Medium); }
QFont countInFont() { return DS::systemFont(12, QFont::Bold); }
QFont markerFont() { return DS::systemFont(13, QFont::DemiBold); }

QString regionLabel(const QString& text, double width)
{
    const QFontMetricsF metrics(regionFont());
    if (width >= metrics.horizontalAdvance(text))
        return text;
    const qsizetype separator = text.indexOf(QStringLiteral(" \u00B7 "));
    // Text without a separator is returned whole from a width of 40 on, even though it didn't fit
    // above; below that it is dropped.
    if (separator < 0)
        return width >= 40 ? text : QString();
    // Only the part before the first separator is tried: "Verse · 12 bars" shrinks to "Verse", or
    // to nothing when that is too wide.
    const QString head = text.left(separator);
    return width >= metrics.horizontalAdvance(head) ? head : QString();
}

std::optional<double> captionOrigin(double width, double regionLower, double regionUpper, double visibleLower,
                                    double visibleUpper)
{
    // The leading :: picks the global function; without it this call would reach itself and
    // recurse without end.
    return ::captionOrigin(width, regionLower, regionUpper, visibleLower, visibleUpper);
}

double markerLabelWidth(const QString& text, double available)
{
    // Made once: a lane measures every marker caption of every paint.
    static const QFontMetricsF metrics(markerFont());
    const double width = metrics.horizontalAdvance(text);
    // A text 30.2 wide asks for 31 + 12 = 43; with 40 available it gets 40, and with 0 it gets 1.
    return std::max(std::min(std::ceil(width) + 12, available), 1.0);
}

QFont font(TimelineGrid::Font which)
{
    switch (which) {
    case TimelineGrid::Font::ruler:
        return rulerFont();
    case TimelineGrid::Font::annotation:
        return annotationFont();
    case TimelineGrid::Font::countIn:
        return countInFont();
    }
    return rulerFont();
}

TimelineGrid::TextSize measure(TimelineGrid::Font which, const std::string& text)
{
    // Metrics are made once per font: the grid measures every label of every paint.
    static const QFontMetricsF metrics[] = {QFontMetricsF(rulerFont()), QFontMetricsF(annotationFont()),
                                            QFontMetricsF(countInFont())};
    // The font's enum value is the index, so the array's order has to follow the enumerators'
    // values.
    const QFontMetricsF& m = metrics[int(which)];
    return {m.horizontalAdvance(QString::fromStdString(text)), m.height()};
}

QColor color(const TimelineGrid::Color& c)
{
    QColor result;
    switch (c.kind) {
    case TimelineGrid::Color::Kind::grey:
    case TimelineGrid::Color::Kind::rgb:
        result = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
        break;
    case TimelineGrid::Color::Kind::destructive:
        result = DS::destructive;
        break;
    case TimelineGrid::Color::Kind::textSecondary:
        result = DS::textSecondary;
        break;
    }
    // Multiplied, not replaced: a colour with alpha 0.5 and opacity 0.5 ends at 0.25.
    result.setAlphaF(float(result.alphaF() * c.opacity));
    return result;
}

} // namespace TimelineAppearance
