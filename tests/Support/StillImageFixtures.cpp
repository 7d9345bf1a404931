/*
 * Makes small HEIC and CMYK TIFF images in memory for tests, returning each as the bytes of a
 * whole file. The HEIC is encoded by libheif, which hands its output to a callback that fills a
 * string. The TIFF is written by libtiff to a temporary file, which is read back and removed.
 * Setup failures that are checked surface as std::runtime_error.
 */
#include "Support/StillImageFixtures.h"

#include <libheif/heif.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace velmora::test {

namespace {

// Turns a libheif error into an exception naming the step, so the encoding code can run straight
// through and leave cleanup to one catch block. The message pointer may be null.
void check(heif_error error, const char* step)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("libheif ") + step + ": " + (error.message ? error.message : ""));
}

// Has the signature heif_writer asks for. The last argument is the pointer given to
// heif_context_write, here the result string; appending keeps the data whole if it comes in
// several pieces.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* into)
{
    static_cast<std::string*>(into)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

std::string heicBytes(int width, int height, QColor colour)
{
    heif_context* context = heif_context_alloc();
    // Both start as null so the catch block can tell which of them were made before a step threw.
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    std::string bytes;
    try {
        check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image), "image");
        check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8), "plane");
        int stride = 0;
        std::uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows are stepped by the stride libheif reports, which may be larger than width *
                // 3 because of padding. With a stride of 304, the pixel at x 2, y 1 starts at byte
                // 310.
                std::uint8_t* p = pixels + y * stride + x * 3;
                p[0] = std::uint8_t(colour.red());
                p[1] = std::uint8_t(colour.green());
                p[2] = std::uint8_t(colour.blue());
            }
        // Throws when the installed libheif has no HEVC encoder.
        check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder), "encoder");
        // The encoding is lossy, so decoded pixels may differ slightly from the colour asked for.
        check(heif_encoder_set_lossy_quality(encoder, 90), "quality");
        check(heif_context_encode_image(context, image, encoder, nullptr, nullptr), "encode");
        heif_writer writer{1, appendBytes};
        check(heif_context_write(context, &writer, &bytes), "write");
    } catch (...) {
        if (encoder)
            heif_encoder_release(encoder);
        if (image)
            heif_image_release(image);
        heif_context_free(context);
        throw;
    }
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return bytes;
}

// One ink mix for the whole image: the overload below is called with a function that ignores the
// position.
std::string cmykTiffBytes(int width, int height, int bitsPerSample, double cyan, double magenta, double yellow,
                          double black)
{
    return cmykTiffBytes(width, height, bitsPerSample,
                         [&](int, int) { return std::array<double, 4>{cyan, magenta, yellow, black}; });
}

// The inks are fractions from 0 to 1 in the order cyan, magenta, yellow, black, asked for once per
// pixel. Samples must be 8 or 16 bits wide.
std::string cmykTiffBytes(int width, int height, int bitsPerSample,
                          const std::function<std::array<double, 4>(int x, int y)>& inks, int orientation)
{
    // mkstemp replaces the X's in this array with a unique name, so it must be writable. The file
    // is created here, and libtiff then reopens it by name.
    char name[] = "/tmp/velmora-cmyk-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("no temporary file for the TIFF");
    ::close(fd);
    TIFF* tiff = TIFFOpen(name, "w");
    if (!tiff)
        throw std::runtime_error("libtiff could not write the fixture");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bitsPerSample));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(4));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(16));
    // Orientation 1 is what TIFF readers assume without the tag, so it is left out then.
    if (orientation != 1)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(orientation));
    // Full ink maps to the largest sample value. Adding 0.5 before the cut to an integer rounds to
    // nearest: half ink gives 128 at 8 bits and 32768 at 16.
    const double top = bitsPerSample == 16 ? 65535 : 255;
    std::vector<std::uint8_t> row(std::size_t(width) * 4 * std::size_t(bitsPerSample / 8));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<double, 4> pixel = inks(x, y);
            for (int c = 0; c < 4; ++c) {
                const auto value = std::uint32_t(pixel[std::size_t(c)] * top + 0.5);
                if (bitsPerSample == 16) {
                    const auto wide = std::uint16_t(value);
                    // The offset counts samples, then doubles for two bytes each: x 1, ink 2 lands
                    // at byte 12. The sample keeps the machine's byte order, as libtiff expects of
                    // scanline data.
                    std::memcpy(&row[(std::size_t(x) * 4 + std::size_t(c)) * 2], &wide, 2);
                } else {
                    row[std::size_t(x) * 4 + std::size_t(c)] = std::uint8_t(value);
                }
            }
        }
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
    }
    // Closing writes out the last strip and the directory, so it has to come before the file is
    // read back.
    TIFFClose(tiff);
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(name);
    return bytes;
}

} // namespace velmora::test
