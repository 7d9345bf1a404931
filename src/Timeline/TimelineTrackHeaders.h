#pragma once

#include <QWidget>

#include <functional>

class AppState;
class QAbstractButton;

// The fixed column of row headers at the timeline's left edge, in line with the rows beside it:
// a blank ruler corner, a blank marker-lane header while the cue has markers, the "Click" button
// beside the click lane, and the lane names "Streamers" and "Punches / Flutters". The rows take
// their heights from the same geometry as the lanes, so they line up at every size.
class TimelineTrackHeaders : public QWidget {
    Q_OBJECT
public:
    // `trackHeight` reads the event track's height from the timeline beside the column.
    TimelineTrackHeaders(AppState& state, std::function<double()> trackHeight, QWidget* parent = nullptr);

    QAbstractButton* clickButton() const { return clickButton_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    AppState& state_;
    std::function<double()> trackHeight_;
    QAbstractButton* clickButton_;
    double clickLaneHeight_ = 32; // as of the last change of the click events
};
