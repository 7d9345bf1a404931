#pragma once

#include <QPalette>
#include <QProxyStyle>

class QApplication;

// The application's widget style: Fusion drawn in the colours of `DS`, with the accent focus
// indication. Buttons, pop-up menus and sliders take the keyboard from Tab only: a click leaves it
// where it was, so the window's keys (Space, Return, letters, arrows) stay the window's. Installed
// once at start-up, before any window is made.
class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    ApplicationStyle();

    // The one application palette, made from the `DS` colours.
    static QPalette tokenPalette();

    // Installs this style and its palette on `application`.
    static void install(QApplication& application);

    QPalette standardPalette() const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
