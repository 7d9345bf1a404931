#pragma once

#ifndef Q_MOC_RUN
#include "Export/ExportOutput.h"
#include "Overlay/AppearanceElement.h"
#include "Platform/Uuid.h"
#endif
#include "Controls/StateFollowingView.h"

#include <functional>
#include <utility>
#include <vector>

class AppState;
class QMenu;
class QToolButton;
class ReferenceVideo;
class WorkbenchButton;

// The body of the export sheet: scope, output, a summary of what will be written, every warning
// and every format choice. It keeps nothing of its own: each control reads and writes the export
// choices of the state, and each fact shown is one the state derives for the next export.
class ExportSettingsView final : public StateFollowingView {
    Q_OBJECT
public:
    ExportSettingsView(AppState& state, ReferenceVideo& video, std::function<void(const Uuid&)> reviewCue,
                       std::function<void(AppearanceElement)> reviewFont, QWidget* parent = nullptr);

    // The output offered by the radio group, in display order.
    static std::vector<std::pair<QString, ExportOutput>> deliveryOutputs(const AppState& state);
    // The help text of the output choice.
    static QString outputHelp(const AppState& state);

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;
    void updated() override;

private:
    AppState& state_;
    ReferenceVideo& video_;
    std::function<void(const Uuid&)> reviewCue_;
    std::function<void(AppearanceElement)> reviewFont_;
    bool wasShowExport_ = false;
};

// The footer of the export sheet: the additional exports, "Close" and the export button.
class ExportActionBar final : public StateFollowingView {
    Q_OBJECT
public:
    ExportActionBar(AppState& state, std::function<void()> close, QWidget* parent = nullptr);

    // "Export Acts…", "Export Act…", "Export Show…", "Export Cues…" or "Export Cue…".
    static QString exportTitle(const AppState& state);
    WorkbenchButton* exportButton() const { return export_; }
    WorkbenchButton* closeButton() const { return close_; }
    // None while the menu is not offered.
    QToolButton* additionalExports() const { return additional_; }

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;

private:
    AppState& state_;
    std::function<void()> onClose_;
    WorkbenchButton* export_ = nullptr;
    WorkbenchButton* close_ = nullptr;
    QToolButton* additional_ = nullptr;
};
