/*
 * Renders each listed symbol and checks that something is drawn and that the picture equals none
 * of the style's own, first with the installed icon theme and then with a NoIconTheme guard alive,
 * when the app draws the symbols itself. A last test samples one pixel of a drawn symbol to tie
 * its colour to the palette.
 */
#include "Platform/Icons.h"
#include "Support/IconPictures.h"

#include <QApplication>

#include <gtest/gtest.h>

using velmora::test::drawsSomething;
using velmora::test::NoIconTheme;
using velmora::test::renderedIcon;
using velmora::test::stylePictures;

TEST(Icons, EverySymbolDrawsWithAndWithoutAThemeAndNeverAsAStylePicture)
{
    std::vector<QImage> forbidden;
    {
        // Taken with the theme off and compared in both passes; the guard has its own scope so
        // that the theme is back before the checks that need it.
        NoIconTheme off;
        forbidden = stylePictures();
    }
    ASSERT_GT(Icons::symbolNames().size(), 30);
    auto check = [&](const char* theme) {
        for (const QString& name : Icons::symbolNames()) {
            const QImage image = renderedIcon(Icons::symbol(name));
            EXPECT_TRUE(drawsSomething(image)) << theme << ' ' << name.toStdString();
            for (const QImage& picture : forbidden)
                EXPECT_NE(image, picture) << theme << ' ' << name.toStdString();
        }
    };
    // The start-up makes the installed theme the fallback: found although the platform names no theme.
    EXPECT_EQ(QIcon::fallbackThemeName(), QString(Icons::installedTheme));
    EXPECT_FALSE(QIcon::themeName().isEmpty());
    for (const QString& name : Icons::symbolNames())
        EXPECT_EQ(Icons::symbol(name).name(), Icons::themeName(name)) << name.toStdString();
    check("with the theme");
    {
        NoIconTheme off;
        for (const QString& name : Icons::symbolNames())
            EXPECT_EQ(Icons::symbol(name).name(), name) << "drawn by the app: " << name.toStdString();
        check("without a theme");
    }
    EXPECT_TRUE(Icons::symbol("no.such.symbol").isNull());
}

TEST(Icons, DrawnSymbolsTakeThePaletteTextColour)
{
    const QImage image = renderedIcon(Icons::drawnSymbol("xmark"));
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    // The crossing point of the two strokes is fully covered.
    EXPECT_EQ(QColor(image.pixel(8, 8)).rgb(), text.rgb());
}
