#include "Platform/Icons.h"

#include <QApplication>
#include <QImage>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

QImage rendered(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool drawsSomething(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// The pictures the style draws for its own title bars and file dialogs when no theme has them:
// none of them stands for a symbol of ours.
std::vector<QImage> stylePictures()
{
    std::vector<QImage> pictures;
    for (int sp = int(QStyle::SP_TitleBarMenuButton); sp <= int(QStyle::SP_TitleBarContextHelpButton); ++sp)
        pictures.push_back(rendered(QApplication::style()->standardIcon(QStyle::StandardPixmap(sp))));
    for (int sp = int(QStyle::SP_FileDialogStart); sp <= int(QStyle::SP_FileDialogBack); ++sp)
        pictures.push_back(rendered(QApplication::style()->standardIcon(QStyle::StandardPixmap(sp))));
    return pictures;
}

// Switches the icon themes off for one test and puts them back afterwards.
class NoIconTheme {
public:
    NoIconTheme() : paths_(QIcon::themeSearchPaths()), fallbackPaths_(QIcon::fallbackSearchPaths())
    {
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
    }
    ~NoIconTheme()
    {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setFallbackSearchPaths(fallbackPaths_);
    }

private:
    QStringList paths_;
    QStringList fallbackPaths_;
};

} // namespace

TEST(Icons, EverySymbolDrawsWithAndWithoutAThemeAndNeverAsAStylePicture)
{
    std::vector<QImage> forbidden;
    {
        NoIconTheme off;
        forbidden = stylePictures();
    }
    ASSERT_GT(Icons::symbolNames().size(), 30);
    auto check = [&](const char* theme) {
        for (const QString& name : Icons::symbolNames()) {
            const QImage image = rendered(Icons::symbol(name));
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
    const QImage image = rendered(Icons::drawnSymbol("xmark"));
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    // The crossing point of the two strokes is fully covered.
    EXPECT_EQ(QColor(image.pixel(8, 8)).rgb(), text.rgb());
}
