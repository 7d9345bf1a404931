/*
 * Draws the framing image row by row in memory, encodes it as PNG into a byte array and only then
 * hands the bytes to the atomic file write, so a size or encoding failure throws before the
 * destination is touched.
 */
#include "Export/FramingOverlayExporter.h"

#include "Platform/FileSystem.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace FramingOverlayExporter {

Error exportError(int code, std::string message)
{
    return Error(Error::Domain::framingOverlayExporter, code, std::move(message));
}

int barHeight(int width, int height, double letterboxAspectRatio)
{
    // At 1920 x 1080 and a ratio of 2.39 the picture is about 803.3 rows high, leaving 276.7, so
    // each bar is 139 rows. A ratio of 0 divides to infinity and is capped at the height, which
    // gives no bars.
    const double picture = std::min(static_cast<double>(width) / letterboxAspectRatio, static_cast<double>(height));
    double uncovered = static_cast<double>(height) - picture;
    if (!(uncovered > 0))
        uncovered = 0; // also a quotient that is not a number
    // A negative ratio would ask for bars taller than the image: they simply cover it.
    return static_cast<int>(std::min(std::ceil(uncovered * 0.5), static_cast<double>(height)));
}

void exportOverlay(const std::filesystem::path& to, int width, int height, double letterboxAspectRatio)
{
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        throw exportError(1, "Failed to create drawing context.");
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        throw exportError(1, "Failed to create drawing context.");
    image.fill(Qt::transparent);
    const int bar = barHeight(width, height, letterboxAspectRatio);
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // Rows between the bars keep the transparent fill. With a bar of 0 this skips every row;
        // with a bar as tall as the image it skips none.
        if (y >= bar && y < height - bar)
            continue;
        uchar* row = image.scanLine(y);
        for (std::size_t x = 0; x < rowBytes; x += 4)
            std::memcpy(row + x, "\0\0\0\xFF", 4); // opaque black
    }

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly))
        throw exportError(3, "Failed to create PNG destination.");
    QImageWriter writer(&buffer, "png");
    if (!writer.canWrite())
        throw exportError(3, "Failed to create PNG destination.");
    if (!writer.write(image))
        throw exportError(4, "Failed to write PNG overlay.");
    // The length is passed explicitly because PNG data contains zero bytes.
    FileSystem::writeFileAtomically(to, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
}

} // namespace FramingOverlayExporter
