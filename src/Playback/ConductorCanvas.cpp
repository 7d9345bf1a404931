/*
 * Shows a film view, and optionally an overlay, in a centred 16:9 area on a black widget. Playhead
 * and film-time deliveries refresh it directly, while change signals queue a refresh. Each refresh
 * works out the film position afresh, decides whether the film shows and with which player, and
 * brings the overlay up to date. Resizing only repositions the child widgets.
 */
#include "Playback/ConductorCanvas.h"

#include "Overlay/VisualizerPreviewView.h"
#include "Platform/FilmView.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"

#include <QPainter>

OutputCanvas::OutputCanvas(AppState& state, ReferenceVideo& video, Picture picture, bool overlay, QWidget* parent)
    : QWidget(parent), state_(state), video_(&video), picture_(picture), film_(new FilmView(this))
{
    // Qt skips clearing the background, so paintEvent must cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(picture == Picture::audience ? QStringLiteral("Audience Picture") : QStringLiteral("Conductor Picture"));
    film_->hide();
    if (overlay)
        overlay_ = new VisualizerPreviewView(state, false, state.showCueLayers(), this);

    connect(&state_, &AppState::objectWillChange, this, &OutputCanvas::scheduleRefresh);
    connect(&video, &ReferenceVideo::objectWillChange, this, &OutputCanvas::scheduleRefresh);
    connect(&video, &ReferenceVideo::playersChanged, this, &OutputCanvas::scheduleRefresh);
    auto store = [this](const double& time) {
        time_ = time;
        refresh();
    };
    playheadSubscription_ = state_.playheadPublisher().subscribe(store);
    filmTimeSubscription_ = state_.filmTimePublisher().subscribe(store);
    refresh();
}

double OutputCanvas::filmPosition() const
{
    return state_.isShowPlayback() ? state_.showPosition : state_.selectedCueFilmStart() + state_.playheadPosition();
}

QRect OutputCanvas::pictureRect() const
{
    // Full width is tried first. At 1000 x 500 it would need a height of 563, so the height rules
    // instead: 889 x 500, placed at x = 55.
    QSize fitted(width(), qRound(width() * 9.0 / 16.0));
    if (fitted.height() > height())
        fitted = QSize(qRound(height() * 16.0 / 9.0), height());
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void OutputCanvas::scheduleRefresh()
{
    // The announcement comes before the value is stored: look again on the next turn of the loop.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // Signals arriving before the queued call runs share it. With this canvas as context, Qt drops
    // the call if the canvas is destroyed first.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void OutputCanvas::refresh()
{
    // Cleared first, so a change announced during this refresh can queue another.
    refreshPending_ = false;
    FilmPlayer* player = nullptr;
    bool filmShown = false;
    if (video_) {
        player = picture_ == Picture::conductor ? video_->outputPlayer()
                 : picture_ == Picture::audience ? video_->audiencePlayer()
                                                 : video_->player();
        const double position = filmPosition();
        // The end is exclusive: a 10 second film shows at 0 but not at 10.
        filmShown = video_->url() && position >= 0 && video_->duration() > position;
    }
    FilmPlayer* shown = filmShown ? player : nullptr;
    if (film_->player() != shown)
        film_->setPlayer(shown);
    film_->setVisible(filmShown);
    if (overlay_) {
        overlay_->setTransparentBackground((video_ && video_->url()) || state_.show());
        overlay_->setShowCueLayers(state_.showCueLayers());
        // Keeps the overlay above the film, its sibling.
        overlay_->raise();
    }
    update();
}

void OutputCanvas::resizeEvent(QResizeEvent*)
{
    const QRect picture = pictureRect();
    film_->setGeometry(picture);
    if (overlay_)
        overlay_->setGeometry(picture);
}

void OutputCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}
