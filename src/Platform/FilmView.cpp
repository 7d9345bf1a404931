#include "Platform/FilmView.h"

#include "Platform/HostClock.h"

#include <QPainter>

FilmView::FilmView(QWidget* parent) : QWidget(parent), clock_(&HostClock::now)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A fine poll: it repaints only when a new picture is due, so the display's refresh sets the pace.
    ticker_.setInterval(4);
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, &FilmView::refresh);
}

void FilmView::refresh()
{
    if (!player_)
        return;
    // A picture that came after its tick shows at once, as the tick would have shown it.
    showFrame(presented_ ? player_->frameForFilmTime(presentedFilmTime_) : player_->frameForHostTime(clock_()));
}

void FilmView::takePresented(double filmTime)
{
    presented_ = true;
    presentedFilmTime_ = filmTime;
    ticker_.stop(); // the ticks set the pace from now on
    refresh();
}

void FilmView::setPlayer(FilmPlayer* player)
{
    for (auto& connection : connections_)
        disconnect(connection);
    player_ = player;
    frame_ = FilmFrame{};
    presented_ = false;
    ticker_.stop();
    if (player) {
        connections_[0] = connect(player, &FilmPlayer::frameAvailable, this, &FilmView::refresh, Qt::QueuedConnection);
        connections_[1] = connect(player, &FilmPlayer::statusChanged, this, &FilmView::refresh, Qt::QueuedConnection);
        connections_[2] = connect(player, &FilmPlayer::rateChanged, this, &FilmView::followRate, Qt::QueuedConnection);
        // Sent from the main thread during the tick: the picture is taken before the tick's repaints.
        connections_[3] = connect(player, &FilmPlayer::presented, this, &FilmView::takePresented);
        followRate();
        askForDisplaySize();
        refresh();
    }
    update();
}

void FilmView::askForDisplaySize()
{
    if (player_)
        player_->setDisplaySize(pictureRect().toAlignedRect().size());
}

void FilmView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    askForDisplaySize();
}

void FilmView::followRate()
{
    const bool playing = player_ && player_->rate() == 1.0;
    if (!playing)
        presented_ = false; // the next run's ticks present again
    // Until the first tick of a run presents a picture, the view follows the host clock itself.
    if (playing && !presented_)
        ticker_.start();
    else
        ticker_.stop();
}

void FilmView::showHostTime(double hostTime)
{
    if (player_)
        showFrame(player_->frameForHostTime(hostTime));
}

void FilmView::showFrame(FilmFrame frame)
{
    if (!player_)
        return;
    if (frame.serial == frame_.serial)
        return;
    if (frame.image.isNull() != frame_.image.isNull() || aspect_ <= 0) {
        const double aspect = player_->info().uprightAspect();
        const double before = aspect_;
        aspect_ = aspect > 0 ? aspect : 16.0 / 9.0;
        if (aspect_ != before)
            askForDisplaySize();
    }
    frame_ = std::move(frame);
    update();
}

QRectF FilmView::pictureRect() const
{
    const QRectF area = rect();
    if (area.isEmpty())
        return {};
    QSizeF size(area.width(), area.width() / aspect_);
    if (size.height() > area.height())
        size = QSizeF(area.height() * aspect_, area.height());
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void FilmView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.image.isNull())
        return;
    // Scaled once per picture and size: a repaint for whatever lies over the film only copies it.
    const QRect target = pictureRect().toAlignedRect();
    if (scaledSerial_ != frame_.serial || scaled_.size() != target.size()) {
        scaled_ = frame_.display.size() == target.size()
                      ? frame_.display
                      : frame_.image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledSerial_ = frame_.serial;
    }
    painter.drawImage(target.topLeft(), scaled_);
}
