#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "CueModel/StreamerConfig.h"
#endif

#include <QWidget>

class AppState;
class WorkbenchInlineButton;
class WorkbenchListRow;

// One streamer of the streamer list: its colour, name and travel time. A click selects it by the
// timeline's rules (Shift extends, Command toggles); the trash button deletes it as one step.
class GlobalStreamerRowView final : public QWidget {
    Q_OBJECT
public:
    GlobalStreamerRowView(StreamerConfig streamer, AppState& state, QWidget* parent = nullptr);

    // The label when the streamer has one (even an empty one), else its colour's name.
    static QString rowName(const StreamerConfig& streamer);
    // "2.5s": the travel time to one decimal.
    static QString travelText(const StreamerConfig& streamer);

    const StreamerConfig& streamer() const { return streamer_; }
    WorkbenchListRow* rowButton() const { return row_; }
    WorkbenchInlineButton* deleteButton() const { return delete_; }
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    StreamerConfig streamer_;
    AppState& state_;
    WorkbenchListRow* row_;
    WorkbenchInlineButton* delete_;
};
