#pragma once

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QStyle>

#include <vector>

namespace velmora::test {

// An icon as a 16-pixel button draws it, in a form two pictures can be compared in.
inline QImage renderedIcon(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

inline bool drawsSomething(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// The pictures the style draws for its own title bars and file dialogs when no theme has them:
// none of them stands for a symbol of ours.
inline std::vector<QImage> stylePictures()
{
    std::vector<QImage> pictures;
    for (int sp = int(QStyle::SP_TitleBarMenuButton); sp <= int(QStyle::SP_TitleBarContextHelpButton); ++sp)
        pictures.push_back(renderedIcon(QApplication::style()->standardIcon(QStyle::StandardPixmap(sp))));
    for (int sp = int(QStyle::SP_FileDialogStart); sp <= int(QStyle::SP_FileDialogBack); ++sp)
        pictures.push_back(renderedIcon(QApplication::style()->standardIcon(QStyle::StandardPixmap(sp))));
    return pictures;
}

// Switches the icon themes off for one scope and puts them back afterwards.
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
    NoIconTheme(const NoIconTheme&) = delete;
    NoIconTheme& operator=(const NoIconTheme&) = delete;

private:
    QStringList paths_;
    QStringList fallbackPaths_;
};

} // namespace velmora::test
