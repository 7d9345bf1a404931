#include "Workspace/PictureWorkspace.h"

#include "Controls/DS.h"
#include "Platform/FilmView.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"

#include <QPainter>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr double pictureAspect = 16.0 / 9.0;
constexpr double largestMargin = 16;

double usable(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0;
}
} // namespace

PictureWorkspace::PictureWorkspace(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("workspace.picture");
    picture_ = new QWidget(this);
    picture_->setObjectName("workspace.preview");
    picture_->setAccessibleName("Overlay Preview");
    auto* layers = new QStackedLayout(picture_);
    layers->setStackingMode(QStackedLayout::StackAll);
    layers->setContentsMargins(0, 0, 0, 0);
    overlay_ = new QWidget(picture_);
    overlay_->setObjectName("workspace.overlay");
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlayLayout = new QStackedLayout(overlay_);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    film_ = new FilmView(picture_);
    film_->setObjectName("workspace.film");
    layers->addWidget(overlay_);
    layers->addWidget(film_);
    overlay_->raise();
    connect(&state_.referenceVideo(), &ReferenceVideo::playersChanged, this, &PictureWorkspace::followPlayers);
    followPlayers();
}

QRectF PictureWorkspace::pictureRect(QSizeF size)
{
    const double width = usable(size.width());
    const double height = usable(size.height());
    const double margin = std::min(std::min(width, height) / 2, largestMargin);
    const double availableWidth = std::max(width - 2 * margin, 0.0);
    const double availableHeight = std::max(height - 2 * margin, 0.0);
    double pictureWidth = availableWidth;
    double pictureHeight = pictureWidth / pictureAspect;
    if (pictureHeight > availableHeight) {
        pictureHeight = availableHeight;
        pictureWidth = pictureHeight * pictureAspect;
    }
    return QRectF((width - pictureWidth) / 2, (height - pictureHeight) / 2, pictureWidth, pictureHeight);
}

void PictureWorkspace::setOverlayView(QWidget* view)
{
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    overlay_->layout()->addWidget(view);
}

void PictureWorkspace::followPlayers()
{
    film_->setPlayer(state_.referenceVideo().player());
}

void PictureWorkspace::resizeEvent(QResizeEvent* event)
{
    picture_->setGeometry(pictureRect(size()).toAlignedRect() & rect());
    QWidget::resizeEvent(event);
}

void PictureWorkspace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
}
