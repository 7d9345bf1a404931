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
    const QRect target = fittedFrame(window_->geometry(), visible);
    if (target != window_->geometry())
        window_->setGeometry(target);
}

bool WindowFrameRestorer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        saveTimer_.start();
    if (watched == window_ && event->type() == QEvent::Close)
        save();
    return QObject::eventFilter(watched, event);
}

void WindowFrameRestorer::save()
{
    if (window_ && !window_->isMinimized() && !window_->isMaximized() && !window_->isFullScreen())
        UserDefaults::standard().setValue(frameKey, window_->geometry());
}
