#include "Shell/WindowFrameRestorer.h"

#include "Controls/InspectorWindowLayout.h"
#include "Platform/UserDefaults.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {
constexpr int preferredMinimumWidth = 1100;
constexpr int preferredMinimumHeight = 640;
constexpr int saveDelayMs = 500;
} // namespace

WindowFrameRestorer::WindowFrameRestorer(QWidget& window) : QObject(&window), window_(&window)
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, &WindowFrameRestorer::save);
    const QVariant saved = UserDefaults::standard().value(frameKey);
    if (saved.canConvert<QRect>() && saved.toRect().isValid())
        window.setGeometry(saved.toRect());
    fit();
    window.installEventFilter(this);
}

QRect WindowFrameRestorer::fittedFrame(const QRect& current, const QRect& visible)
{
    if (visible.isEmpty())
        return QRect(current.topLeft(), current.size().expandedTo(QSize(preferredMinimumWidth, preferredMinimumHeight)));
    return InspectorWindowLayout::frameFittingRestoredWindow(
               current, visible, QSizeF(preferredMinimumWidth, preferredMinimumHeight))
        .toRect();
}

void WindowFrameRestorer::fit()
{
    if (!window_)
        return;
    const QScreen* screen = window_->screen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    // The frame (title bar and borders included) is what must lie on the screen; the margins are
    // known once the window manager has framed the window, and are zero before.
    const QRect client = window_->geometry();
    const QRect frame = window_->frameGeometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    fittedMargins_ = margins;
    const QRect target = fittedFrame(frame, visible);
    fittedSize_ = target.marginsRemoved(margins).size();
    if (target == frame)
        return;
    window_->resize(fittedSize_);
    window_->move(target.topLeft()); // a window's position is its frame's
}

bool WindowFrameRestorer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        saveTimer_.start();
    // Once the window manager frames the window, the frame is fitted again with its real margins.
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize
                               || event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
        const QRect client = window_->geometry(), frame = window_->frameGeometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        // Only a window still at the size it was fitted to, which the frame alone takes off the screen:
        // a size the user chose since stays.
        const QScreen* screen = window_->screen();
        const QRect visible = screen ? screen->availableGeometry() : QRect();
        if (margins != fittedMargins_ && !window_->isMaximized() && !window_->isFullScreen()
            && client.size() == fittedSize_ && !visible.isEmpty() && !visible.contains(frame))
            QTimer::singleShot(0, this, [this] { fit(); });
    }
    if (watched == window_ && event->type() == QEvent::Close)
        save();
    return QObject::eventFilter(watched, event);
}

void WindowFrameRestorer::save()
{
    if (window_ && !window_->isMinimized() && !window_->isMaximized() && !window_->isFullScreen())
        UserDefaults::standard().setValue(frameKey, window_->geometry());
}
