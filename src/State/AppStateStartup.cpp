// What a state of the user's environment wires up when it is made: the debounced preference save,
// the autosave timer and the deferred preference restore and recovery start.

#include "Platform/MainQueue.h"
#include "Project/TemporaryMIDICopy.h"
#include "State/AppState.h"

#include <QPointer>
#include <QTimer>

void AppState::wireUserEnvironment()
{
    // Every change notice restarts the wait; the save runs once the changes have settled.
    auto* debounce = new QTimer(this);
    debounce->setObjectName("preferenceSave");
    debounce->setSingleShot(true);
    debounce->setInterval(preferenceSaveDelayMs);
    const auto notices = connect(this, &AppState::objectWillChange, debounce, qOverload<>(&QTimer::start));
    const auto saves = connect(debounce, &QTimer::timeout, this, &AppState::savePreferences);
    autoSaveCancellable = Cancellable([debounce = QPointer<QTimer>(debounce), notices, saves] {
        QObject::disconnect(notices);
        QObject::disconnect(saves);
        delete debounce.data();
    });

    startAutosaveTimer();

    // After the current main-loop work, so the first views show the initial values.
    MainQueue::deliver(QPointer<AppState>(this), [](AppState& state) {
        // Copies of opened projects' MIDI files that launches which never quit left behind.
        TemporaryMIDICopy::removeAbandoned();
        QPointer<AppState> alive(&state);
        state.restorePreferencesFromUserDefaults();
        if (alive)
            state.startProjectRecovery();
    });
}

void AppState::startAutosaveTimer()
{
    autosaveTimer = std::make_unique<QTimer>();
    autosaveTimer->setInterval(autosaveIntervalMs);
    connect(autosaveTimer.get(), &QTimer::timeout, this, [alive = QPointer<AppState>(this)] {
        MainQueue::deliver(alive, [](AppState& state) { state.performAutosave(); });
    });
    autosaveTimer->start();
}
