#pragma once

#include "Platform/FilmPlayer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Shows a film player's picture fitted whole and centred on black, never animated.
// Repaints only when the picture to show changes. While the frame clock ticks, the picture changes on the tick
// (FilmPlayer::present); until a tick comes the view follows the host clock itself. The player scales each picture to
// the view's picture size on its own thread; a picture made before the size changed is scaled here, once.
class FilmView : public QWidget {
    Q_OBJECT
public:
    explicit FilmView(QWidget* parent = nullptr);

    // The player is not owned; none shows black.
    void setPlayer(FilmPlayer* player);
    FilmPlayer* player() const { return player_; }
    // Host seconds the view asks the player about (HostClock::now unless a test sets another).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Takes the picture for a host time from the player and repaints when it differs from the one shown.
    void showHostTime(double hostTime);
    // Where the picture is drawn inside the view, from the upright film's display aspect.
    QRectF pictureRect() const;
    std::uint64_t shownSerial() const { return frame_.serial; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture of the last tick's film time once a tick presented one while playing, else of the host time now.
    void refresh();
    void takePresented(double filmTime);
    void showFrame(FilmFrame frame);
    // Tells the player the size its pictures are drawn at, so it scales them on its own thread.
    void askForDisplaySize();
    void followRate();

    QPointer<FilmPlayer> player_;
    QMetaObject::Connection connections_[4];
    FilmFrame frame_;
    QImage scaled_; // frame_ at the size it was last drawn
    std::uint64_t scaledSerial_ = 0;
    double aspect_ = 16.0 / 9.0;
    QTimer ticker_; // polls the player while it plays and no tick has presented its pictures
    double presentedFilmTime_ = 0;
    bool presented_ = false; // a tick presented a picture since the player started playing
    std::function<double()> clock_;
};
