#pragma once

#include "Playback/AudioOutputDeviceManager.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class AppState;
class DAWDisplayView;
class LCDColumn;
class QStackedWidget;

// One button of the control bar, painted in the bar's own style: a symbol (and a title),
// a filled rounded rectangle while selected, hover and press fills, an outline with more contrast.
class WorkspaceTransportButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Symbol { rewind, play, pause, speakerOn, speakerMuted };

    WorkspaceTransportButton(QSize size, QWidget* parent = nullptr);
    void setSymbol(Symbol symbol);
    Symbol symbol() const { return symbol_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return size_; }

    // The fill and border for a state; the border is transparent when there is none.
    struct Look {
        QColor fill;
        QColor border;
        QColor label;
    };
    static Look look(bool selected, bool enabled, bool pressed, bool hovered, bool increasedContrast);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSize size_;
    Symbol symbol_ = Symbol::play;
    bool selected_ = false;
    bool hovered_ = false;
};

// The transport bar of the main window: stop and return to start, play or pause, the time
// readout (the cue's LCD display, or the show position, end timecode and frame rate) and the
// click mute, which is one undo step here (the K key toggles it without one).
class WorkspaceControlBar : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceControlBar(AppState& state, QWidget* parent = nullptr);

    // Show mode or no MIDI file: the show layout of the readout.
    bool showEditor() const;
    bool canPlay() const;

    WorkspaceTransportButton* rewindButton() const { return rewind_; }
    WorkspaceTransportButton* playButton() const { return play_; }
    WorkspaceTransportButton* clickButton() const { return click_; }
    DAWDisplayView* display() const { return display_; }
    LCDColumn* endTimecodeColumn() const { return endTimecode_; }
    LCDColumn* frameRateColumn() const { return frameRate_; }
    QWidget* showPositionSlot() const { return showPosition_; }

    // The end of the show's timeline as timecode, and the project rate as a number in the user's locale.
    static QString endTimecodeText(const AppState& state);
    static QString frameRateText(const AppState& state);

    // Reads everything the bar shows from the state again (done after every published change).
    void refresh();

    // Said once a launch, at the click button, when the click is turned on with no audio output.
    static constexpr const char* noAudioOutputWord =
        "No audio output is available, so the click cannot be heard. Connect an output device to hear it.";
    // Where the bar finds the output devices: the system's unless a test says otherwise.
    static void setAudioDeviceSource(AudioOutputDeviceManager::DeviceSource source);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggleClickMute();
    void scheduleRefresh();

    AppState& state_;
    WorkspaceTransportButton* rewind_ = nullptr;
    WorkspaceTransportButton* play_ = nullptr;
    WorkspaceTransportButton* click_ = nullptr;
    QWidget* transportGroup_ = nullptr;
    QStackedWidget* readout_ = nullptr;
    DAWDisplayView* display_ = nullptr;
    QWidget* showLayout_ = nullptr;
    QWidget* showPosition_ = nullptr;
    LCDColumn* endTimecode_ = nullptr;
    LCDColumn* frameRate_ = nullptr;
    bool refreshScheduled_ = false;
    std::optional<bool> shownMuted_;
};
