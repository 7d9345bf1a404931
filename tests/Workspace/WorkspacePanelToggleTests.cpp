// The panel toggles draw their chevrons themselves: the same open chevron, pointing the way the
// panel would move, with or without an icon theme on the desktop.

#include "Controls/DS.h"
#include "Workspace/WorkspacePanelEdge.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// Where the ink of a small drawing lies.
struct Ink {
    int left = 0, right = 0, top = 0, bottom = 0;
    std::function<bool(int, int)> at;

    // The rows the ink covers in one column, from its first to its last inked row (0 when none).
    int extent(int x) const
    {
        std::optional<int> first, last;
        for (int y = top; y <= bottom; ++y)
            if (at(x, y)) {
                first = first.value_or(y);
                last = y;
            }
        return first ? *last - *first + 1 : 0;
    }
    // "right" for ">", "left" for "<": the arms' ends span the open side, the tip is one short run.
    // A filled triangle or an arrow with a shaft reads as neither.
    std::string direction() const
    {
        const int middle = (top + bottom) / 2;
        const int height = bottom - top + 1;
        const auto open = [&](int x) { return extent(x) >= height * 3 / 4 && !at(x, middle); };
        const auto tip = [&](int x) { return extent(x) > 0 && extent(x) <= height / 2; };
        if (open(left) && tip(right))
            return "right";
        if (open(right) && tip(left))
            return "left";
        return "neither";
    }
};

std::optional<Ink> inkOf(const QImage& image, std::function<bool(const QImage&, int, int)> isInk)
{
    Ink ink;
    ink.left = image.width();
    ink.top = image.height();
    ink.right = ink.bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image, x, y)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    if (ink.right < 0)
        return std::nullopt;
    ink.at = [image, isInk](int x, int y) { return isInk(image, x, y); };
    return ink;
}

std::array<double, 4> premultiplied(const QColor& colour)
{
    const double a = colour.alphaF();
    return {colour.redF() * a, colour.greenF() * a, colour.blueF() * a, a};
}

double distance(const QColor& a, const QColor& b)
{
    const auto p = premultiplied(a);
    const auto q = premultiplied(b);
    double sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        sum += (p[i] - q[i]) * (p[i] - q[i]);
    return std::sqrt(sum);
}

// Ink of a grabbed control: pixels nearer the symbol's colour than the control's own background.
std::optional<Ink> inkInColour(const QImage& image, const QColor& colour)
{
    const QColor background = image.pixelColor(0, 0);
    return inkOf(image, [colour, background](const QImage& shot, int x, int y) {
        const QColor pixel = shot.pixelColor(x, y);
        return distance(pixel, colour) < distance(pixel, background);
    });
}

// Pixels of the image within a small distance of the colour.
int pixelsNear(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (distance(image.pixelColor(x, y), colour) < 0.06)
                ++count;
    return count;
}

// No icon theme for the length of a test: what a desktop without one shows.
struct WithoutIconTheme {
    WithoutIconTheme() : theme(QIcon::themeName()), fallback(QIcon::fallbackThemeName())
    {
        QIcon::setThemeName(QStringLiteral("velmora-no-such-theme"));
        QIcon::setFallbackThemeName(QStringLiteral("velmora-no-such-theme"));
    }
    ~WithoutIconTheme()
    {
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(fallback);
    }
    QString theme;
    QString fallback;
};

TEST(WorkspacePanelToggle, DrawsAnOpenChevronPointingTheWayThePanelWouldMove)
{
    WithoutIconTheme noTheme;
    struct Case {
        WorkspacePanelSide side;
        bool panelVisible;
        const char* direction;
    };
    // A shown navigator and a hidden inspector point left (towards the leading edge); the others right.
    const Case cases[] = {
        {WorkspacePanelSide::leading, true, "left"},
        {WorkspacePanelSide::leading, false, "right"},
        {WorkspacePanelSide::trailing, true, "right"},
        {WorkspacePanelSide::trailing, false, "left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.side == WorkspacePanelSide::leading ? "leading " : "trailing ")
                     + (c.panelVisible ? "shown" : "hidden"));
        WorkspacePanelToggle toggle(c.side, QStringLiteral("Panel"), QStringLiteral("workspace.panel"));
        toggle.setPanelVisible(c.panelVisible);
        ASSERT_FALSE(toggle.icon().isNull());

        // The icon itself, drawn large enough to read its shape.
        const QImage large = toggle.icon().pixmap(QSize(40, 40)).toImage();
        const auto drawn = inkOf(large, [](const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha() > 128; });
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->direction(), c.direction);

        // The button as shown offscreen: the same chevron in the secondary text colour, centred.
        toggle.resize(toggle.sizeHint());
        const QImage shot = toggle.grab().toImage();
        const auto shown = inkInColour(shot, DS::textSecondary);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->direction(), c.direction);
        EXPECT_NEAR((shown->left + shown->right) / 2.0, toggle.width() / 2.0, 2.0);
        EXPECT_NEAR((shown->top + shown->bottom) / 2.0, toggle.height() / 2.0, 2.0);
        EXPECT_GT(pixelsNear(shot, DS::textSecondary), 0);

        // Disabled, it is drawn in the disabled text colour.
        toggle.setEnabled(false);
        const QImage disabled = toggle.grab().toImage();
        EXPECT_GT(pixelsNear(disabled, DS::textDisabled), 0);
        EXPECT_EQ(pixelsNear(disabled, DS::textSecondary), 0);
    }
}

} // namespace
