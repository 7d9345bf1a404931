#pragma once

#include "Platform/Cancellable.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;

// An LCD-style readout of the playhead made of segments (hours ... subframes, or bar and beat).
// Each segment is dragged vertically, typed into after a double-click or Return, or stepped with
// the arrow keys once Tab has brought the keyboard to it (a click never focuses it). Every change
// moves the playhead, clamped to the cue's range; nothing else in the document changes. Editing
// is off while the transport plays or an export runs.
class SegmentedReadout : public QWidget {
    Q_OBJECT

public:
    SegmentedReadout(AppState& state, QWidget* parent);
    ~SegmentedReadout() override;

    int segmentCount() const { return count_; }
    // Where each segment's box lies in the widget; paint and pointer share it.
    virtual QRectF segmentRect(int segment) const = 0;
    int segmentAt(QPointF position) const; // -1 outside every box
    virtual QString segmentLabel(int segment) const = 0; // "SMPTE hours", "Bar"
    virtual QString displayText(int segment) const = 0;

    // Enabled, not playing, not exporting.
    bool editable() const;

    // Typed entry on one segment; the entry field takes the keyboard.
    void beginEditing(int segment);
    // Applies the typed text: true when accepted or when nothing is typed.
    bool commitEdit();
    void cancelEditing();
    std::optional<int> editingSegment() const { return editingSegment_; }
    bool entryError() const { return entryError_; }
    QLineEdit* entryField() const { return entry_; }

    // Steps a segment (after asking open editors to commit) and moves the playhead.
    void adjust(int segment, long long steps);
    // The segment the keyboard is on while the readout has focus.
    int focusedSegment() const { return focusedSegment_; }
    void setFocusedSegment(int segment);

    // The help of a segment: how to change it, or the range a refused entry must lie in.
    virtual QString helpText(int segment) const = 0;

protected:
    // Moves the playhead by whole steps of a segment.
    virtual void applySteps(int segment, long long steps) = 0;
    // Moves the playhead to the typed value of a segment; false when the value is out of its range.
    virtual bool applyTyped(int segment, long long value) = 0;
    // Points of vertical drag per step of a segment.
    virtual double dragDistancePerStep(int segment) const = 0;
    // What the readout draws besides the segment boxes (separators, captions).
    virtual void paintDecorations(class QPainter& painter) = 0;
    // The text the entry field starts with.
    virtual QString entryText(int segment) const { return displayText(segment); }

    // The playhead clamped as every readout clamps it: not before the count-in or the earliest
    // event (whole seconds), not after the film's end.
    void setClampedPlayhead(double candidate);

    AppState& state() const { return state_; }
    void setSegmentCount(int count) { count_ = count; }

    void paintEvent(class QPaintEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;
    void mouseMoveEvent(class QMouseEvent* event) override;
    void mouseReleaseEvent(class QMouseEvent* event) override;
    void mouseDoubleClickEvent(class QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(class QKeyEvent* event) override;
    void focusInEvent(class QFocusEvent* event) override;
    void focusOutEvent(class QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dragTo(double translationY, Qt::KeyboardModifiers modifiers);
    void endEntry();
    void followEditability();

    AppState& state_;
    int count_ = 0;
    int focusedSegment_ = 0;
    std::optional<int> editingSegment_;
    bool entryError_ = false;
    QPointer<QLineEdit> entry_;
    std::optional<int> hoveredSegment_;
    // Dragging: the pressed segment, where the press was, the segment being dragged once the
    // gesture started, and the steps not applied yet.
    std::optional<int> pressedSegment_;
    QPointF pressPosition_;
    std::optional<int> dragSegment_;
    double lastDragTranslationY_ = 0;
    double stepAccumulator_ = 0;
    bool dragCancelled_ = false;
    Cancellable playheadSubscription_;
};
