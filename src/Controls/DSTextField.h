#pragma once

#include <QLineEdit>

class AccentFocusRing;
class QGraphicsOpacityEffect;

// The plain text field of forms: typed text in the given font, 8 points of horizontal and 5 of
// vertical padding, the resting input surface (focus shows only through the accent ring), and the
// whole field at opacity 0.45 when disabled.
class DSTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit DSTextField(const QFont& font, QWidget* parent = nullptr);

    AccentFocusRing* focusRing() const { return ring_; }
    // The opacity the field is drawn at.
    double drawnOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ensureRing();
    void applyEnabledLook();

    AccentFocusRing* ring_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
};
