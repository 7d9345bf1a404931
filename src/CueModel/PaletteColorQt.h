#pragma once

#include "CueModel/PaletteColor.h"

#include <QColor>

#include <optional>
#include <string>
#include <string_view>

// Palette colours as Qt colours. Components are read and written as sRGB both ways, so a
// colour that goes to Qt and back keeps its text.

// The opaque sRGB colour of the components.
QColor toQColor(const RGBColor& color);
// The drawable colour of an entry; opaque white when its text does not parse.
QColor toQColor(const PaletteColor& color);
// The colour of a colour text, or nothing when it does not parse (callers draw white then).
std::optional<QColor> qColorFromHex(std::string_view text);
// The sRGB components of a colour (possibly outside 0...1 for an extended colour); nothing for
// an invalid colour.
std::optional<RGBColor> srgbComponents(const QColor& color);
// A new palette entry named `name` from a Qt colour; an invalid colour gives "#000000".
PaletteColor paletteColor(std::string name, const QColor& color);
