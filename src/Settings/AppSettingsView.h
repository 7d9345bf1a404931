#pragma once

#include "Controls/StateFollowingView.h"

#ifndef Q_MOC_RUN
#include "Settings/SettingsProfile.h"
#endif

#include <QDialog>
#include <QPointer>

class AppState;
class QScrollArea;
class WorkbenchButton;
class WorkbenchInlineButton;

// The App Settings sheet over the main window: updates, autosave and recovery ("General"), and the
// named settings profiles, saved, replaced, deleted and applied by category ("Profiles"). It keeps
// only what the user is choosing here; every change goes through the state's operations, and the
// sheet is up exactly while `showAppSettings` is true.
class AppSettingsView final : public QDialog {
    Q_OBJECT
public:
    explicit AppSettingsView(AppState& state, QWidget* parent = nullptr);
    ~AppSettingsView() override;

    // The pop-up titles: "Default" for the factory settings, a saved name as it stands, and " (Saved)"
    // after a saved name that reads "Default" in any capitals.
    static QString choiceTitle(const SettingsProfileChoice& choice);

    int tab() const { return tab_; }
    void setTab(int tab);
    const SettingsProfileChoice& selected() const { return selected_; }
    void setSelected(SettingsProfileChoice choice);
    SettingsProfileParts parts() const { return parts_; }
    const QString& newName() const { return newName_; }
    void setNewName(const QString& name);
    // Ticks or unticks one category under "Apply to Current Project".
    void setPart(SettingsProfileParts part, bool on);

    // A cue or a show is open; playing, exporting or saving a show.
    bool hasProject() const;
    bool busy() const;

    // "Save": stores the current settings under the typed name, or asks first to replace one.
    void saveNew();
    // The actions menu: replace or delete the selected saved profile, after confirming.
    void replaceSelected();
    void deleteSelected();
    // "Apply Profile": the ticked categories of the selected profile; closes the sheet on success.
    void applyProfile();
    // "Retry Recovery": opens the store again and records a checkpoint once no capture runs.
    void retryRecovery();

    WorkbenchInlineButton* tabButton(int index) const { return tabs_[index]; }
    WorkbenchButton* applyButton() const { return apply_; }
    QWidget* body() const;

    void reject() override;
    void done(int result) override;

private:
    class Body;
    // Asks to replace or delete `name`; runs the change when confirmed.
    void confirm(const std::string& name, bool deleting);
    void showProfileError();
    void closeThen(std::function<void(AppState&)> action);
    void refresh();

    AppState& state_;
    int tab_ = 0;
    SettingsProfileChoice selected_ = SettingsProfileChoice::factoryDefault();
    QString newName_;
    SettingsProfileParts parts_ = SettingsProfileParts::appearance();
    bool showingProfileError_ = false;

    WorkbenchInlineButton* tabs_[2] = {nullptr, nullptr};
    QScrollArea* scroll_ = nullptr;
    Body* body_ = nullptr;
    WorkbenchButton* apply_ = nullptr;
};

// Shows the App Settings sheet over `host`'s window while `showAppSettings` is true and lowers the
// flag when the sheet closes.
class AppSettingsPresenter final : public QObject {
    Q_OBJECT
public:
    AppSettingsPresenter(AppState& state, QWidget* host);
    AppSettingsView* sheet() const { return sheet_; }

private:
    void follow();

    AppState& state_;
    QWidget* host_;
    QPointer<AppSettingsView> sheet_;
};
