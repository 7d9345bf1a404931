#pragma once

#include <QWidget>

class AppState;

// The ruler's band as one accessibility element, "Playhead Position": its value is the playhead as
// the ruler counts (SMPTE, or bar and beat), and adjusting it steps the playhead by a beat, a bar or
// a second. The pointer passes through it to the timeline beneath, which scrubs.
class TimelineRulerScrubStrip : public QWidget {
    Q_OBJECT
public:
    explicit TimelineRulerScrubStrip(AppState& state, QWidget* parent = nullptr);

    AppState& state() const { return state_; }
    // "00:00:12:05" in timecode display, "Bar 5, beat 2" in bars and beats.
    QString playheadValue() const;

private:
    AppState& state_;
};
