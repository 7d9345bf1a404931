#pragma once

#include <QPointer>
#include <QWidget>

class AnimatedProgress;

// The accent focus ring around a focusable widget: a 2-point rounded outline (radius 4) lying
// 2 points outside the widget, fading with the hover animation as focus comes and goes. It is a
// sibling drawn above the widget, so it may reach past the widget's own edges; clicks pass through.
class AccentFocusRing final : public QWidget {
    Q_OBJECT
public:
    // Follows `target` and is destroyed with it; a top-level target gets no ring.
    static AccentFocusRing* attach(QWidget* target);
    // Gives a control that draws no focus of its own its ring, made the first time it takes focus
    // (by Tab: buttons take no focus from a click), so controls never focused cost nothing.
    static void attachOnFocus(QWidget* target);

    // 0 hidden … 1 fully shown.
    double ringOpacity() const;
    QWidget* target() const { return target_; }

    // How far the ring widget reaches past the target on every side.
    static constexpr int margin = 3;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit AccentFocusRing(QWidget* target);
    void follow();
    void setFocused(bool focused);

    QPointer<QWidget> target_;
    AnimatedProgress* opacity_;
};
