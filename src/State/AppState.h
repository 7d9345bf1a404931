#pragma once

#include <QObject>

// The one main-thread state of the app: the open cue or show, the transport, the selection,
// the overlay appearance, the export and document state. Made once, by the application.
class AppState : public QObject {
    Q_OBJECT

public:
    // With loadUserEnvironment false the state never reads or writes the user's defaults (tests).
    explicit AppState(bool loadUserEnvironment, QObject* parent = nullptr);
    ~AppState() override;

    bool loadsUserEnvironment() const { return loadUserEnvironment_; }

private:
    const bool loadUserEnvironment_;
};
