#include "Shell/AppUpdateViews.h"

#include "Controls/DS.h"
#include "Controls/InspectorSection.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/MainQueue.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/UpdateController.h"
#include "State/AppState.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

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

    automatic_ = new QCheckBox("Check Automatically", group);
    automatic_->setObjectName("settings.updates.automatic");
    connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
        if (updater_)
            updater_->setAutomaticChecks(on);
        refresh();
    });
    rows->addWidget(automatic_);

    betas_ = new QCheckBox("Include Beta Versions", group);
    betas_->setObjectName("settings.updates.betas");
    betas_->setToolTip("Receive preview releases as well as stable updates.");
    connect(betas_, &QCheckBox::clicked, this, [this](bool on) {
        if (updater_)
            updater_->setIncludeBetas(on);
        refresh();
    });
    rows->addWidget(betas_);

    auto* commandRow = new QHBoxLayout;
    version_ = new QLabel(versionLine(), group);
    version_->setObjectName("settings.updates.version");
    QPalette palette = version_->palette();
    palette.setColor(QPalette::WindowText, DS::textSecondary);
    version_->setPalette(palette);
    commandRow->addWidget(version_, 0, Qt::AlignVCenter);
    commandRow->addStretch(1);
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
    connect(&state.referenceVideo(), &ReferenceVideo::isLoadingChanged, this, &AppUpdateSettings::scheduleRefresh);
    refresh();
}

QString AppUpdateSettings::versionLine(const QString& shortVersion, const QString& build)
{
    return QString("Version %1 (%2)").arg(shortVersion.isEmpty() ? "2.0" : shortVersion, build.isEmpty() ? "101" : build);
}

QString AppUpdateSettings::versionLine()
{
#ifdef VELMORA_VERSION
    const QString shortVersion = QStringLiteral(VELMORA_VERSION);
#else
    const QString shortVersion;
#endif
#ifdef VELMORA_BUILD_NUMBER
    const QString build = QStringLiteral(VELMORA_BUILD_NUMBER);
#else
    const QString build;
#endif
    return versionLine(shortVersion, build);
}

void AppUpdateSettings::scheduleRefresh()
{
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    MainQueue::deliver(QPointer<AppUpdateSettings>(this), [](AppUpdateSettings& view) {
        view.refreshScheduled_ = false;
        view.refresh();
    });
}

void AppUpdateSettings::refresh()
{
    if (!updater_)
        return;
    const bool configured = updater_->isConfigured();
    automatic_->setChecked(updater_->automaticChecks());
    automatic_->setEnabled(configured);
    betas_->setChecked(updater_->includeBetas());
    betas_->setEnabled(configured);
    command_->setText(updater_->menuTitle());
    command_->setEnabled(updater_->commandEnabled());
}
