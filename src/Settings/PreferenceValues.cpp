#include "Settings/PreferenceValues.h"

#include "CueModel/PaletteColorQt.h"

#include <algorithm>
#include <cmath>

namespace PreferenceValues {

QColor color(std::string_view text) { return qColorFromHex(text).value_or(QColor::fromRgbF(0, 0, 0, 1)); }

double bounded(double value, double low, double high, double fallback)
{
    return std::isfinite(value) && value > 0 ? std::clamp(value, low, high) : fallback;
}

double opacity(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

} // namespace PreferenceValues
