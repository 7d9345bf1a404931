#pragma once

#include <QWidget>

class AppState;
class DSSegmentedPicker;
class QHBoxLayout;
class QMenu;
class QSpacerItem;
class QToolButton;
class TimelineNavigationControls;
class QAbstractButton;
class QLabel;
class SnapToggleButton;

// The strip above the cue timeline: the time-display pill, the "Add" menu, the snap controls and
// the navigation bar. One row from 680 points of editor width, below that the navigation bar on a
// second row of its own. Every change it makes is one undo step.
class TimelineToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr double twoRowWidth = 680;
    static constexpr int rowHeight = 36;

    TimelineToolbar(AppState& state, TimelineNavigationControls* navigation, QWidget* parent = nullptr);

    // Lays the strip out in one or two rows for an editor this wide.
    void setWorkspaceWidth(double width);
    bool hasTwoRows() const { return twoRows_; }

    DSSegmentedPicker* timeModePill() const { return pill_; }
    QToolButton* addButton() const { return add_; }
    QMenu* addMenu() const { return addMenu_; }
    QAbstractButton* snapToggle() const;
    // The toggle's symbol: a check mark in the indicator colour while on, a minus dimmed while off.
    QLabel* snapSymbol() const;
    QToolButton* snapResolutionButton() const { return resolution_; }
    QMenu* snapResolutionMenu() const { return resolutionMenu_; }

    // The "Add" menu's items at the playhead: streamer, punch, flutter, the two click gates and,
    // with MIDI markers, the conversion of the markers.
    static void fillAddMenu(QMenu& menu, AppState& state);
    // The timeline area's context menu: the same insertions in its own order.
    static void fillAreaMenu(QMenu& menu, AppState& state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSnapping();

    AppState& state_;
    TimelineNavigationControls* navigation_;
    QHBoxLayout* firstRow_;
    QSpacerItem* leadingSpace_;
    QSpacerItem* trailingSpace_;
    QWidget* secondRow_;
    DSSegmentedPicker* pill_;
    QToolButton* add_;
    QMenu* addMenu_;
    SnapToggleButton* snap_;
    QToolButton* resolution_;
    QMenu* resolutionMenu_;
    bool twoRows_ = false;
};
