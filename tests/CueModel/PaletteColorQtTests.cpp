/*
 * Checks the link between palette entries, which hold a colour as hex text, and QColor. Two tests
 * cover reading text into a QColor and writing one back as text; the last sends the same texts
 * down both routes to a drawn colour and expects no difference. QColor's equality compares the
 * spec as well as the components, so the same shade in another spec would not match.
 */
#include "CueModel/PaletteColorQt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

TEST(PaletteColorQt, TextsBecomeSrgbColoursAndBack)
{
    auto red = qColorFromHex(" #FF2600\n");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->spec(), QColor::Rgb);
    EXPECT_EQ(red->red(), 255);
    EXPECT_EQ(red->green(), 38);
    EXPECT_EQ(red->blue(), 0);
    EXPECT_EQ(red->alpha(), 255);
    EXPECT_FALSE(qColorFromHex("#GG0000"));
    EXPECT_FALSE(qColorFromHex(""));
    // Unreadable text gives no value from qColorFromHex, but an entry holding it still draws, in
    // white.
    EXPECT_EQ(toQColor(PaletteColor(Uuid::random(), "Bad", "#GG0000")), QColor(Qt::white));

    // Every 8-bit value comes back as the same text after a trip through Qt.
    for (int v = 0; v < 256; ++v) {
        QColor color(v, 255 - v, v / 3);
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", v, 255 - v, v / 3);
        ASSERT_EQ(paletteColor("c", color).hex, text);
        ASSERT_EQ(*qColorFromHex(text), color);
    }
}

TEST(PaletteColorQt, OtherSpecsAreConvertedToSrgbFirst)
{
    EXPECT_EQ(paletteColor("Green", QColor::fromHsv(120, 255, 255)).hex, "#00FF00");
    EXPECT_EQ(paletteColor("Grey", QColor::fromRgbF(0.5f, 0.5f, 0.5f)).hex, "#7F7F7F");
    EXPECT_EQ(paletteColor("Wide", QColor::fromRgbF(1.5f, -0.25f, 0.5f)).hex, "#FF007F");
    // An invalid QColor has zero components, so it becomes black, not the white that stands in for
    // unreadable text.
    EXPECT_EQ(paletteColor("Nothing", QColor()).hex, "#000000");
    EXPECT_EQ(paletteColor("Alpha", QColor(10, 20, 30, 40)).hex, "#0A141E");
}

TEST(PaletteColorQt, AnEntryDrawsAsTheColourItsTextReadsAs)
{
    // The entry's own route to Qt and the route through the parsed fractions give the same colour.
    std::vector<std::string> texts{"##FF#2600", "#0x00F900", "0x", "#12345678901234567890", "FFF",
                                   "#FF000080", " #00FF00zz ", "#GG0000", "", "# FF0000"};
    // As 7 is odd, (v * 7) % 256 takes each byte value once; v = 100 gives "#64BC9B".
    for (int v = 0; v < 256; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", v, (v * 7) % 256, 255 - v);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const PaletteColor entry(Uuid::random(), "c", text);
        const QColor drawn = toQColor(entry);
        EXPECT_EQ(drawn, toQColor(entry.color()));
        EXPECT_EQ(drawn.spec(), QColor::Rgb);
        EXPECT_EQ(qColorFromHex(text).value_or(QColor(Qt::white)), drawn);
    }
}
