#pragma once

// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "Platform/Cancellable.h"
#endif

#include "Controls/NextTurnRefresh.h"

#include <QWidget>

#include <optional>

class AppState;
class NumericTextInput;
class QLabel;
class QStackedWidget;

// The show position in the control bar: the active act's film position as a timecode of the act's
// numbering. Dragging it vertically scrubs frame by frame (one edit gesture; Escape returns to where
// the drag began), a double click or Return types a timecode, and Up and Down step by a frame (ten
// with Shift). Every change seeks the act's film; nothing else of the document changes. The caller
// keeps the position current, or lets the control follow the film time itself.
class ShowPositionControl final : public QWidget {
    Q_OBJECT
public:
    static constexpr double valueWidth = 166;
    static constexpr double pointsPerFrame = 3;

    ShowPositionControl(AppState& state, bool showsCaption, QWidget* parent = nullptr);
    ~ShowPositionControl() override;

    double position() const { return position_; }
    void setPosition(double position);
    // Keeps the position at the film time as it is sent, starting afresh each time it is shown.
    void followFilmTime();

    // Enabled, not playing, not exporting.
    bool editable() const;
    double fps() const;
    bool dropFrame() const;
    // The act's origin plus the position as timecode.
    QString display() const;

    void beginEditing();
    // Applies the typed timecode; false (and the entry marked in error) when refused.
    bool commit();
    // Steps by whole frames.
    void adjust(int frames);

    bool isEditing() const { return editing_; }
    bool entryError() const { return entryError_; }
    QWidget* readout() const;
    NumericTextInput* entry() const { return entry_; }
    QLabel* caption() const { return caption_; }
    QLabel* warningLine() const { return warning_; }

    // Scrubbing by a vertical drag of the readout (points, positive downward).
    void dragChanged(double translationY);
    void dragEnded(double translationY);

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Readout;

    void refresh();
    void setEditing(bool editing);
    int framesFor(double translationY) const;

    AppState& state_;
    const bool showsCaption_;
    double position_ = 0;
    bool editing_ = false;
    QString draft_;
    std::optional<double> dragStart_;
    bool dragCancelled_ = false;
    bool entryError_ = false;
    QStackedWidget* value_;
    Readout* readout_;
    NumericTextInput* entry_;
    QLabel* warning_;
    QLabel* caption_ = nullptr;
    NextTurnRefresh refresher_{this, [this] { refresh(); }};
    bool followsFilmTime_ = false;
    Cancellable filmTimeSubscription_;
    Cancellable commitObservation_;
};
