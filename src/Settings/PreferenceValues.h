#pragma once

#include <QColor>

#include <string_view>

// The value rules shared by the remembered preferences and the settings profiles.
namespace PreferenceValues {

// Every text gives a colour: trimmed, "#" removed, the leading hexadecimal digits as RGB; none give black.
QColor color(std::string_view text);
// A width or size: a finite value above 0 held to the range, anything else the fallback.
double bounded(double value, double low, double high, double fallback);
// Held to 0...1; not-a-number gives 0.
double opacity(double value);

} // namespace PreferenceValues
