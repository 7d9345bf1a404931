#pragma once

#include <QPalette>
#include <QProxyStyle>

class QApplication;

// The application's widget style: Fusion drawn in the colours of `DS`, with the accent focus
// indication. Installed once by the app (and by the test main) before any window is made.
class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    ApplicationStyle();

    // The one application palette, made from the `DS` colours.
    static QPalette tokenPalette();

    // Installs this style and its palette on `application`.
    static void install(QApplication& application);

    QPalette standardPalette() const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
