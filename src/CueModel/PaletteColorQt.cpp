#include "CueModel/PaletteColorQt.h"

QColor toQColor(const RGBColor& color)
{
    auto unit = [](double v) { return static_cast<float>(v < 0 ? 0 : v > 1 ? 1 : v); };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), 1.0f);
}

namespace {

// The 8-bit components as Qt keeps them, equal to the fractions k / 255 of the parsed colour.
QColor fromRGB(std::uint32_t value)
{
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

} // namespace

QColor toQColor(const PaletteColor& color)
{
    const auto value = parseHexRGB(color.hex);
    return value ? fromRGB(*value) : QColor(Qt::white);
}

std::optional<QColor> qColorFromHex(std::string_view text)
{
    if (auto value = parseHexRGB(text))
        return fromRGB(*value);
    return std::nullopt;
}

std::optional<RGBColor> srgbComponents(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // Extended sRGB keeps wide-gamut components instead of clipping them early.
    if (color.spec() == QColor::ExtendedRgb)
        return RGBColor{color.redF(), color.greenF(), color.blueF()};
    // The 16-bit components give exact fractions (v × 257 / 65535 for an 8-bit v).
    QRgba64 rgb = color.toRgb().rgba64();
    return RGBColor{rgb.red() / 65535.0, rgb.green() / 65535.0, rgb.blue() / 65535.0};
}

PaletteColor paletteColor(std::string name, const QColor& color)
{
    auto rgb = srgbComponents(color);
    if (!rgb)
        return PaletteColor(Uuid::random(), std::move(name), "#000000");
    return PaletteColor(std::move(name), *rgb);
}
