#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppState;
class QAction;
class AppearanceToggle;
class QLabel;
class UpdateController;
class WorkbenchButton;

// The update command of the menu bar: the controller's title, enabled unless the app is busy or
// the updater can neither check nor has anything found or pending.
namespace AppUpdateMenu {
void update(QAction& item, const UpdateController& updater);
}

// The "Updates" group of the App Settings window: the automatic-check and beta switches (usable
// only while updating is configured), the version line and the update command as a button.
class AppUpdateSettings final : public QWidget {
    Q_OBJECT

public:
    AppUpdateSettings(UpdateController& updater, AppState& state, QWidget* parent = nullptr);

    // The About sheet's line, from the same build number (BuildVersion::line).
    static QString versionLine(const QString& shortVersion, const QString& build);
    static QString versionLine();

    AppearanceToggle* automaticChecksSwitch() const { return automatic_; }
    AppearanceToggle* includeBetasSwitch() const { return betas_; }
    WorkbenchButton* commandButton() const { return command_; }
    QLabel* versionLabel() const { return version_; }

    // Reads everything back from the controller now.
    void refresh();

private:
    void scheduleRefresh();

    QPointer<UpdateController> updater_;
    AppearanceToggle* automatic_ = nullptr;
    AppearanceToggle* betas_ = nullptr;
    QLabel* version_ = nullptr;
    WorkbenchButton* command_ = nullptr;
    bool refreshScheduled_ = false;
};
