// Overlay text layout: fonts and their cache, colour texts, one-line layers, frames and drawing.

#include "Overlay/OverlayGlyphImages.h"
#include "Overlay/OverlayTextRenderer.h"
#include "Overlay/OverlayTypography.h"
#include "Overlay/ShowOverlayRenderer.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

ShowOverlayStyle aligned(const char* h, const char* v)
{
    ShowOverlayStyle style;
    style.alignH = h;
    style.alignV = v;
    style.offsetX = 0;
    style.offsetY = 0;
    return style;
}

TEST(OverlayTypography, SizesAreClampedAndKeysSpellEveryInput)
{
    struct Case {
        double size;
        double clamped;
    };
    // NaN and both infinities give 52 rather than the nearest limit; finite sizes are held between
    // 4 and 250, so 1 becomes 4 and 1000 becomes 250.
    for (const Case& c : {Case{nan, 52}, Case{inf, 52}, Case{-inf, 52}, Case{1, 4}, Case{1000, 250}, Case{96, 96}})
        EXPECT_EQ(OverlayTypography::clampedSize(c.size), c.clamped) << c.size;

    // The family name is preceded by its length, so a colon inside a name cannot make two
    // different inputs spell the same key. Sizes and scales keep at least one decimal: 52 is
    // written 52.0, while 52.25 keeps both of its digits.
    EXPECT_EQ(OverlayTypography::cacheKey("Arial", 52, false, false, 1), "5:Arial:52.0:false:false:1.0");
    EXPECT_EQ(OverlayTypography::cacheKey("", 4, true, true, 0.5), "0::4.0:true:true:0.5");
    EXPECT_EQ(OverlayTypography::cacheKey("Liberation Sans", 52.25, false, true, 2), "15:Liberation Sans:52.25:false:true:2.0");
}

TEST(OverlayTypography, InstalledFamiliesAreCachedPerScaleAndMissingOnesRebuilt)
{
    // Arial resolves to its metric-compatible face and counts as installed; an empty name is Arial.
    ASSERT_TRUE(OverlayTypography::isAvailable("Arial"));
    EXPECT_TRUE(OverlayTypography::isAvailable(""));
    EXPECT_FALSE(OverlayTypography::isAvailable("No Such Family Velmora"));

    const QFont first = OverlayTypography::font("Arial", 61, true, false, 1);
    // The count runs on across calls, so the checks compare it with a reading taken after the
    // first request. The next check then holds whether or not that request found an entry already
    // there.
    const auto afterFirst = OverlayTypography::fontsBuilt();
    OverlayTypography::font("Arial", 61, true, false, 1);
    EXPECT_EQ(OverlayTypography::fontsBuilt(), afterFirst); // from the cache
    const QFont scaled = OverlayTypography::font("Arial", 61, true, false, 2);
    EXPECT_EQ(OverlayTypography::fontsBuilt(), afterFirst + 1); // the scale is its own entry
    EXPECT_EQ(first.pixelSize(), 61);
    EXPECT_EQ(scaled.pixelSize(), 122);
    EXPECT_TRUE(first.bold());

    const auto beforeMissing = OverlayTypography::fontsBuilt();
    const QFont missing = OverlayTypography::font("No Such Family Velmora", 1000, false, true, 1);
    OverlayTypography::font("No Such Family Velmora", 1000, false, true, 1);
    EXPECT_EQ(OverlayTypography::fontsBuilt(), beforeMissing + 2); // the fallback is never cached
    EXPECT_EQ(missing.pixelSize(), 250);
    EXPECT_TRUE(missing.italic());
}

