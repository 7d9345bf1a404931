#include "Controls/DS.h"

#include "Controls/AccessibilityPreferences.h"

#include <QPointF>
#include <QVariantAnimation>

#include <cmath>

namespace {

// A critically-damped-ish spring as a 0 … 1 progress curve: response 0.34 s, damping fraction
// 0.86, run over the time it takes to settle within a thousandth of its travel.
constexpr double springResponse = 0.34;
constexpr double springDamping = 0.86;
constexpr int springDurationMs = 480;

qreal springProgress(qreal progress)
{
    if (progress >= 1.0)
        return 1.0;
    const double t = progress * springDurationMs / 1000.0;
    const double omega = 2.0 * M_PI / springResponse;
    const double dampedOmega = omega * std::sqrt(1.0 - springDamping * springDamping);
    const double decay = std::exp(-springDamping * omega * t);
    return 1.0 - decay * (std::cos(dampedOmega * t)
                          + springDamping * omega / dampedOmega * std::sin(dampedOmega * t));
}

QEasingCurve easeOut()
{
    // The standard ease-out: a cubic Bézier through (0, 0), (0.58, 1), (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve spring()
{
    QEasingCurve curve;
    curve.setCustomType(&springProgress);
    return curve;
}

} // namespace

void DS::Animation::configure(QVariantAnimation& animation) const
{
    animation.setEasingCurve(curve);
    animation.setDuration(AccessibilityPreferences::shared().reduceMotion() ? 0 : durationMs);
}

QFont DS::systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont DS::TransportReadout::valueFont()
{
    // The default UI faces here (DejaVu, Noto) draw every digit at one width already.
    return systemFont(20, QFont::Medium);
}

QFont DS::TransportReadout::captionFont()
{
    return systemFont(12);
}

QFont DS::Typography::windowTitle()
{
    return systemFont(20, QFont::DemiBold);
}

QFont DS::Typography::sectionTitle()
{
    return systemFont(15, QFont::DemiBold);
}

QFont DS::Typography::brandTitle()
{
    return systemFont(28, QFont::DemiBold);
}

const DS::Animation& DS::hoverAnimation()
{
    static const Animation animation{easeOut(), 120};
    return animation;
}

const DS::Animation& DS::expandAnimation()
{
    static const Animation animation{spring(), springDurationMs};
    return animation;
}
