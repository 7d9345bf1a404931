#pragma once

#ifndef Q_MOC_RUN
#include "Overlay/AppearanceElement.h"
#include "Platform/Uuid.h"
#endif

#include <QDialog>

#include <functional>

class AppState;
class ExportActionBar;
class ExportSettingsView;
class QScrollArea;
class SecondaryWindowHeader;

// The modal sheet over the main window in which every export is configured and started: a title
// bar, the export panel in a scroll area and the action bar below it. It closes only through its
// host (`close`, or the host clearing `exportSheetPresented`), and shows "Export Failed" for an
// export that failed while it is open.
class ExportSheet final : public QDialog {
    Q_OBJECT
public:
    ExportSheet(AppState& state, std::function<void()> close, std::function<void(const Uuid&)> reviewCue,
                std::function<void(AppearanceElement)> reviewFont, QWidget* parent = nullptr);
    ~ExportSheet() override;

    SecondaryWindowHeader* header() const { return header_; }
    QScrollArea* scrollArea() const { return scroll_; }
    ExportSettingsView* settingsView() const { return settings_; }
    ExportActionBar* actionBar() const { return actions_; }

    // Escape and every other way of dismissing the sheet go through the host's close.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return starts the export when it may start.

private:
    void showFailure();

    AppState& state_;
    std::function<void()> close_;
    SecondaryWindowHeader* header_;
    QScrollArea* scroll_;
    ExportSettingsView* settings_;
    ExportActionBar* actions_;
    bool alertShowing_ = false;
};
