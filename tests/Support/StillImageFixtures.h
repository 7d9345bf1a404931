#pragma once

#include <QColor>

#include <array>
#include <functional>
#include <string>

namespace velmora::test {

// A HEIC still of `width` x `height` filled with `colour`, encoded through libheif's own HEVC encoder.
std::string heicBytes(int width, int height, QColor colour = Qt::red);

// A CMYK TIFF of `bitsPerSample` (8 or 16) bits, `width` x `height`, every pixel the same inks
// (0 to 1 each), written through libtiff, as print and photo tools save them.
std::string cmykTiffBytes(int width, int height, int bitsPerSample, double cyan, double magenta, double yellow,
                          double black);

// The same with the inks of each stored pixel given by `inks` (cyan, magenta, yellow, black at the
// stored column and row), tagged with the TIFF orientation `orientation` (1 to 8).
std::string cmykTiffBytes(int width, int height, int bitsPerSample,
                          const std::function<std::array<double, 4>(int x, int y)>& inks, int orientation = 1);

} // namespace velmora::test
