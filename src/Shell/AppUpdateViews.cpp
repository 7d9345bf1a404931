/*
 * Shows the update controller's state in a menu item and in a settings group, and passes the
 * user's switches and button clicks back to it. The widgets keep no copy of the settings: the
 * switches read and write through bindings, and refresh() takes the rest from the controller.
 * Signals from the controller, the document state and the reference video lead to
 * scheduleRefresh(), which merges a burst of them into one queued refresh.
 */
#include "Shell/AppUpdateViews.h"

#include "Controls/AppearanceToggle.h"
#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorSection.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/MainQueue.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/BuildVersion.h"
#include "Shell/UpdateController.h"
#include "State/AppState.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Title and enabled state are a snapshot taken from the controller, so the caller has to call this
// again whenever the controller changes.
void AppUpdateMenu::update(QAction& item, const UpdateController& updater)
{
    item.setText(updater.menuTitle());
    item.setEnabled(updater.commandEnabled());
}

AppUpdateSettings::AppUpdateSettings(UpdateController& updater, AppState& state, QWidget* parent)
    : QWidget(parent), updater_(&updater)
{
    setObjectName("settings.updates");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new InspectorGroup("Updates", false, true, this);
    outer->addWidget(group);
    QVBoxLayout* rows = group->contentLayout();

    // Both switches go through the weak pointer on each read and write, so they show off and
    // ignore clicks once the controller is gone.
    automatic_ = new AppearanceToggle(
        "Check Automatically",
        Binding<bool>{[this] { return updater_ && updater_->automaticChecks(); },
                      [this](bool on) {
                          if (updater_)
                              updater_->setAutomaticChecks(on);
                      }},
        false, QString(), group);
    automatic_->setObjectName("settings.updates.automatic");
    rows->addWidget(automatic_);

    betas_ = new AppearanceToggle(
        "Include Beta Versions",
        Binding<bool>{[this] { return updater_ && updater_->includeBetas(); },
                      [this](bool on) {
                          if (updater_)
                              updater_->setIncludeBetas(on);
                      }},
        false, "Receive preview releases as well as stable updates.", group);
    betas_->setObjectName("settings.updates.betas");
    rows->addWidget(betas_);

    auto* commandRow = new QHBoxLayout;
    version_ = new QLabel(versionLine(), group);
    version_->setObjectName("settings.updates.version");
    ControlLabels::setTextColour(version_, DS::textSecondary);
    commandRow->addWidget(version_, 0, Qt::AlignVCenter);
    commandRow->addStretch(1);
    // Created without text; the refresh() at the end of the constructor supplies the title, which
    // changes with the controller's state.
    command_ = new WorkbenchButton(QString(), false, false, group);
    command_->setObjectName("settings.updates.check");
    connect(command_, &QAbstractButton::clicked, this, [this] {
        if (updater_)
            updater_->checkForUpdates();
    });
    commandRow->addWidget(command_, 0, Qt::AlignVCenter);
    rows->addLayout(commandRow);

    connect(&updater, &UpdateController::changed, this, &AppUpdateSettings::scheduleRefresh);
    // The state's changes decide whether the app is busy; they are read once they have settled.
    connect(&state, &AppState::objectWillChange, this, &AppUpdateSettings::scheduleRefresh);
    // The video reports loading through its own signal, so it is connected separately from the
    // state's general change signal.
    connect(&state.referenceVideo(), &ReferenceVideo::isLoadingChanged, this, &AppUpdateSettings::scheduleRefresh);
    // Run directly rather than queued, so the switches and the button are right before the widget
    // is first shown.
    refresh();
}

QString AppUpdateSettings::versionLine(const QString& shortVersion, const QString& build)
{
    return BuildVersion::line(shortVersion, build);
}

QString AppUpdateSettings::versionLine()
{
    return versionLine(BuildVersion::shortVersion(), BuildVersion::buildNumber());
}

// Three signals arriving before the queue runs give one refresh: the first sets the flag and
// queues the call, the other two return at once.
void AppUpdateSettings::scheduleRefresh()
{
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    MainQueue::deliver(QPointer<AppUpdateSettings>(this), [](AppUpdateSettings& view) {
        // Cleared before refreshing, so a change signalled during the refresh queues another one
        // instead of being lost.
        view.refreshScheduled_ = false;
        view.refresh();
    });
}

void AppUpdateSettings::refresh()
{
    // Without a controller the widgets keep what they last showed.
    if (!updater_)
        return;
    const bool configured = updater_->isConfigured();
    automatic_->refresh();
    // Only the switches depend on the configuration. The button follows commandEnabled(), which
    // the controller works out for itself.
    automatic_->setEnabled(configured);
    betas_->refresh();
    betas_->setEnabled(configured);
    command_->setText(updater_->menuTitle());
    command_->setEnabled(updater_->commandEnabled());
}
