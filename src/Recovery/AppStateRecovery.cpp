// The recovery hooks the document verbs call, and the recovery store's life in the state.

#include "Platform/Error.h"
#include "Platform/MainQueue.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "State/AppState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Recovery values are published only when they change.
template <class T, class Setter>
void publishChanged(AppState& state, const T& current, T value, Setter setter)
{
    if (current != value)
        (state.*setter)(std::move(value));
}

std::string describe(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const Error*>(&error))
        return failure->message();
    return error.what();
}

} // namespace

void AppState::recordRecoveryVersion(ProjectRecoveryReason, std::optional<Uuid>)
{
    // Without a running store there is nothing to record into.
    if (!recoveryStore)
        return;
}

void AppState::startProjectRecovery()
{
    // Only a state of the user's environment keeps a history, and it opens its store once.
    if (!usesUserEnvironment || recoveryStore)
        return;
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a data folder there is no place for the history; the failure message says so.
    const Path base = support.isEmpty() ? Path() : Path(support.toStdString());
    configureProjectRecovery(base / "Recovery", true);
}

void AppState::configureProjectRecovery(const Path& root, bool automatic)
{
    std::shared_ptr<ProjectRecoveryStore> store;
    try {
        if (root.is_relative())
            throw Error::noSuchFile(root);
        store = std::make_shared<ProjectRecoveryStore>(root, recoveryMaximumVersions);
    } catch (const std::exception& error) {
        const std::string text = "Save the project to protect your changes. " + describe(error);
        if (!recoveryStorageError())
            publishChanged(*this, recoveryNotice(), std::optional(text), &AppState::setRecoveryNotice);
        publishChanged(*this, recoveryStorageError(), std::optional(text), &AppState::setRecoveryStorageError);
        publishChanged(*this, recoveryError(), std::optional(text), &AppState::setRecoveryError);
        return;
    }
    recoveryStore = std::move(store);
    publishChanged(*this, recoveryError(), std::optional<std::string>(), &AppState::setRecoveryError);
    publishChanged(*this, recoveryStorageError(), std::optional<std::string>(), &AppState::setRecoveryStorageError);
    publishChanged(*this, recoveryNotice(), std::optional<std::string>(), &AppState::setRecoveryNotice);
    if (!automatic)
        return;

    // Every change notice restarts the wait; a settled burst of changes asks for one capture.
    auto* debounce = new QTimer(this);
    debounce->setObjectName("recoveryChanges");
    debounce->setSingleShot(true);
    debounce->setInterval(recoveryChangeDelayMs);
    const auto notices = connect(this, &AppState::objectWillChange, debounce, qOverload<>(&QTimer::start));
    connect(debounce, &QTimer::timeout, this,
            [this] { recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt); });
    recoveryChanges = Cancellable([debounce = QPointer<QTimer>(debounce), notices] {
        QObject::disconnect(notices);
        delete debounce.data();
    });

    recoveryTimer = std::make_unique<QTimer>();
    recoveryTimer->setInterval(recoveryIntervalMs);
    connect(recoveryTimer.get(), &QTimer::timeout, this, [alive = QPointer<AppState>(this)] {
        MainQueue::deliver(alive, [](AppState& state) {
            state.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
        });
    });
    recoveryTimer->start();

    if (auto* application = QCoreApplication::instance()) {
        const auto quitting = connect(application, &QCoreApplication::aboutToQuit, this,
                                      [this] { finishProjectRecovery(); });
        recoveryTermination = Cancellable([quitting] { QObject::disconnect(quitting); });
    }
}

void AppState::finishProjectRecovery()
{
    if (recoveryTimer)
        recoveryTimer->stop();
    recoveryChanges.cancel();
    if (!recoveryStore)
        return;
    try {
        recoveryStore->finish();
    } catch (const std::exception&) {
        // Quitting goes on; unhandled documents stay pending and are offered at the next launch.
    }
}
