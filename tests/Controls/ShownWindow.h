#pragma once

#include "Support/QuietOffscreen.h"
#include "Support/WaitLimit.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace velmora::test {

// A shown, active top-level window for control tests: add widgets to `layout`, then call show().
class ShownWindow {
public:
    ShownWindow() : layout(new QVBoxLayout(&window)) { window.resize(400, 300); }

    bool show()
    {
        layout->activate();
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window, velmora::test::waitLimitMs);
    }

    QuietOffscreen quiet;
    QWidget window;
    QVBoxLayout* layout;
};

// The colour of the pixel at `at` in the widget as drawn.
inline QColor pixel(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

inline bool sameColour(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace velmora::test