TEST(ShowOverlayRenderer, ColourTextsReadStrictlyWithWhiteForAnythingUnreadable)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Hash signs are dropped from both ends, then the rest must read as one whole hexadecimal
    // number, with a sign allowed in front. The value decides, not the digit count: 00000000FF is
    // just 0xFF, but 123456789 passes 32 bits and turns white. Of a value that fits, the low 24
    // bits count, so 80FF0000 loses its 80. -0 is read as zero, while -1 turns white.
    for (const Case& c : {Case{"#ff8000", 0xFF8000}, Case{"ff8000", 0xFF8000}, Case{"##ff8000#", 0xFF8000},
                          Case{"", 0xFFFFFF}, Case{"#", 0xFFFFFF}, Case{"#GG0000", 0xFFFFFF}, Case{"+", 0xFFFFFF},
                          Case{"+00FF00", 0x00FF00}, Case{"123456789", 0xFFFFFF}, Case{"80FF0000", 0xFF0000},
                          Case{"-0", 0}, Case{"-1", 0xFFFFFF}, Case{"#12 345", 0xFFFFFF}, Case{"00000000FF", 0x0000FF}})
        EXPECT_EQ(ShowOverlayRenderer::rgbValue(c.text), c.value) << c.text;

    const QColor orange = ShowOverlayRenderer::color("#ff8000");
    EXPECT_FLOAT_EQ(orange.redF(), 1.0f);
    EXPECT_FLOAT_EQ(orange.greenF(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(orange.blueF(), 0.0f);
    EXPECT_FLOAT_EQ(orange.alphaF(), 1.0f);
}

TEST(OverlayTextRenderer, AttributesTakeTheStyleOpacityAndAlignment)
{
    ShowOverlayStyle style;
    style.colorHex = "#00FF00";
    style.opacity = 0.25;
    style.underline = true;
    style.alignH = "Right";
    const auto own = OverlayTextRenderer::attributes(style);
    EXPECT_EQ(own.color.green(), 255);
    EXPECT_NEAR(own.color.alphaF(), 0.25, 1e-3);
    EXPECT_TRUE(own.font.underline());
    EXPECT_EQ(own.alignment, Qt::AlignRight);

    // A given colour replaces the style's, but still carries the style's opacity.
    const auto given = OverlayTextRenderer::attributes(style, QColor(Qt::red));
    // Qt::red is opaque, so the 0.25 below can only have come from the style.
    EXPECT_EQ(given.color.red(), 255);
    EXPECT_EQ(given.color.green(), 0);
    EXPECT_NEAR(given.color.alphaF(), 0.25, 1e-3);

    style.alignH = "left"; // unknown texts centre
    EXPECT_EQ(OverlayTextRenderer::attributes(style).alignment, Qt::AlignHCenter);
}

TEST(OverlayTextRenderer, LayersAreAlwaysOneLine)
{
    // Each break character becomes one space and runs are not collapsed, so \r\n leaves two spaces
    // between One and Two. U+2028, the Unicode line separator, counts as a break too.
    const auto layer = OverlayTextRenderer::layer("Bar\nOne\r\nTwo\u2028Three", ShowOverlayStyle{});
    EXPECT_EQ(layer.text(), QString("Bar One  Two Three"));
}

TEST(OverlayTextRenderer, FramesFollowAlignmentOffsetsAndProportionalPlacement)
{
    // The frame adds 12 units at each side and 6 above and below: 100 + 24 = 124 and 88 + 12 =
    // 100.
    const QSizeF text(100, 88); // a frame of 124 x 100
    struct Case {
        const char* name;
        ShowOverlayStyle style;
        QRectF frame;
    };
    ShowOverlayStyle leftTop = aligned("Left", "Top");
    leftTop.offsetX = 10;
    ShowOverlayStyle rightBottom = aligned("Right", "Bottom");
    // A positive offsetY moves the frame up, against the direction of y on the canvas: 1080 - 43.2
    // - 100 - 10 = 926.8.
    rightBottom.offsetY = 10;
    ShowOverlayStyle centred = aligned("Center", "Middle");
    centred.offsetX = -5;
    centred.offsetY = 5;
    ShowOverlayStyle noOffsets = aligned("Left", "Top");
    noOffsets.offsetX.reset();
    noOffsets.offsetY.reset();
    // Once x and y are set, the margins play no part: 0 puts the frame against the left edge, 1
    // against the right edge at 1920 - 124 = 1796, and 0.5 centres it at (1080 - 100) / 2 = 490.
    ShowOverlayStyle atZero; // proportional on both axes
    atZero.x = 0;
    atZero.y = 0.5;
    ShowOverlayStyle atOne;
    atOne.x = 1;
    atOne.y = 1;
    // NaN ends at 0 on both axes, so an unusable fraction still gives a frame on the canvas.
    ShowOverlayStyle notANumber;
    notANumber.x = nan;
    notANumber.y = nan;
    ShowOverlayStyle offCanvas = aligned("Left", "Top");
    offCanvas.offsetX = -2000; // aligned positions are not clamped
    for (const Case& c : {Case{"left top", leftTop, {67.6, 43.2, 124, 100}},
                          Case{"right bottom", rightBottom, {1862.4 - 124, 926.8, 124, 100}},
                          Case{"centred", centred, {(1920 - 124) / 2.0 - 5, (1080 - 100) / 2.0 - 5, 124, 100}},
                          Case{"absent offsets", noOffsets, {57.6, 43.2, 124, 100}},
                          Case{"proportional 0", atZero, {0, 490, 124, 100}},
                          Case{"proportional 1", atOne, {1920 - 124, 980, 124, 100}},
                          Case{"NaN", notANumber, {0, 0, 124, 100}},
                          Case{"off canvas", offCanvas, {57.6 - 2000, 43.2, 124, 100}}}) {
        const QRectF frame = OverlayTextRenderer::frame(text, c.style);
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9) << c.name;
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9) << c.name;
        EXPECT_EQ(frame.size(), c.frame.size()) << c.name;
    }
    // The width is capped at 94 % of the canvas; the height never is.
    const QRectF wide = OverlayTextRenderer::frame(QSizeF(4000, 400), aligned("Left", "Top"));
    // 4000 + 24 would be 4024 wide, above 0.94 × 1920 = 1804.8; the height is simply 400 + 12.
    EXPECT_DOUBLE_EQ(wide.width(), 1804.8);
    EXPECT_DOUBLE_EQ(wide.height(), 412);
}

