#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

class AppState;
class FloatingOverlayController;
class VisualizerPreviewView;

// The frame and resize grip of the unlocked overlay; a drag on it moves the overlay, a drag on the
// lower-right 28 × 28 square resizes it, across displays.
class OverlayPlacementSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr double gripSize = 28;

    explicit OverlayPlacementSurface(FloatingOverlayController& controller, QWidget* parent = nullptr);
    // The lower-right square where a press resizes.
    bool isOnGrip(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<FloatingOverlayController> controller_;
    QPointF pointer_;
    bool resizing_ = false;
};

// What the floating panel shows: the overlay canvas on a transparent background while there is
// something to show, and the placement surface on top while the placement is unlocked.
class FloatingOverlayCanvas : public QWidget {
    Q_OBJECT
public:
    FloatingOverlayCanvas(AppState& app, FloatingOverlayController& controller, QWidget* parent = nullptr);

    VisualizerPreviewView* overlay() const { return overlay_; }
    OverlayPlacementSurface* surface() const { return surface_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void update();

    QPointer<AppState> app_;
    QPointer<FloatingOverlayController> controller_;
    VisualizerPreviewView* overlay_;
    OverlayPlacementSurface* surface_;
};
