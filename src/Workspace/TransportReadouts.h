#pragma once

#include <vector>

struct PaletteColor;
#include "Platform/Cancellable.h"
#include "Workspace/ReadoutSegments.h"
#include "Workspace/SegmentedReadout.h"

#include <QColor>
#include <QWidget>

// The transport readouts of the control bar. They live with the main window's workspace, their
// one host: the SMPTE readout, the bar:beat readout and the display that lines them up with the
// tempo and the meter at the playhead.

// The playhead as SMPTE timecode with subframes: hours, minutes, seconds, frames, subframes.
// Typed, stepped and dragged values are read at the project frame rate the readout shows.
class SMPTELCDView : public SegmentedReadout {
    Q_OBJECT
public:
    // The character drawn before `segment` (";" before the frames of drop-frame timecode).
    QString separatorText(int segment) const;
    explicit SMPTELCDView(AppState& state, QWidget* parent = nullptr);

    static constexpr double valueAreaHeight = 28;
    static constexpr double labelSpacing = 2;
    static constexpr double captionHeight = 14;

    QRectF segmentRect(int segment) const override;
    QString segmentLabel(int segment) const override;
    QString displayText(int segment) const override;
    QString helpText(int segment) const override;
    QSize sizeHint() const override;

    int framesPerSecond() const;
    // Moves the playhead to the time a timecode names, clamped to the cue's range.
    void setPlayhead(int hours, int minutes, int seconds, int frames, int subFrame);

protected:
    void applySteps(int segment, long long steps) override;
    bool applyTyped(int segment, long long value) override;
    double dragDistancePerStep(int segment) const override;
    void paintDecorations(QPainter& painter) override;

private:
    double separatorWidth(int segment) const;
    // Whether the digits count in drop-frame numbering.
    bool dropFrame() const;
    // The playhead's timecode as the segments show it, its hundredths included.
    ReadoutSegments::Timecode shownValue() const;
};

// The playhead as bar and beat of the cue's MIDI file.
class BarBeatLCDView : public SegmentedReadout {
    Q_OBJECT
public:
    explicit BarBeatLCDView(AppState& state, QWidget* parent = nullptr);

    QRectF segmentRect(int segment) const override;
    QString segmentLabel(int segment) const override;
    QString displayText(int segment) const override;
    QString helpText(int segment) const override;
    QSize sizeHint() const override;

    long long minBar() const;
    long long lastBar() const;
    long long beatsInBar(long long bar) const;
    // Moves the playhead to a displayed bar and beat, clamped to the cue's range.
    void setPlayhead(long long bar, long long beat);

protected:
    void applySteps(int segment, long long steps) override;
    bool applyTyped(int segment, long long value) override;
    double dragDistancePerStep(int segment) const override;
    void paintDecorations(QPainter& painter) override;
    QString entryText(int segment) const override { return displayText(segment).trimmed(); }
};

// A value over its caption, shrinking its text down to 0.6 of its size to stay on one line.
class LCDColumn : public QWidget {
    Q_OBJECT
public:
    LCDColumn(int width, QString caption, QWidget* parent = nullptr);
    void setValue(const QString& value, const QColor& color);
    QString value() const { return value_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString value_;
    QString caption_;
    QColor color_;
};

// The thin divider between the display's columns, 1 x 28 points.
QWidget* lcdDivider(QWidget* parent);

// The LCD transport display: timecode, bar and beat (the cue's end label once the playhead has
// passed the MIDI file's end), tempo and meter. Empty while no MIDI file is open.
class DAWDisplayView : public QWidget {
    Q_OBJECT
public:
    explicit DAWDisplayView(AppState& state, QWidget* parent = nullptr);

    SMPTELCDView* smpte() const { return smpte_; }
    BarBeatLCDView* barBeat() const { return barBeat_; }
    LCDColumn* endColumn() const { return end_; }
    LCDColumn* tempoColumn() const { return tempo_; }
    LCDColumn* meterColumn() const { return meter_; }

    // The end label's colour: the palette's first colour named red (any case), white when its hex
    // does not read, a bright red without such a colour.
    static QColor endColor(const std::vector<PaletteColor>& palette);

    // Reads the playhead's tempo, meter and end state again.
    void refresh();

private:
    AppState& state_;
    QWidget* content_ = nullptr;
    SMPTELCDView* smpte_ = nullptr;
    BarBeatLCDView* barBeat_ = nullptr;
    LCDColumn* end_ = nullptr;
    LCDColumn* tempo_ = nullptr;
    LCDColumn* meter_ = nullptr;
    Cancellable playheadSubscription_;
};
