/*
 * Stands between the app's state and an updater, so that update activity waits while the app is
 * busy. attach reads the configuration, creates the updater, subscribes to its signals and to the
 * busy flags, and starts it last. The updater then asks its questions through the delegate
 * methods; a background check refused for a busy app, or a found update not yet shown, is
 * remembered in deferredAction_. State changes queue resumeScheduledUpdate, which carries the held
 * action out. Installations take another path: their callbacks wait in pendingInstallation_ until
 * the user's command runs them.
 */
#include "Shell/UpdateController.h"

#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/DistributionConfiguration.h"
#include "Shell/FeedUpdater.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QGuiApplication>

#include <charconv>

UpdateAvailability UpdateAvailability::of(const AppState* state)
{
    if (!state)
        return {};
    return {state->isPlaying(), state->isExporting(), state->isSavingShow(), state->referenceVideo().isLoading()};
}

// With major 2, "2.4.1" yields the piece "2" and matches; ".2.4" does too, as the empty piece is
// skipped; "2b.1" fails because parsing stops at the b. A number too large for long long is
// refused as well.
bool UpdateAvailability::permitsVersion(const std::string& version, int currentMajor)
{
    std::string_view first;
    std::string_view rest(version);
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (!piece.empty()) {
            first = piece;
            break;
        }
    }
    if (first.empty())
        return false;
    // One leading sign; after it digits only.
    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is cut off here and applied again at the
    // final comparison: "+2" matches major 2, "-2" does not.
    if (first.front() == '+' || first.front() == '-') {
        negative = first.front() == '-';
        first.remove_prefix(1);
    }
    if (first.empty())
        return false;
    long long number = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), number);
    if (error != std::errc() || end != first.data() + first.size())
        return false;
    return (negative ? -number : number) == currentMajor;
}

UpdateController::UpdateController(std::function<UserDefaults&()> preferences, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences))
{
    configurationSource = [] { return DistributionConfiguration::values(DistributionConfiguration::resourceFolder()); };
    makeUpdater = [](UpdaterDelegate& delegate, const QVariantMap& configuration) -> std::unique_ptr<Updater> {
        const auto key = DistributionConfiguration::publicKey(configuration.value(DistributionConfiguration::publicKeyKey));
        return std::make_unique<FeedUpdater>(
            delegate, []() -> UserDefaults& { return UserDefaults::standard(); }, key.value_or(QByteArray()));
    };
    applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    includeBetas_ = preferences_().boolValue(includeBetasKey).value_or(false);
}

UpdateController::~UpdateController()
{
    // QObject's own destructor would disconnect after the members are gone. Cutting the
    // connections first keeps a signal sent while controller_ is torn down from reaching this
    // object.
    for (const auto& connection : subscriptions_)
        disconnect(connection);
}

UpdateController& UpdateController::shared()
{
    // Owned by the application object, so it goes before Qt does.
    static QPointer<UpdateController> instance;
    if (!instance)
        instance = new UpdateController([]() -> UserDefaults& { return UserDefaults::standard(); }, qApp);
    return *instance;
}

template <class T> void UpdateController::publish(T& field, T value)
{
    // Compared before the move, which may empty the value. The field holds the new value by the
    // time changed() goes out, so slots can read it through the getters.
    const bool differs = field != value;
    field = std::move(value);
    if (differs)
        emit changed();
}

