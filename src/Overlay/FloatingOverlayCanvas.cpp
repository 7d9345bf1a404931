/*
 * Stacks two children over the panel, the overlay renderer below and the placement surface above,
 * and turns mouse input on the surface into drag calls on the controller. A press opens a drag,
 * moves report the offset since that press, and the release closes it. The surface keeps just the
 * press point and whether the grip was hit, while the placement itself stays in the controller.
 * The canvas listens to the controller and the app state and sets the visibility of both children
 * from them.
 */
#include "Overlay/FloatingOverlayCanvas.h"

#include "Overlay/FloatingOverlayController.h"
#include "Overlay/VisualizerPreviewView.h"
#include "State/AppState.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

OverlayPlacementSurface::OverlayPlacementSurface(FloatingOverlayController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
}

bool OverlayPlacementSurface::isOnGrip(QPointF point) const
{
    return point.y() >= height() - gripSize && point.x() >= width() - gripSize;
}

void OverlayPlacementSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.7), 2));
    painter.drawRect(bounds.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.5), 1));
    painter.drawRect(bounds.adjusted(3, 3, -3, -3));

    // The resize grip in the lower-right corner: a dark rounded square with three diagonal lines.
    const double right = bounds.right();
    const double bottom = bounds.bottom();
    QPainterPath grip;
    grip.addRoundedRect(QRectF(right - 27, bottom - 27, 26, 26), 4, 4);
    painter.fillPath(grip, QColor::fromRgbF(0, 0, 0, 0.7));
    painter.setPen(QPen(Qt::white, 1.5));
    for (double length : {6.0, 12.0, 18.0})
        painter.drawLine(QPointF(right - length, bottom - 5), QPointF(right - 5, bottom - length));
}

void OverlayPlacementSurface::mousePressEvent(QMouseEvent* event)
{
    if (!controller_ || !window() || event->button() != Qt::LeftButton)
        return;
    if (!controller_->beginDrag())
        return;
    // Kept in screen coordinates, because the panel moves under the pointer during a drag and
    // widget coordinates would move with it.
    pointer_ = event->globalPosition();
    resizing_ = isOnGrip(event->position());
    setCursor(Qt::ClosedHandCursor);
}

void OverlayPlacementSurface::mouseMoveEvent(QMouseEvent* event)
{
    if (!controller_ || !controller_->isDragging()) {
        setCursor(isOnGrip(event->position()) ? Qt::CrossCursor : Qt::OpenHandCursor);
        return;
    }
    const QPointF point = event->globalPosition();
    // The first display whose frame holds the pointer takes the overlay. In a gap between displays
    // this stays empty, and setFrame then uses the placement's current display.
    std::optional<LiveDisplay> target;
    for (const LiveDisplay& display : controller_->displays())
        if (controller_->frameOf(display).contains(point)) {
            target = display;
            break;
        }
    // Passes the whole offset since the press, not the step since the last event, because the
    // controller applies it to the frame saved at the drag's start.
    controller_->moveDrag(point - pointer_, resizing_, target);
}

void OverlayPlacementSurface::mouseReleaseEvent(QMouseEvent* event)
{
    // The controller may have cancelled the drag already, for example on Escape, and then only the
    // cursor is left to reset.
    if (controller_ && controller_->isDragging())
        controller_->endDrag();
    setCursor(isOnGrip(event->position()) ? Qt::CrossCursor : Qt::OpenHandCursor);
}

FloatingOverlayCanvas::FloatingOverlayCanvas(AppState& app, FloatingOverlayController& controller, QWidget* parent)
    : QWidget(parent), app_(&app), controller_(&controller)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The one overlay renderer, following the playhead on its own.
    overlay_ = new VisualizerPreviewView(app, true, app.showCueLayers(), this);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Created after the renderer, so it stacks above it and gets the mouse.
    surface_ = new OverlayPlacementSurface(controller, this);
    connect(&controller, &FloatingOverlayController::changed, this, [this] { update(); });
    connect(&app, &AppState::objectWillChange, this, [this] { update(); }, Qt::QueuedConnection);
    update();
}

void FloatingOverlayCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
    surface_->setGeometry(rect());
}

// Hides QWidget::update within this class: it sets the children's visibility instead of scheduling
// a repaint. The surface depends on the lock alone, so it can show while the renderer is hidden.
void FloatingOverlayCanvas::update()
{
    if (!controller_)
        return;
    const bool showing = app_ && controller_->available();
    if (showing && app_)
        overlay_->setShowCueLayers(app_->showCueLayers());
    overlay_->setVisible(showing);
    surface_->setVisible(!controller_->isLocked());
    surface_->update();
}
