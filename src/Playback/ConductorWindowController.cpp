/*
 * Builds a black top-level window holding one output's canvas, and works out where to put it. The
 * window has no parent widget, so the controller deletes it, and a guarded pointer tells whether
 * it still exists. Closing merely hides it; the event filter sees the close and disables the
 * matching output. Placement beside another window is pure geometry on frame rectangles, which the
 * constructor supplies.
 */
#include "Playback/ConductorWindowController.h"

#include "Platform/WindowLevel.h"
#include "Playback/ConductorCanvas.h"
#include "State/AppState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

QString ConductorWindowController::title(ReferenceVideo::Output output)
{
    return QStringLiteral("Velmora \u2014 ") + QString::fromLatin1(ReferenceVideo::toString(output));
}

QString ConductorWindowController::identifier(ReferenceVideo::Output output)
{
    return QStringLiteral("display.") + QString::fromLatin1(ReferenceVideo::toString(output)).toLower();
}

ConductorWindowController::Placement ConductorWindowController::besidePlacement(const QRect& area, const QRect& other,
                                                                                 const QSize& size)
{
    // The inner max keeps the upper bound from falling below the lower one, as clamp requires,
    // when the window is taller than the area; it then sits at the top.
    const int top = std::clamp(other.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    // QRect::right() is the last pixel inside, hence the + 1 to reach the first free column.
    const QRect right(QPoint(other.right() + 1, top), size);
    if (area.contains(right))
        return {right.topLeft(), std::nullopt};
    const QRect left(QPoint(other.left() - size.width(), top), size);
    if (area.contains(left))
        return {left.topLeft(), std::nullopt};
    if (other.width() + size.width() <= area.width()) {
        // In an area 1920 wide, widths of 900 and 960 leave 60 over: the other window starts at 30
        // and this one at 930.
        const int start = area.left() + (area.width() - other.width() - size.width()) / 2;
        const int otherTop = std::clamp(other.top(), area.top(), std::max(area.top(), area.bottom() + 1 - other.height()));
        return {QPoint(start + other.width(), top), QPoint(start, otherTop)};
    }
    // A tie goes to the right. The window then sits flush with the area's edge on the chosen side,
    // which keeps the overlap small.
    const bool rightHasMoreRoom = area.right() - other.right() >= other.left() - area.left();
    return {QPoint(rightHasMoreRoom ? area.right() + 1 - size.width() : area.left(), top), std::nullopt};
}

ConductorWindowController::ConductorWindowController(AppState& state, QScreen* screen, bool floating, bool fullscreen,
                                                     ReferenceVideo::Output output, QWidget* beside, QObject* parent)
    : QObject(parent), output_(output)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window_ = window;
    window->setWindowTitle(title(output));
    window->setObjectName(identifier(output));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->resize(defaultWidth, defaultHeight);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (output == ReferenceVideo::Output::audience)
        layout->addWidget(new AudienceCanvas(state, state.referenceVideo(), window));
    else
        layout->addWidget(new ConductorCanvas(state, state.referenceVideo(), true, window));

    referenceVideo_ = &state.referenceVideo();
    window->installEventFilter(this);

    if (floating)
        setWindowLevel(*window, WindowLevel::floating);
    // An explicit screen wins even over the other window's. Without any screen the window is shown
    // unplaced.
    QScreen* target = screen ? screen : beside ? beside->screen() : QGuiApplication::primaryScreen();
    if (beside && target) {
        window->setScreen(target);
        // Frames include the window manager's decoration, which this window will get too.
        const QSize decoration = beside->frameGeometry().size() - beside->size();
        const Placement placement = besidePlacement(target->availableGeometry(), beside->frameGeometry(),
                                                    QSize(defaultWidth, defaultHeight) + decoration);
        window->move(placement.window);
        if (placement.other)
            beside->move(*placement.other);
    } else if (target) {
        window->setScreen(target);
        // QRectF gives the true centre: 960 for a width of 1920 starting at 0, where QRect would
        // give 959.
        const QRectF area = target->availableGeometry();
        window->move(qRound(area.center().x() - defaultWidth / 2.0), qRound(area.center().y() - defaultHeight / 2.0));
    }
    window->show();
    if (fullscreen)
        window->showFullScreen();
}

ConductorWindowController::~ConductorWindowController()
{
    // Deleting a null pointer does nothing, so a window already gone needs no check.
    delete window_.data();
}

bool ConductorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && referenceVideo_)
        referenceVideo_->disableOutput(output_);
    // The base returns false, so the close still reaches the window.
    return QObject::eventFilter(watched, event);
}