// The fill is needed because a new QImage holds undefined pixels; from alpha 0 everywhere, a later
// non-zero alpha can only come from drawing. At 1920 by 1080 the reference units of a frame are
// pixels too.
QImage transparentCanvas()
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Both bounds are inclusive, because QRect::bottom() and right() name the last row and column
// inside the rectangle. The area must lie within the image, since QImage::pixel has no valid
// result outside it; an empty area has no ink.
bool anyInk(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

TEST(OverlayTextRenderer, DrawsBackgroundAndTextInsideTheFrameOnly)
{
    ShowOverlayStyle style = aligned("Left", "Top");
    style.backgroundEnabled = true;
    style.backgroundHex = "#0000FF";
    style.backgroundOpacity = 1;
    style.fontSize = 60;
    const auto layer = OverlayTextRenderer::layer("12 | 3", style);
    const QRect frame = OverlayTextRenderer::frame(layer).toAlignedRect();

    QImage image = transparentCanvas();
    QPainter painter(&image);
    OverlayTextRenderer::draw(painter, image.size(), {layer});
    painter.end();

    // The background fills the frame (a rounded corner is left out), text lies in its inset box.
    EXPECT_EQ(image.pixelColor(frame.center().x(), frame.top() + 2), QColor(Qt::blue));
    // right() is the last column inside, so + 2 skips one column where a soft edge might bleed and
    // looks at the 200 columns after it.
    EXPECT_FALSE(anyInk(image, QRect(frame.right() + 2, 0, 200, 1080)));
    EXPECT_FALSE(anyInk(image, QRect(0, frame.bottom() + 2, 1920, 100)));
    // The blue background has no red, so a red value above 200 inside the insets can only belong
    // to the white text.
    bool white = false;
    for (int x = frame.left() + 12; x < frame.right() - 12 && !white; ++x)
        for (int y = frame.top() + 6; y < frame.bottom() - 6 && !white; ++y)
            white = image.pixelColor(x, y).red() > 200;
    EXPECT_TRUE(white);
}

TEST(OverlayTextRenderer, DisabledStylesAndEmptyTextsDrawNothing)
{
    ShowOverlayStyle disabled = aligned("Center", "Center");
    // The background is on for both layers, so the empty text shows that no bare background box is
    // drawn either.
    disabled.backgroundEnabled = true;
    disabled.enabled = false;
    ShowOverlayStyle enabled = disabled;
    enabled.enabled = true;
    QImage image = transparentCanvas();
    QPainter painter(&image);
    OverlayTextRenderer::draw(painter, image.size(),
                              {OverlayTextRenderer::layer("Hidden", disabled), OverlayTextRenderer::layer("", enabled)});
    painter.end();
    EXPECT_FALSE(anyInk(image, image.rect()));
}

TEST(OverlayTextRenderer, TooLongTextEndsInAnEllipsisInsideTheCappedFrame)
{
    ShowOverlayStyle style = aligned("Left", "Center");
    style.fontSize = 120;
    const auto layer = OverlayTextRenderer::layer(std::string(200, 'W'), style);
    const QRectF frame = OverlayTextRenderer::frame(layer);
    EXPECT_DOUBLE_EQ(frame.width(), 1804.8);
    QImage image = transparentCanvas();
    QPainter painter(&image);
    OverlayTextRenderer::draw(painter, image.size(), {layer});
    painter.end();
    EXPECT_TRUE(anyInk(image, frame.toAlignedRect()));
    // The text box ends 12 units before the frame does, at 1862.4 - 12 = 1850.4. The checked strip
    // starts at 1863 - 11 = 1852 and runs 68 columns to the canvas edge, so text that ran past its
    // box would show here.
    EXPECT_FALSE(anyInk(image, QRect(qCeil(frame.right()) - 11, 0, 1920 - qCeil(frame.right()) + 11, 1080)));
}

// Glyphs drawn from their images land where QPainter::drawText puts them, at screen and export
// sizes, scaled, translucent and underlined, on surfaces of 1, 1.5 and 2 device pixels a point: the
// same coverage, differing only at the edges by the quarter pixel a glyph image is made for.
TEST(OverlayGlyphImages, DrawWhatThePainterDrawsAtEverySize)
{
    struct Case {
        int pixels;
        double scale;
        bool underline;
        QColor color;
    };
    for (const double ratio : {1.0, 1.5, 2.0})
    for (const Case& c : {Case{40, 1, false, Qt::white}, Case{96, 1, false, QColor(255, 234, 0)},
                          Case{96, 0.37, false, Qt::white}, Case{250, 1, true, Qt::white},
                          Case{120, 1.5, false, QColor(255, 255, 255, 128)}, Case{72, 1, true, Qt::white}}) {
        SCOPED_TRACE(ratio);
        QFont font = OverlayTypography::font("Arial", c.pixels, false, false);
        font.setUnderline(c.underline);
        const QString text = QStringLiteral("01:00:10:07 | 4/4 Wavy");
        // The fractional origin puts glyphs between whole pixels. Scale and ratio multiply it: at
        // scale 1.5 and ratio 2 the x of 20.3 becomes pixel 60.9.
        const QPointF origin(20.3, 300.6);
        // The same 1920 by 1080 pixels whatever the ratio: at 2 they hold 960 by 540 points.
        QImage expected = transparentCanvas();
        expected.setDevicePixelRatio(ratio);
        QImage drawn = transparentCanvas();
        drawn.setDevicePixelRatio(ratio);
        {
            QPainter painter(&expected);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.scale(c.scale, c.scale);
            painter.setFont(font);
            painter.setPen(c.color);
            painter.drawText(origin, text);
        }
        {
            QPainter painter(&drawn);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.scale(c.scale, c.scale);
            OverlayGlyphImages::drawText(painter, origin, text, font, c.color);
        }
        double inkExpected = 0, inkDrawn = 0;
        int far = 0, maxDifference = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                // Only alpha is compared. It is the coverage times the colour's own opacity, so in
                // the translucent case a fully covered pixel has 128, not 255.
                const int a = qAlpha(expected.pixel(x, y)), b = qAlpha(drawn.pixel(x, y));
                inkExpected += a;
                inkDrawn += b;
                maxDifference = std::max(maxDifference, std::abs(a - b));
                // A quarter pixel of shift changes a straight edge by about 255 / 4 = 64, under
                // the limit of 96, while half a pixel would reach about 128 and be counted.
                far += std::abs(a - b) > 96;
            }
        EXPECT_GT(inkExpected, 0);
        // Sliding a glyph a little moves coverage between neighbouring pixels but keeps its sum,
        // so the totals may differ by only 0.5 %.
        EXPECT_NEAR(inkDrawn / inkExpected, 1.0, 0.005) << c.pixels << " px at " << c.scale;
        EXPECT_EQ(far, 0) << c.pixels << " px at " << c.scale;
    }
}

} // namespace
