#include "Controls/NumericStepping.h"

#include <algorithm>
#include <cmath>

namespace NumericStepping {

double factor(bool option, bool shift)
{
    if (option)
        return 0.1;
    return shift ? 10.0 : 1.0;
}

double unit(double step, int precision, double factor)
{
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
