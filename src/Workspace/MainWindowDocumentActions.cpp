#include "Workspace/MainWindowDocumentActions.h"

#include "Controls/DS.h"

#include "Platform/MainQueue.h"
#include "Platform/OutsidePath.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowProject.h"
#include "State/AppState.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

MainWindowDocumentActions::MainWindowDocumentActions(AppState& state, QMainWindow& window)
    : QObject(&window), state_(state), window_(&window)
{
    window.setAcceptDrops(true);
    window.installEventFilter(this);

    connect(&state_, &AppState::loadErrorChanged, this, [this](const std::optional<std::string>& message) {
        if (message)
            scheduleAlert(Kind::load);
    });
    connect(&state_, &AppState::saveErrorChanged, this, [this](const std::optional<std::string>& message) {
        if (message)
            scheduleAlert(Kind::save);
    });
    // An export failure waits while the export sheet is up.
    connect(&state_, &AppState::exportErrorChanged, this, [this](const std::optional<std::string>& message) {
        if (message)
            scheduleAlert(Kind::exportFailed);
    });
    connect(&state_, &AppState::exportSheetPresentedChanged, this, [this](bool presented) {
        if (!presented && state_.exportError())
            scheduleAlert(Kind::exportFailed);
    });
    connect(&state_.referenceVideo(), &ReferenceVideo::errorChanged, this, [this](const std::optional<std::string>& message) {
        if (!message || filmAlertScheduled_)
            return;
        filmAlertScheduled_ = true;
        MainQueue::deliver(QPointer<MainWindowDocumentActions>(this), [](MainWindowDocumentActions& actions) {
            actions.filmAlertScheduled_ = false;
            actions.showFilmAlert();
        });
    });
}

void MainWindowDocumentActions::showFilmAlert()
{
    const auto message = state_.referenceVideo().error();
    if (!message)
        return;
    UserInteraction::Alert alert;
    alert.title = "Film Unavailable";
    alert.message = *message;
    alert.buttons = {"Relink Film\u2026", "OK"};
    if (UserInteraction::current().runAlert(alert) != 0)
        return;
    // Linked again the way the act holds it; a cue without a show links its film.
    VideoStorage storage = VideoStorage::linked;
    if (const auto& show = state_.show(); show && show->activeAct() && show->activeAct()->video)
        storage = show->activeAct()->video->storage;
    state_.chooseReferenceVideo(storage);
}

MainWindowDocumentActions::~MainWindowDocumentActions() = default;

std::vector<DropItem> MainWindowDocumentActions::dropItems(const QMimeData& data)
{
    // The list's own bytes, not Qt's URLs of it: a name that is not UTF-8 keeps its bytes.
    return dropItems(data.data(QStringLiteral("text/uri-list")));
}

std::vector<DropItem> MainWindowDocumentActions::dropItems(const QByteArray& list)
{
    std::vector<DropItem> items;
    for (auto& path : OutsidePath::fromURIList(std::string_view(list.constData(), static_cast<std::size_t>(list.size())))) {
        if (path)
            items.push_back(DropItem::answering(std::move(path)));
        else
            items.push_back(DropItem{}); // a web address or another computer's file offers no file location
    }
    return items;
}

bool MainWindowDocumentActions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // Only file locations are taken; anything else is not offered to the state at all.
        draggedList_ = drag->mimeData() ? drag->mimeData()->data(QStringLiteral("text/uri-list")) : QByteArray();
        const auto items = dropItems(draggedList_);
        if (std::any_of(items.begin(), items.end(), [](const DropItem& item) { return item.hasFileURL; }))
            drag->acceptProposedAction();
        else
            drag->ignore();
        setDropTargeted(drag->isAccepted());
        return true;
    }
    case QEvent::DragLeave:
        setDropTargeted(false);
        draggedList_.clear();
        return true;
    case QEvent::Drop: {
        setDropTargeted(false);
        auto* drop = static_cast<QDropEvent*>(event);
        QByteArray list = drop->mimeData() ? drop->mimeData()->data(QStringLiteral("text/uri-list")) : QByteArray();
        // From another program the drop's own list can come back empty on X11, though the same drag
        // offered it over the window a moment before: that one is taken.
        if (list.isEmpty())
            list = draggedList_;
        draggedList_.clear();
        if (!list.isEmpty() && state_.handleDrop(dropItems(list)))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

namespace {

// A 3-point accent border over the whole workspace while a file drag is over it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent)
    {
        setObjectName("workspace.dropHighlight");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(DS::accentIndicator, 3));
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

} // namespace

void MainWindowDocumentActions::setDropTargeted(bool targeted)
{
    auto* window = qobject_cast<QMainWindow*>(window_.data());
    if (!window)
        return;
    if (targeted && !highlight_)
        highlight_ = new DropHighlight(window);
    if (!highlight_)
        return;
    QWidget* workspace = window->centralWidget();
    highlight_->setGeometry(workspace ? workspace->geometry() : window->rect());
    highlight_->setVisible(targeted);
    highlight_->raise();
}

void MainWindowDocumentActions::scheduleAlert(Kind kind)
{
    const auto index = static_cast<std::size_t>(kind);
    if (alertScheduled_[index] || alertShowing_[index])
        return;
    alertScheduled_[index] = true;
    // Not inside the property's change signal: the alert runs its own event loop.
    MainQueue::deliver(QPointer<MainWindowDocumentActions>(this), [kind](MainWindowDocumentActions& actions) {
        actions.alertScheduled_[static_cast<std::size_t>(kind)] = false;
        actions.showAlert(kind);
    });
}

void MainWindowDocumentActions::showAlert(Kind kind)
{
    const auto index = static_cast<std::size_t>(kind);
    auto current = [this, kind]() -> std::optional<std::string> {
        switch (kind) {
        case Kind::load: return state_.loadError();
        case Kind::save: return state_.saveError();
        case Kind::exportFailed: return state_.exportSheetPresented() ? std::nullopt : state_.exportError();
        }
        return std::nullopt;
    };
    // A message that arrives while the alert is up is shown next, once this one is dismissed.
    while (const auto message = current()) {
        alertShowing_[index] = true;
        UserInteraction::Alert alert;
        alert.title = kind == Kind::load ? "Could Not Load" : kind == Kind::save ? "Could Not Save" : "Export Failed";
        alert.message = *message;
        alert.buttons = {"OK"};
        UserInteraction::current().runAlert(alert);
        alertShowing_[index] = false;
        if (current() != message)
            continue;
        if (kind == Kind::load)
            state_.setLoadError(std::nullopt);
        else if (kind == Kind::save)
            state_.setSaveError(std::nullopt);
        else
            state_.setExportError(std::nullopt);
    }
}
