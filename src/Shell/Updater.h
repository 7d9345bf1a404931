#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <set>
#include <string>

// The seam between the update controller and the updater that does the work. The controller
// answers the updater's questions (the delegate below) and drives it through `Updater`; tests
// put a fake updater in its place.

// Which kind of check the updater runs: one the user asked for, or a scheduled one.
enum class UpdateCheckKind { userInitiated, background };

// A refusal handed back to the updater (error domain "Velmora.Updates").
struct UpdateRefusal {
    static constexpr const char* domain = "Velmora.Updates";
    int code = 0;
    std::string message;
    bool operator==(const UpdateRefusal&) const = default;
};

// What the updater asks and reports; the update controller answers.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // As updater delegate.
    virtual std::optional<std::string> feedURLString() const = 0;
    virtual std::set<std::string> allowedChannels() const = 0;
    virtual std::optional<UpdateRefusal> mayPerformCheck(UpdateCheckKind kind) = 0;
    virtual std::optional<UpdateRefusal> mayProceedWithUpdate(const std::string& displayVersion, UpdateCheckKind kind) = 0;
    virtual void willInstallUpdate() = 0;
    virtual void didAbortWithError() = 0;
    // Keeps `installNow`; true: the controller handles it.
    virtual bool willInstallUpdateOnQuit(std::function<void()> installNow) = 0;
    // True to hold the relaunch back; `relaunch` is kept then.
    virtual bool shouldPostponeRelaunch(std::function<void()> relaunch) = 0;

    // As user-driver delegate.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(bool immediateFocus) = 0;
    virtual void willHandleShowingUpdate(bool handledByStandardUserDriver) = 0;
    virtual void didReceiveUserAttention() = 0;
    virtual void willFinishUpdateSession() = 0;
};

// The updater: created not started, then started once. Its three observed values report every
// change through their signals.
class Updater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool sessionInProgress() const = 0;
    // A check the user asked for: the updater shows its own progress and result.
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
    // Schedules the next background check afresh.
    virtual void resetUpdateCycle() = 0;

signals:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
    void sessionInProgressChanged(bool value);
};