void UpdateController::attach(AppState& state)
{
    appState_ = &state;
    if (controller_)
        return;
    configuration_ = configurationSource ? configurationSource() : QVariantMap();
    if (!isConfigured())
        return;
    controller_ = makeUpdater(*this, configuration_);
    Updater* updater = controller_.get();

    subscriptions_.push_back(connect(updater, &Updater::canCheckForUpdatesChanged, this,
                                     [this](bool value) { publish(canCheck_, value); }));
    // Subscribing before reading the current value leaves no gap in which a change could be
    // missed; publish drops a repeated value.
    publish(canCheck_, updater->canCheckForUpdates());
    subscriptions_.push_back(connect(updater, &Updater::automaticallyChecksForUpdatesChanged, this,
                                     [this](bool value) { publish(automaticChecks_, value); }));
    publish(automaticChecks_, updater->automaticallyChecksForUpdates());

    // The resume trigger: the busy flags (repeats dropped), the app becoming active, and the
    // updater's session; every event reaches the resume on a later turn, after the flags settle.
    lastBusy_ = availability().isBusy();
    auto busyChanged = [this] {
        const bool busy = availability().isBusy();
        // Compares the combined flag, not the single ones: an export that starts during playback
        // and outlasts it keeps busy true throughout, so nothing is queued until the export ends.
        if (busy == lastBusy_)
            return;
        lastBusy_ = busy;
        queueResume();
    };
    subscriptions_.push_back(connect(&state, &AppState::isPlayingChanged, this, busyChanged));
    subscriptions_.push_back(connect(&state, &AppState::isExportingChanged, this, busyChanged));
    subscriptions_.push_back(connect(&state, &AppState::isSavingShowChanged, this, busyChanged));
    subscriptions_.push_back(connect(&state.referenceVideo(), &ReferenceVideo::isLoadingChanged, this, busyChanged));
    subscriptions_.push_back(connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                     [this](Qt::ApplicationState active) {
                                         if (active == Qt::ApplicationActive)
                                             queueResume();
                                     }));
    subscriptions_.push_back(connect(updater, &Updater::sessionInProgressChanged, this, [this] { queueResume(); }));
    queueResume();
    // Started last, so the updater's first questions and signals find the state, the flags and the
    // subscriptions in place.
    updater->start();
}

void UpdateController::queueResume()
{
    MainQueue::deliver(QPointer<UpdateController>(this), [](UpdateController& controller) {
        controller.resumeScheduledUpdate();
    });
}

UpdateAvailability UpdateController::availability() const
{
    return UpdateAvailability::of(appState_.data());
}

bool UpdateController::isConfigured() const
{
    return DistributionConfiguration::isConfigured(configuration_);
}

bool UpdateController::isActive() const
{
    return applicationActive && applicationActive();
}

QString UpdateController::menuTitle() const
{
    // A waiting installation comes before a found update because checkForUpdates would install it
    // rather than check.
    if (installationPending_)
        return QString::fromUtf8("Install Update\u2026");
    if (updateAvailable_)
        return QString::fromUtf8("Update Available\u2026");
    return QString::fromUtf8("Check for Updates\u2026");
}

bool UpdateController::commandEnabled() const
{
    if (availability().isBusy())
        return false;
    return canCheck_ || installationPending_ || updateAvailable_;
}

void UpdateController::checkForUpdates()
{
    if (availability().isBusy())
        return;
    if (!controller_) {
        UserInteraction::Alert alert;
        alert.title = "Updates Are Not Configured";
        alert.message = "This build is not connected to the update service.";
        alert.buttons = {"OK"};
        alert.style = UserInteraction::AlertStyle::informational;
        UserInteraction::current().runAlert(alert);
        return;
    }
    if (!pendingInstallation_) {
        deferredAction_ = ScheduledUpdateAction::none;
        controller_->checkForUpdates();
        return;
    }
    // Open editors commit first; a refusal keeps the installation waiting.
    if (!DocumentEditing::requestCommit())
        return;
    // The callback is taken out and the flag cleared before the call, so a command that comes in
    // while it runs cannot start the same installation twice.
    auto installNow = std::move(pendingInstallation_);
    pendingInstallation_ = nullptr;
    publish(installationPending_, false);
    installNow();
}

void UpdateController::setIncludeBetas(bool value)
{
    // The field changes before the cycle is reset, because the updater learns the channel from
    // allowedChannels, which reads includeBetas_.
    publish(includeBetas_, value);
    preferences_().setValue(includeBetasKey, value);
    if (controller_)
        controller_->resetUpdateCycle();
}

void UpdateController::setAutomaticChecks(bool value)
{
    if (!controller_)
        return;
    controller_->setAutomaticallyChecksForUpdates(value);
    publish(automaticChecks_, value);
    if (!value)
        deferredAction_ = ScheduledUpdateAction::none;
}

