#include "Collect/CollectShowWindowController.h"

#include "Collect/CollectShowModel.h"
#include "Collect/CollectShowView.h"
#include "State/AppState.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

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
    // It belongs to the main window and holds it while open, so it never slips behind it: as a dialog
    // it names the main window as its owner to the window manager, which keeps it over its owner and
    // gives it the keyboard when the owner is clicked (a plain window with a parent names none).
    QWidget* main = AppState::findMainWindow();
    window_ = new QWidget(main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (main)
        window_->setWindowModality(Qt::WindowModal);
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
    // Over the middle of the main window, else of the screen, and wholly on the screen.
    const QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QPoint centre = main && main->isVisible() ? main->frameGeometry().center() : area.center();
        QRect frame(centre - QPoint(window_->width() / 2, window_->height() / 2), window_->size());
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
        window_->move(frame.topLeft());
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
