#pragma once

#include "Controls/StateFollowingView.h"

#ifndef Q_MOC_RUN
#include "Overlay/AppearanceElement.h"
#endif

#include <optional>

class AppState;
class OverlayStyleEditor;
class WorkspacePresentation;

// The appearance page of the inspector: how the selected overlay element is drawn. The five texts
// get their style editor and, for the counter, next cue and countdown, their labels; streamers,
// punches and flutters, strike zone, black bars and the preview get their rows. Every change is
// one named undo step; the whole page is disabled while playing or exporting.
class AppearanceSettingsView final : public StateFollowingView {
    Q_OBJECT
public:
    AppearanceSettingsView(AppState& state, WorkspacePresentation& presentation, QWidget* parent = nullptr);

    // The stored punch size for a shown percentage: within 0.05 to 0.5, the default 0.35 for a
    // value that is not a positive finite number.
    static double punchSizeFrom(double shownPercent);
    // The same for the strike zone width: within 0.002 to 0.1, else 0.015.
    static double hitZoneWidthFrom(double shownPercent);
    // "Custom" (80 ms) or one project frame (0) as one undo step, after open editors commit;
    // choosing what is already set changes nothing.
    static void chooseFlashDuration(AppState& state, bool custom);

    OverlayStyleEditor* styleEditor() const { return styleEditor_; }

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;
    void updated() override;
    void showEvent(QShowEvent* event) override;

private:
    void buildText(QVBoxLayout* layout, AppearanceElement element);
    void buildGraphic(QVBoxLayout* layout, AppearanceElement element);
    // Without a show, a show text falls back to the counter.
    void fallBackWithoutShow();

    AppState& state_;
    WorkspacePresentation& presentation_;
    OverlayStyleEditor* styleEditor_ = nullptr;
    std::optional<AppearanceElement> shownElement_;
};