void UpdateController::resumeScheduledUpdate()
{
    if (!controller_ || !automaticChecks_)
        return;
    // Leaving here keeps the held action; the next busy, activation or session change queues
    // another try.
    if (!isActive() || availability().isBusy())
        return;
    // A background check waits for the running session to end, and sessionInProgressChanged queues
    // the retry. A held show passes, as it concerns the update found by a session that may still
    // be open.
    if (deferredAction_ == ScheduledUpdateAction::check && controller_->sessionInProgress())
        return;
    // Cleared before acting, not after: the check can come straight back through mayPerformCheck,
    // and a check held again there must not be wiped out.
    const ScheduledUpdateAction held = deferredAction_;
    deferredAction_ = ScheduledUpdateAction::none;
    switch (held) {
    case ScheduledUpdateAction::check:
        controller_->checkForUpdatesInBackground();
        break;
    case ScheduledUpdateAction::show:
        // The updater presents the found update in its own window.
        controller_->checkForUpdates();
        break;
    case ScheduledUpdateAction::none:
        break;
    }
}

std::optional<std::string> UpdateController::feedURLString() const
{
    const QVariant value = configuration_.value(DistributionConfiguration::feedURLKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

std::set<std::string> UpdateController::allowedChannels() const
{
    if (includeBetas_)
        return {"beta"};
    return {};
}

std::optional<UpdateRefusal> UpdateController::mayPerformCheck(UpdateCheckKind kind)
{
    if (!availability().isBusy())
        return std::nullopt;
    // A scheduled check is remembered for later. The user's own is just refused with the message,
    // as it can be chosen again.
    if (kind == UpdateCheckKind::background)
        deferredAction_ = ScheduledUpdateAction::check;
    return UpdateRefusal{1, "Finish playback, export, or saving before checking for updates."};
}

std::optional<UpdateRefusal> UpdateController::mayProceedWithUpdate(const std::string& displayVersion, UpdateCheckKind kind)
{
    // The major version is tested first and holds nothing back, since waiting would not change the
    // answer: "3.0" gets code 2 even when the app is idle, while "2.5" during an export gets code
    // 1.
    if (!UpdateAvailability::permitsVersion(displayVersion, supportedMajorVersion))
        return UpdateRefusal{2, "This update belongs to a different major version of Velmora."};
    if (!availability().isBusy())
        return std::nullopt;
    if (kind == UpdateCheckKind::background)
        deferredAction_ = ScheduledUpdateAction::check;
    return UpdateRefusal{1, "Finish the current operation before installing an update."};
}

void UpdateController::willInstallUpdate()
{
    installationRequested_ = true;
}

void UpdateController::didAbortWithError()
{
    installationRequested_ = false;
    pendingInstallation_ = nullptr;
    publish(installationPending_, false);
}

bool UpdateController::willInstallUpdateOnQuit(std::function<void()> installNow)
{
    // Kept until the user's command runs it through checkForUpdates; a later callback replaces an
    // earlier one.
    pendingInstallation_ = std::move(installNow);
    publish(installationPending_, true);
    return true;
}

bool UpdateController::shouldPostponeRelaunch(std::function<void()> relaunch)
{
    if (!availability().isBusy())
        return false;
    pendingInstallation_ = std::move(relaunch);
    publish(installationPending_, true);
    return true;
}

bool UpdateController::standardUserDriverShouldHandleShowingScheduledUpdate(bool immediateFocus)
{
    return immediateFocus && !availability().isBusy() && isActive();
}

void UpdateController::willHandleShowingUpdate(bool handledByStandardUserDriver)
{
    // An update the updater does not show itself is held and tried on a later turn, where an idle,
    // active app brings it up and a busy one leaves it waiting.
    deferredAction_ = handledByStandardUserDriver ? ScheduledUpdateAction::none : ScheduledUpdateAction::show;
    publish(updateAvailable_, true);
    queueResume();
}

void UpdateController::didReceiveUserAttention()
{
    if (deferredAction_ == ScheduledUpdateAction::show)
        deferredAction_ = ScheduledUpdateAction::none;
}

void UpdateController::willFinishUpdateSession()
{
    publish(updateAvailable_, false);
    // With the session over there is no found update left to show, while a held check still has to
    // run.
    if (deferredAction_ == ScheduledUpdateAction::show)
        deferredAction_ = ScheduledUpdateAction::none;
}
