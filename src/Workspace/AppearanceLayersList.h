#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "Overlay/AppearanceElement.h"
#endif

#include <QWidget>

#include <array>

class AppState;
class QLabel;
class WorkbenchListRow;
class WorkspacePresentation;

// The navigator's Appearance tab: one row per overlay element (the show texts only while a show is
// open), a mark on each element that is switched off; choosing a row opens its appearance inspector.
class AppearanceLayersList final : public QWidget {
    Q_OBJECT

public:
    AppearanceLayersList(AppState& state, WorkspacePresentation& presentation, QWidget* parent = nullptr);

    static QString symbol(AppearanceElement element);
    WorkbenchListRow* row(AppearanceElement element) const { return rows_[static_cast<std::size_t>(element)]; }
    // The elements listed now, in order.
    std::vector<AppearanceElement> listedElements() const;

private:
    void follow();
    void choose(AppearanceElement element);

    AppState& state_;
    WorkspacePresentation& presentation_;
    std::array<WorkbenchListRow*, 10> rows_{};
    std::array<QLabel*, 10> hiddenMarks_{};
    bool followPending_ = false;
};
