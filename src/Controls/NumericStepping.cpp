/*
 * Stateless arithmetic that turns a step, a precision and the held modifiers into amounts and
 * values.
 */
#include "Controls/NumericStepping.h"

#include <algorithm>
#include <cmath>

namespace NumericStepping {

double factor(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & fineModifiers)
        return 0.1;
    return (modifiers & Qt::ShiftModifier) ? 10.0 : 1.0;
}

double unit(double step, int precision, double factor)
{
    // Step 1 at precision 0 with Ctrl gives max(0.1, 1) = 1, so a fine step still shows.
    return std::max(step * factor, std::pow(10.0, -precision));
}

double rounded(double value, int precision)
{
    const double scale = std::pow(10.0, precision);
    return std::round(value * scale) / scale;
}

double clamped(double value, double lower, double upper)
{
    return std::min(std::max(value, lower), upper);
}

} // namespace NumericStepping
