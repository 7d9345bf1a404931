/*
 * Turns the bytes of one still image into a QImage whose longer side is at most the given length,
 * or gives nothing. decode uses libheif for data that looks like HEIF, otherwise Qt's readers, and
 * then libtiff for TIFF data Qt has refused. Each path refuses files with several images and
 * checks the pixel count from the header before decoding, and applies the stored orientation. The
 * decoders read the caller's bytes in place, so these must stay valid until decode returns.
 */
#include "Platform/StillImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QTransform>

#include <libheif/heif.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Multiplies as double, since 100000 by 100000 would overflow an int. Zero or negative sides fail.
bool withinLimit(int width, int height, double maximumPixels)
{
    return width > 0 && height > 0 && double(width) * double(height) <= maximumPixels;
}

// Shrinks but does not enlarge: 6000x4000 with a limit of 3000 becomes 3000x2000, and 800x600
// stays as it is.
QImage scaledDown(QImage image, int longestSide)
{
    if (std::max(image.width(), image.height()) <= longestSide)
        return image;
    return image.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The picture turned upright from its stored raster by the TIFF/EXIF orientation (1 to 8).
QImage upright(QImage image, int orientation)
{
    const QTransform quarter = QTransform().rotate(90);
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    // 5 to 8 swap width and height. For 5, the vertical flip followed by the clockwise quarter
    // turn moves pixel (x, y) to (y, x).
    case 5: return image.mirrored(false, true).transformed(quarter);
    case 6: return image.transformed(quarter);
    case 7: return image.mirrored(true, false).transformed(quarter);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// ---- Qt's own readers (PNG, JPEG, most TIFFs, GIF, WebP, ...)

std::optional<QImage> decodeWithQt(std::string_view bytes, double maximumPixels, int longestSide)
{
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A format that cannot count its images answers 0; one image is what a still is.
    const int count = reader.imageCount();
    if (!reader.canRead() || count > 1)
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || !withinLimit(size.width(), size.height(), maximumPixels))
        return std::nullopt;
    // The pixel check above is the limit; the start-up raises Qt's process-wide allocation cap so
    // that a legal 100 MP image decodes (ApplicationStartup::configure).
    reader.setAutoTransform(true);
    const int longer = std::max(size.width(), size.height());
    if (longer > longestSide) {
        // 6000x4000 with a limit of 1500 gives a scale of 0.25 and 1500x1000. A very thin image,
        // 10000x2 at a limit of 1000, would round to a height of 0, so each side is kept at 1 or
        // more.
        const double scale = double(longestSide) / longer;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                   std::max(1, int(std::lround(size.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// ---- HEIF, HEIC and AVIF

bool isHeif(std::string_view bytes)
{
    if (bytes.size() < 12)
        return false;
    const auto result = heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            int(std::min<std::size_t>(bytes.size(), 4096)));
    // Unsupported and uncertain types count as HEIF too, so such data is not tried with Qt
    // afterwards.
    return result != heif_filetype_no;
}

// One deleter for three kinds of pointer; the overload is chosen by the type each unique_ptr
// holds.
struct HeifDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(const heif_image* image) const { heif_image_release(image); }
};

std::optional<QImage> decodeHeif(std::string_view bytes, double maximumPixels, int longestSide)
{
    // The static makes heif_init run once, at the first HEIF image, even when several threads
    // arrive together.
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
    std::unique_ptr<heif_context, HeifDeleter> context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    if (heif_context_get_number_of_top_level_images(context.get()) != 1)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    const std::unique_ptr<const heif_image_handle, HeifDeleter> handle(rawHandle);
    if (!withinLimit(heif_image_handle_get_width(rawHandle), heif_image_handle_get_height(rawHandle), maximumPixels))
        return std::nullopt;
    // Rotation, mirroring and cropping stored in the file are applied by the decoder.
    heif_image* rawImage = nullptr;
    if (heif_decode_image(rawHandle, &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    const std::unique_ptr<const heif_image, HeifDeleter> image(rawImage);
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(rawImage, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(rawImage, heif_channel_interleaved);
    const int height = heif_image_get_height(rawImage, heif_channel_interleaved);
    // Checked again, as the decoded size can differ from the handle's and it is what the copy
    // allocates.
    if (!pixels || !withinLimit(width, height, maximumPixels))
        return std::nullopt;
    // The view borrows libheif's rows, whose stride may exceed width * 4; the copy owns its pixels
    // and so outlives the heif_image released on return.
    const QImage view(pixels, width, height, stride, QImage::Format_RGBA8888);
    QImage decoded = view.copy();
    if (decoded.isNull())
        return std::nullopt;
    return scaledDown(std::move(decoded), longestSide);
}

// ---- TIFFs Qt refuses

bool isTiff(std::string_view bytes)
{
    // II and MM give the byte order, little or big endian; * marks classic TIFF and + BigTIFF. The
    // \0 sits where the 16-bit version number has its zero byte.
    return bytes.size() >= 4
           && (std::memcmp(bytes.data(), "II*\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0*", 4) == 0
               || std::memcmp(bytes.data(), "II+\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0+", 4) == 0);
}

struct MemoryFile {
    std::string_view bytes;
    toff_t offset = 0;
};

tsize_t readMemory(thandle_t handle, tdata_t into, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // A seek may have left the offset past the end; this also keeps the subtraction below from
    // wrapping.
    if (file->offset >= file->bytes.size())
        return 0;
    const tsize_t count = tsize_t(std::min<toff_t>(toff_t(size), file->bytes.size() - file->offset));
    std::memcpy(into, file->bytes.data() + file->offset, std::size_t(count));
    file->offset += toff_t(count);
    return count;
}

tsize_t writeNothing(thandle_t, tdata_t, tsize_t) { return -1; }

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = file->offset;
    else if (whence == SEEK_END)
        base = file->bytes.size();
    // toff_t is unsigned, so a step back arrives as a huge number and the addition wraps round to
    // the right place.
    file->offset = base + offset;
    return file->offset;
}

int closeNothing(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it goes through readMemory.
int mapNothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapNothing(thandle_t, tdata_t, toff_t) {}

// A non-zero result tells libtiff the message is handled, which keeps it from the global handler.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// One sample of `bits` bits (8 or 16) at `index` in a row, as 0-255.
inline int sample8(const std::uint8_t* row, std::size_t index, int bits)
{
    // Keeps the high byte: 0xABCD becomes 0xAB. memcpy is used because the row is a byte buffer
    // with no promised alignment for 16-bit reads.
    if (bits == 16) {
        std::uint16_t value;
        std::memcpy(&value, row + index * 2, 2);
        return value >> 8;
    }
    return row[index];
}

// CMYK of 8 or 16 bits in strips, turned into RGB as a photo tool does without a colour profile.
std::optional<QImage> cmykRaster(TIFF* tiff, int width, int height, int bits, int samples, int planar)
{
    if (TIFFIsTiled(tiff))
        return std::nullopt;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tiff)));
    std::vector<std::uint8_t> ink(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        // Interleaved rows hold all samples of a pixel together; stepping by samples skips
        // channels after the first four, so with 5 samples pixel 2 starts at index 10.
        if (planar == PLANARCONFIG_CONTIG) {
            if (TIFFReadScanline(tiff, line.data(), std::uint32_t(y), 0) < 0)
                return std::nullopt;
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    ink[std::size_t(x) * 4 + std::size_t(c)] =
                        std::uint8_t(sample8(line.data(), std::size_t(x) * std::size_t(samples) + std::size_t(c), bits));
        } else {
            // Here each ink is a plane of its own, so one row takes four reads, gathered into the
            // same ink layout.
            for (int c = 0; c < 4; ++c) {
                if (TIFFReadScanline(tiff, line.data(), std::uint32_t(y), std::uint16_t(c)) < 0)
                    return std::nullopt;
                for (int x = 0; x < width; ++x)
                    ink[std::size_t(x) * 4 + std::size_t(c)] = std::uint8_t(sample8(line.data(), std::size_t(x), bits));
            }
        }
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &ink[std::size_t(x) * 4];
            // Black scales what the other inks leave: C 0, M 128, Y 255, K 51 gives white 204 and
            // RGB 204, 101, 0.
            const int white = 255 - p[3];
            out[x] = qRgb((255 - p[0]) * white / 255, (255 - p[1]) * white / 255, (255 - p[2]) * white / 255);
        }
    }
    return image;
}

std::optional<QImage> decodeTiff(std::string_view bytes, double maximumPixels, int longestSide)
{
    // Declared before tiff, so that it is still there when TIFFClose runs.
    MemoryFile file{bytes};
    // libtiff's warnings and errors (unknown tags, a damaged strip) would only reach the terminal.
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                              TIFFOpenOptionsFree);
    if (!options)
        return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
    const std::unique_ptr<TIFF, TiffDeleter> tiff(TIFFClientOpenExt("artwork", "rm", &file, readMemory, writeNothing,
                                                                    seekMemory, closeNothing, memorySize, mapNothing,
                                                                    unmapNothing, options.get()));
    std::optional<QImage> result;
    [&] {
        if (!tiff || TIFFNumberOfDirectories(tiff.get()) != 1)
            return;
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 0, samples = 0, photometric = 0, inkSet = INKSET_CMYK, planar = PLANARCONFIG_CONTIG;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_INKSET, &inkSet);
        // This tag has no default; without it the samples cannot be interpreted.
        if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
            return;
        // The sides are unsigned 32-bit, so they are bounded before the casts to int.
        if (width > 0x7fffffff || height > 0x7fffffff || !withinLimit(int(width), int(height), maximumPixels))
            return;
        std::optional<QImage> stored;
        if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && samples >= 4
            && (bits == 8 || bits == 16)) {
            stored = cmykRaster(tiff.get(), int(width), int(height), bits, samples, planar);
        } else {
            // libtiff writes its reason here and expects room for 1024 characters.
            char message[1024] = {};
            if (!TIFFRGBAImageOK(tiff.get(), message))
                return;
            TIFFRGBAImage reader{};
            if (!TIFFRGBAImageBegin(&reader, tiff.get(), 0, message))
                return;
            // Read as stored; the orientation is applied below for every path alike.
            reader.req_orientation = reader.orientation;
            QImage image(int(width), int(height), QImage::Format_RGBA8888);
            // libtiff packs each pixel with red in the lowest byte, which on a little-endian
            // machine is the byte order of RGBA8888.
            const bool read = !image.isNull()
                              && TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(image.bits()), width, height);
            TIFFRGBAImageEnd(&reader);
            // libtiff writes rows without padding, so the image must have none either.
            if (read && image.bytesPerLine() == qsizetype(width) * 4)
                stored = std::move(image);
        }
        if (stored && !stored->isNull())
            result = scaledDown(upright(std::move(*stored), orientation), longestSide);
    }();
    return result;
}

} // namespace

std::optional<QImage> StillImage::decode(std::string_view bytes, double maximumPixels, int longestSide)
{
    if (bytes.empty())
        return std::nullopt;
    if (isHeif(bytes))
        return decodeHeif(bytes, maximumPixels, longestSide);
    if (auto image = decodeWithQt(bytes, maximumPixels, longestSide))
        return image;
    // A TIFF refused by Qt gets a second try through libtiff, where CMYK data takes a conversion
    // of its own.
    if (isTiff(bytes))
        return decodeTiff(bytes, maximumPixels, longestSide);
    return std::nullopt;
}
