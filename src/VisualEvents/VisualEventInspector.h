#pragma once

#include "Controls/StateFollowingView.h"

#include <functional>

class AppState;

// The inspector of the selected punches and flutters: the timing lock of the whole selection, the
// label and time of one punch, the label, time, flash count and interval of one flutter, the flash
// count and interval of several flutters at once, and deleting the selection.
class VisualEventInspector final : public StateFollowingView {
    Q_OBJECT
public:
    VisualEventInspector(AppState& state, std::function<void()> done, std::function<void()> appearance,
                         QWidget* parent = nullptr);

    // "Punch", "Flutter", "Events", or a count and a plural ("3 Punches", "2 Events").
    static QString title(AppState& state);

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;
    void updated() override;

private:
    AppState& state_;
    std::function<void()> done_;
    std::function<void()> appearance_;
};
