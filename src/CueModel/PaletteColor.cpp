/*
 * Converts streamer colours between hexadecimal text, RGB fractions and stored JSON. A colour's
 * text is kept as given and only read when a drawable colour is needed, so a bad text shows as
 * white instead of failing to load. `parseHexRGB` holds the reading rule and `parseHexColor`
 * builds on it, while `hexText` goes the other way. The palette functions at the end store and
 * restore whole lists through the same entry format.
 */
#include "CueModel/PaletteColor.h"
#include "CueModel/TextTrimming.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int component(double value)
{
    // Truncation makes 0.5 give 127, not 128. The limits are applied while the value is still a
    // double, because converting one that does not fit an int is undefined.
    double scaled = std::trunc(value * 255.0);
    if (scaled < 0)
        return 0;
    if (scaled > 255)
        return 255;
    return static_cast<int>(scaled);
}

} // namespace

PaletteColor::PaletteColor(Uuid id, std::string name, std::string hex)
    : id(id), name(std::move(name)), hex(std::move(hex))
{
}

// The text itself is not checked: "red" is stored as "#red", which does not parse and is drawn
// white.
PaletteColor::PaletteColor(std::string name, std::string hex)
    : id(Uuid::random()), name(std::move(name)), hex(hex.starts_with('#') ? std::move(hex) : "#" + hex)
{
}

PaletteColor::PaletteColor(std::string name, const RGBColor& color)
    : id(Uuid::random()), name(std::move(name)), hex(hexText(color))
{
}

RGBColor PaletteColor::color() const { return parseHexColor(hex).value_or(RGBColor{1, 1, 1}); }

Json PaletteColor::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "id", id);
    StoredFormat::put(json, "name", name);
    StoredFormat::put(json, "hex", hex);
    return json;
}

PaletteColor PaletteColor::fromJSON(const Json& json)
{
    using namespace StoredFormat;
    // The three-argument constructor keeps the stored identifier and text untouched; the
    // two-string one would make a new identifier and might add a "#".
    return PaletteColor(required<Uuid>(json, "id"), required<std::string>(json, "name"),
                        required<std::string>(json, "hex"));
}

// Covers the same three fields that equality compares, so equal entries hash alike.
std::size_t std::hash<PaletteColor>::operator()(const PaletteColor& color) const noexcept
{
    std::size_t h = std::hash<Uuid>()(color.id);
    h = h * 31 + std::hash<std::string>()(color.name);
    return h * 31 + std::hash<std::string>()(color.hex);
}

std::optional<std::uint32_t> parseHexRGB(std::string_view text)
{
    text = trimmingWhitespace(text);
    // The digits are the text without its number signs, read in place: every streamer's colour is
    // read on each change of a long cue.
    const auto skipSigns = [&text](std::size_t pos) {
        while (pos < text.size() && text[pos] == '#')
            ++pos;
        return pos;
    };
    std::size_t pos = skipSigns(0);
    // The prefix counts only when a digit follows it; "0x" alone reads as the number 0.
    if (pos < text.size() && text[pos] == '0') {
        // Number signs are skipped between the characters of the prefix too, so "0#xFF" reads like
        // "0xFF".
        const std::size_t x = skipSigns(pos + 1);
        if (x < text.size() && (text[x] == 'x' || text[x] == 'X')) {
            const std::size_t digit = skipSigns(x + 1);
            if (digit < text.size() && hexDigit(text[digit]) >= 0)
                pos = digit;
        }
    }
    // Text with no leading digit, such as "#" or "red", is no colour, unlike "0", which is black.
    if (pos >= text.size() || hexDigit(text[pos]) < 0)
        return std::nullopt;

    std::uint64_t value = 0;
    bool overflow = false;
    // Reading stops at the first character that is neither a digit nor a number sign. Short forms
    // are not expanded: "#FFF" is the number 0x000FFF, with red 0, green 15 and blue 255.
    for (; pos < text.size(); pos = skipSigns(pos + 1)) {
        int d = hexDigit(text[pos]);
        if (d < 0)
            break;
        // Tested before the shift, which would push the top digit out. Sixteen significant digits
        // still fit; a seventeenth sets the flag.
        if (value > (UINT64_MAX >> 4))
            overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    // An overflowing number is held at the maximum, so its low 24 bits come out as white.
    if (overflow)
        value = UINT64_MAX;
    // With eight digits the first two are dropped: "FF112233" gives 0x112233.
    return static_cast<std::uint32_t>(value & 0xFFFFFF);
}

std::optional<RGBColor> parseHexColor(std::string_view text)
{
    const auto value = parseHexRGB(text);
    if (!value)
        return std::nullopt;
    return RGBColor{static_cast<double>((*value >> 16) & 0xFF) / 255.0,
                    static_cast<double>((*value >> 8) & 0xFF) / 255.0, static_cast<double>(*value & 0xFF) / 255.0};
}

std::string hexText(const RGBColor& color)
{
    // NaN passes both limit tests in `component` and would reach the integer conversion, which is
    // undefined for it.
    if (std::isnan(color.red) || std::isnan(color.green) || std::isnan(color.blue))
        return "#000000";
    // Room for "#", six digits and the terminator; `component` never exceeds 255, so each part
    // stays at two digits.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", component(color.red), component(color.green),
                  component(color.blue));
    return buffer;
}

const std::vector<PaletteColor>& defaultApplePalette()
{
    // Each entry gets a random identifier when the list is built on the first call, so the
    // identifiers differ from one launch to the next.
    static const std::vector<PaletteColor> palette{
        {"White", "#FFFFFF"}, {"Red", "#FF2600"},  {"Orange", "#FF9300"}, {"Yellow", "#FFFB00"},
        {"Green", "#00F900"}, {"Blue", "#0433FF"}, {"Purple", "#942192"}, {"Pink", "#FF40FF"}};
    return palette;
}

std::string encodePalette(const std::vector<PaletteColor>& palette)
{
    return StoredFormat::dump(StoredFormat::encode(palette));
}

std::optional<std::vector<PaletteColor>> decodePalette(std::string_view text)
{
    // Only a DecodingError, from parsing or from decoding, turns into an empty result; other
    // exceptions pass to the caller.
    try {
        return StoredFormat::decode<std::vector<PaletteColor>>(StoredFormat::parse(text));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}
