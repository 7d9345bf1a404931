#pragma once

#include <QImage>

#include <optional>
#include <string_view>

// Still images in the formats a photo tool opens: what Qt reads, HEIF/HEIC and AVIF through
// libheif, and the TIFFs Qt refuses (16-bit CMYK among them) through libtiff.
namespace StillImage {

// The one image the bytes hold, upright, scaled down to at most `longestSide` pixels on its longer
// side; nothing when they hold no image, more than one, one of more than `maximumPixels` pixels, or
// one that does not decode.
std::optional<QImage> decode(std::string_view bytes, double maximumPixels, int longestSide);

} // namespace StillImage
