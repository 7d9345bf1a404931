#pragma once

#include "Shell/Updater.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppState;
class UserDefaults;

// The four flags that make the app busy, read from the state at the moment of asking.
struct UpdateAvailability {
    bool isPlaying = false;
    bool isExporting = false;
    bool isSavingShow = false;
    bool isLoadingFilm = false;

    bool isBusy() const { return isPlaying || isExporting || isSavingShow || isLoadingFilm; }
    // All false without a state.
    static UpdateAvailability of(const AppState* state);
    // True when the version's first dot-separated piece (empty pieces skipped) is a decimal number
    // (one leading sign allowed) equal to `currentMajor`.
    static bool permitsVersion(const std::string& version, int currentMajor);
};

// What was held back while the app was busy.
enum class ScheduledUpdateAction { none, check, show };

// The app's one bridge to the updater. It decides whether updating is configured, creates and
// starts the updater, answers its questions, and keeps update activity out of the user's way:
// while the app plays, exports, saves a show or loads a film, scheduled checks wait, found updates
// are not put on screen and relaunches are held back; each resumes once the app is idle and active.
class UpdateController final : public QObject, public UpdaterDelegate {
    Q_OBJECT

public:
    // Updates are confined to this major version.
    static constexpr int supportedMajorVersion = 2;
    // The channel choice is kept under this user-default key.
    static constexpr const char* includeBetasKey = "includeBetaUpdates";

    // Reads the channel choice from `preferences`, resolved at each use (the store may be swapped).
    explicit UpdateController(std::function<UserDefaults&()> preferences, QObject* parent = nullptr);
    ~UpdateController() override;

    // The process-wide controller, over the standard user defaults; made on first use.
    static UpdateController& shared();

    // Seams, set before the first attach. Defaults: the app's resource file, the feed updater,
    // and the app's active state.
    std::function<QVariantMap()> configurationSource;
    std::function<std::unique_ptr<Updater>(UpdaterDelegate&, const QVariantMap& configuration)> makeUpdater;
    std::function<bool()> applicationActive;

    // Binds the state (weakly); the first call in a configured app creates and starts the updater.
    void attach(AppState& state);

    UpdateAvailability availability() const;
    bool isConfigured() const;
    QString menuTitle() const;
    // Whether the update command may be chosen now.
    bool commandEnabled() const;
    // The user's update command.
    void checkForUpdates();
    void setIncludeBetas(bool value);
    // The settings' automatic-check switch.
    void setAutomaticChecks(bool value);

    bool canCheck() const { return canCheck_; }
    bool updateAvailable() const { return updateAvailable_; }
    bool installationPending() const { return installationPending_; }
    bool automaticChecks() const { return automaticChecks_; }
    bool includeBetas() const { return includeBetas_; }
    bool installationRequested() const { return installationRequested_; }
    ScheduledUpdateAction deferredAction() const { return deferredAction_; }
    Updater* updater() const { return controller_.get(); }

    // UpdaterDelegate.
    std::optional<std::string> feedURLString() const override;
    std::set<std::string> allowedChannels() const override;
    std::optional<UpdateRefusal> mayPerformCheck(UpdateCheckKind kind) override;
    std::optional<UpdateRefusal> mayProceedWithUpdate(const std::string& displayVersion, UpdateCheckKind kind) override;
    void willInstallUpdate() override;
    void didAbortWithError() override;
    bool willInstallUpdateOnQuit(std::function<void()> installNow) override;
    bool shouldPostponeRelaunch(std::function<void()> relaunch) override;
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(bool immediateFocus) override;
    void willHandleShowingUpdate(bool handledByStandardUserDriver) override;
    void didReceiveUserAttention() override;
    void willFinishUpdateSession() override;

signals:
    // Any of the published flags changed.
    void changed();

private:
    void resumeScheduledUpdate();
    void queueResume();
    bool isActive() const;
    template <class T> void publish(T& field, T value);

    std::function<UserDefaults&()> preferences_;
    bool canCheck_ = true;
    bool updateAvailable_ = false;
    bool installationPending_ = false;
    bool automaticChecks_ = true;
    bool includeBetas_ = false;
    QPointer<AppState> appState_;
    std::unique_ptr<Updater> controller_;
    std::vector<QMetaObject::Connection> subscriptions_;
    bool installationRequested_ = false;
    std::function<void()> pendingInstallation_;
    ScheduledUpdateAction deferredAction_ = ScheduledUpdateAction::none;
    QVariantMap configuration_;
    bool lastBusy_ = false;
};
