#pragma once

#include "CueModel/StoredFormat.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An sRGB colour with components nominally in 0...1 (wider values are possible).
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const RGBColor&) const = default;
};

// A named streamer colour. `hex` is "#RRGGBB" by convention but is stored as given.
struct PaletteColor {
    Uuid id;
    std::string name;
    std::string hex;

    PaletteColor() = default;
    PaletteColor(Uuid id, std::string name, std::string hex);
    // A new entry with a new identifier; a "#" is put in front of `hex` unless it already begins with one.
    PaletteColor(std::string name, std::string hex);
    // A new entry whose text is "#RRGGBB" of the sRGB colour (components truncated, clamped to 0...255).
    PaletteColor(std::string name, const RGBColor& color);

    // The drawable colour of `hex`; opaque white when the text does not parse.
    RGBColor color() const;

    Json toJSON() const;
    static PaletteColor fromJSON(const Json& json);

    bool operator==(const PaletteColor&) const = default;
};

template <>
struct std::hash<PaletteColor> {
    std::size_t operator()(const PaletteColor& color) const noexcept;
};

// The text-to-colour rule shared by every place a colour text is drawn: trim, drop every "#",
// read a hexadecimal number (optional 0x) from the start, and take its low 24 bits as RGB.
std::optional<RGBColor> parseHexColor(std::string_view text);
// The same rule giving the 24 bits 0xRRGGBB.
std::optional<std::uint32_t> parseHexRGB(std::string_view text);

// "#RRGGBB" of an sRGB colour: each component times 255, truncated toward zero, clamped to 0...255.
// A colour with a NaN component cannot be converted and gives "#000000".
std::string hexText(const RGBColor& color);

// The factory streamer palette, made once per process (identifiers fixed from then on).
const std::vector<PaletteColor>& defaultApplePalette();

// The stored palette (a JSON array of entries, compact), as kept in user defaults.
std::string encodePalette(const std::vector<PaletteColor>& palette);
// Nothing when the text is not a palette; a palette that decodes but is empty is returned as is.
std::optional<std::vector<PaletteColor>> decodePalette(std::string_view text);
