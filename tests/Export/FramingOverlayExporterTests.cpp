#include "Export/FramingOverlayExporter.h"

#include "Platform/Error.h"
#include "State/AppStateTypes.h"

#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <limits>

namespace {

using AppStateTypes::ExportResolution;
using AppStateTypes::LetterboxAspectRatio;

// True when every pixel of row y is the given colour.
bool rowIs(const QImage& image, int y, QRgb colour)
{
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != colour)
            return false;
    return true;
}

constexpr QRgb black = 0xFF000000;
constexpr QRgb clear = 0x00000000;

// Rows [0, bar) and [height - bar, height) are opaque black, every other row fully transparent.
void expectBars(const QImage& image, int bar)
{
    const int h = image.height();
    for (int y : {0, bar - 1, h - bar, h - 1})
        if (y >= 0 && y < h && bar > 0) {
            EXPECT_TRUE(rowIs(image, y, black)) << "row " << y;
        }
    for (int y : {bar, h / 2, h - bar - 1})
        if (y >= bar && y < h - bar) {
            EXPECT_TRUE(rowIs(image, y, clear)) << "row " << y;
        }
}

class FramingOverlayExporterTest : public ::testing::Test {
protected:
    velmora::test::TempDir dir;
    std::filesystem::path png = dir.file("Cue_BlackBars.png");

    QImage load() const { return QImage(QString::fromStdString(png.string())); }
};

TEST_F(FramingOverlayExporterTest, BarHeightsForEveryRatioAtEveryResolution)
{
    struct Row { ExportResolution resolution; int bars[4]; };
    const LetterboxAspectRatio ratios[] = {LetterboxAspectRatio::sixteenByNine, LetterboxAspectRatio::flat,
                                           LetterboxAspectRatio::scope235, LetterboxAspectRatio::scope239};
    for (const Row& row : {Row{ExportResolution::hd, {0, 22, 132, 139}}, Row{ExportResolution::fourK, {0, 43, 263, 277}}}) {
        const auto size = AppStateTypes::dimensions(row.resolution);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::to_string(size.width) + " " + std::to_string(i));
            const double ratio = AppStateTypes::aspectRatio(ratios[i]);
            EXPECT_EQ(FramingOverlayExporter::barHeight(size.width, size.height, ratio), row.bars[i]);
            FramingOverlayExporter::exportOverlay(png, size.width, size.height, ratio);
            const QImage image = load();
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), size.width);
            EXPECT_EQ(image.height(), size.height);
            EXPECT_TRUE(image.hasAlphaChannel());
            expectBars(image, row.bars[i]);
        }
    }
}

TEST_F(FramingOverlayExporterTest, TheFileIsAn8BitRgbaPng)
{
    FramingOverlayExporter::exportOverlay(png, 1920, 1080, 2.39);
    const std::string bytes = velmora::test::readFile(png);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<unsigned char>(bytes[24]), 8u); // bits per component
    EXPECT_EQ(static_cast<unsigned char>(bytes[25]), 6u); // colour type: RGB with alpha
}

TEST_F(FramingOverlayExporterTest, UnusualRatiosGiveNoBarsOrCoverTheImage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double ratio; int bar; };
    for (const Case c : {Case{16.0 / 9.0, 0}, Case{1.33, 0}, Case{0, 0}, Case{nan, 0}, Case{1000, 540}, Case{-2, 1020}}) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(FramingOverlayExporter::barHeight(1920, 1080, c.ratio), c.bar);
        FramingOverlayExporter::exportOverlay(png, 1920, 1080, c.ratio);
        const QImage image = load();
        ASSERT_EQ(image.size(), QSize(1920, 1080));
        expectBars(image, c.bar);
        if (c.bar >= 540) {
            EXPECT_TRUE(rowIs(image, 540, black));
        }
    }
    // An odd height rounds each bar up, so the two meet in the middle row.
    EXPECT_EQ(FramingOverlayExporter::barHeight(100, 51, 1000), 26);
}

TEST_F(FramingOverlayExporterTest, SizesOutsideTheRangeAreRefused)
{
    for (const auto& [w, h] : {std::pair{0, 1080}, {1920, 0}, {-5, 10}, {FramingOverlayExporter::maxSide + 1, 100}}) {
        try {
            FramingOverlayExporter::exportOverlay(png, w, h, 1.85);
            ADD_FAILURE() << w << "x" << h;
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), Error::Domain::framingOverlayExporter);
            EXPECT_EQ(e.code(), 1);
            EXPECT_EQ(e.message(), "Failed to create drawing context.");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(png));
}

TEST_F(FramingOverlayExporterTest, AFailingDiskLeavesTheOldImageByteForByte)
{
    velmora::test::writeFile(png, "old image");
    for (const char* step : {"write", "replace"}) {
        SCOPED_TRACE(step);
        velmora::test::ScopedWriteFailure failure(step);
        EXPECT_EQ(velmora::test::errorCode([&] { FramingOverlayExporter::exportOverlay(png, 1920, 1080, 2.39); }),
                  Error::FileCode::writeOutOfSpace);
        EXPECT_EQ(velmora::test::readFile(png), "old image");
        EXPECT_TRUE(velmora::test::hiddenEntries(dir.path()).empty());
    }
}

} // namespace
