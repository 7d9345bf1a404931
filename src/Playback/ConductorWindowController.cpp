#include "Playback/ConductorWindowController.h"

#include "Platform/WindowLevel.h"
#include "Playback/ConductorCanvas.h"
#include "State/AppState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

QString ConductorWindowController::title(ReferenceVideo::Output output)
{
    return QStringLiteral("Velmora \u2014 ") + QString::fromLatin1(ReferenceVideo::toString(output));
}

QString ConductorWindowController::identifier(ReferenceVideo::Output output)
{
    return QStringLiteral("display.") + QString::fromLatin1(ReferenceVideo::toString(output)).toLower();
}

ConductorWindowController::ConductorWindowController(AppState& state, QScreen* screen, bool floating, bool fullscreen,
                                                     ReferenceVideo::Output output, QObject* parent)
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
    QScreen* target = screen ? screen : QGuiApplication::primaryScreen();
    if (target) {
        window->setScreen(target);
        const QRectF area = target->availableGeometry();
        window->move(qRound(area.center().x() - defaultWidth / 2.0), qRound(area.center().y() - defaultHeight / 2.0));
    }
    window->show();
    if (fullscreen)
        window->showFullScreen();
}

ConductorWindowController::~ConductorWindowController()
{
    delete window_.data();
}

bool ConductorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && referenceVideo_)
        referenceVideo_->disableOutput(output_);
    return QObject::eventFilter(watched, event);
}
