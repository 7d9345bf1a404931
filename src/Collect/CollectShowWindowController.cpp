#include "Collect/CollectShowWindowController.h"

#include "Collect/CollectShowModel.h"
#include "Collect/CollectShowView.h"
#include "State/AppState.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {
QPointer<CollectShowWindowController> currentController;
}

CollectShowWindowController* CollectShowWindowController::current() { return currentController.data(); }

void CollectShowWindowController::present(AppState& state, const ShowCollectionInput& input)
{
    if (!currentController)
        currentController = new CollectShowWindowController(state, input);
    // An open window goes on with the show it was opened for.
    QWidget* window = currentController->window_;
    window->show();
    window->raise();
    window->activateWindow();
}

CollectShowWindowController::CollectShowWindowController(AppState& state, const ShowCollectionInput& input)
    : QObject(&state), model_(new CollectShowModel(state, input, this))
{
    // A titled, closable panel that cannot be resized or minimised; the view draws its own title.
    window_ = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setObjectName("collectShow");
    window_->setWindowTitle("Collect Show");
    window_->setFixedSize(540, 500);
    window_->installEventFilter(this);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<CollectShowWindowController> self(this);
    view_ = new CollectShowView(
        *model_, [self]() -> QWidget* { return self ? self->window_.data() : nullptr; },
        [self] {
            if (self)
                self->attemptClose();
        },
        window_);
    layout->addWidget(view_);
    model_->whenStopped = [self] {
        if (self && self->closeAfterCancellation_ && self->window_)
            self->window_->close();
    };
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    // The window checks the files once it is shown.
    model_->scan();
}

CollectShowWindowController::~CollectShowWindowController()
{
    model_->whenStopped = nullptr;
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

bool CollectShowWindowController::windowShouldClose()
{
    if (!model_->copying())
        return true;
    closeAfterCancellation_ = true;
    model_->requestCancel();
    return false;
}

void CollectShowWindowController::attemptClose()
{
    if (windowShouldClose() && window_)
        window_->close();
}

void CollectShowWindowController::windowWillClose()
{
    if (currentController == this)
        currentController = nullptr;
    deleteLater();
}

bool CollectShowWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
        windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}
