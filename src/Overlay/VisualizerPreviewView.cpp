/*
 * Paints the overlay canvas at the current playhead time. State changes and the two setters drop
 * the cached scene, and the next paint rebuilds it; playhead ticks only store the time and ask for
 * a repaint, so they reuse the cached scene.
 */
#include "Overlay/VisualizerPreviewView.h"

#include "Overlay/OverlaySceneState.h"
#include "State/AppState.h"

#include <QPainter>

VisualizerPreviewView::VisualizerPreviewView(AppState& state, bool transparentBackground, bool showCueLayers,
                                             QWidget* parent)
    : QWidget(parent), state_(state), transparentBackground_(transparentBackground), showCueLayers_(showCueLayers)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, !transparentBackground);
    setAccessibleName(QStringLiteral("Overlay Preview"));
    // The announcement comes before the new value is stored, so the scene is rebuilt at the next paint.
    connect(&state_, &AppState::objectWillChange, this, [this] {
        scene_.reset();
        update();
    });
    playheadSubscription_ = state_.playheadPublisher().subscribe([this](const double& time) {
        playheadTime_ = time;
        update();
    });
}

void VisualizerPreviewView::setTransparentBackground(bool transparent)
{
    if (transparent == transparentBackground_)
        return;
    transparentBackground_ = transparent;
    // With this attribute Qt does not clear the widget before painting, so it must stay in step
    // with the black fill in paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
    scene_.reset();
    update();
}

void VisualizerPreviewView::setShowCueLayers(bool show)
{
    if (show == showCueLayers_)
        return;
    showCueLayers_ = show;
    scene_.reset();
    update();
}

QRectF VisualizerPreviewView::canvasRect() const
{
    const QSizeF available = size();
    // Fits to the width first and falls back to the height. A 1000x400 view would need 562.5 of
    // height, so the canvas becomes about 711x400, starting at x = 144.
    QSizeF fitted(available.width(), available.width() / aspectRatio);
    if (fitted.height() > available.height())
        fitted = QSizeF(available.height() * aspectRatio, available.height());
    return QRectF(QPointF((available.width() - fitted.width()) / 2, (available.height() - fitted.height()) / 2), fitted);
}

OverlayScene VisualizerPreviewView::scene()
{
    if (!scene_)
        scene_ = OverlaySceneState::scene(state_, transparentBackground_, showCueLayers_);
    return *scene_;
}

std::vector<OverlayTextLayer> VisualizerPreviewView::texts()
{
    // Read from the state on each call, unlike the scene, which is cached.
    return OverlaySceneState::texts(state_, showCueLayers_);
}

void VisualizerPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!transparentBackground_)
        painter.fillRect(rect(), Qt::black);
    // The black fill above covers the whole widget, including the bars outside this rectangle.
    const QRectF canvas = canvasRect();
    if (canvas.width() < 1 || canvas.height() < 1)
        return;
    // The renderer is given only a size, so the origin is moved to the canvas corner first.
    painter.translate(canvas.topLeft());
    OverlayRenderer::draw(painter, canvas.size(), scene(), playheadTime_, texts());
}
