/*
 * Offers the choice between drop-frame and non-drop numbering through a menu bound to AppState.
 * The current choice is not stored here but read from the start timecode text, and a new choice
 * goes to setDropFrame(). Signals from the state lead back to refresh().
 */
#include "ShowEditor/TimecodeNumberingControl.h"

#include "Controls/InspectorMenu.h"
#include "Controls/InspectorRows.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"

#include <QVBoxLayout>

TimecodeNumberingControl::TimecodeNumberingControl(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("show.timecodeNumbering");
    menu_ = new InspectorMenu(QStringLiteral("Timecode Numbering"), this);
    // A semicolon anywhere in the text means drop-frame: "01:00:00;00" selects Drop Frame,
    // "01:00:00:00" Non-Drop Frame.
    menu_->configure<bool>(
        Binding<bool>{[this] {
                          const std::string& text = state_.show() ? state_.show()->activeAct()->origin : state_.smpteTimecode;
                          return text.find(';') != std::string::npos;
                      },
                      [this](bool dropFrame) { state_.setDropFrame(dropFrame); }},
        {{QStringLiteral("Non-Drop Frame"), false}, {QStringLiteral("Drop Frame"), true}});
    auto* row = new InspectorField(QStringLiteral("Timecode"), menu_, this);
    row->setToolTip(QStringLiteral("Changes timecode numbering without moving cues relative to the film."));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    // The cue's start text is a plain member; it changes together with the show or the undo history.
    const auto follow = [this] { refresh(); };
    // The rate in effect can come from the act, the cue or the MIDI file, so a change of each may
    // show or hide the control.
    connect(&state_, &AppState::showChanged, this, follow);
    connect(&state_, &AppState::cueFrameRateChanged, this, follow);
    connect(&state_, &AppState::midiParserChanged, this, follow);
    connect(&state_, &AppState::undoStackChanged, this, follow);
    connect(&state_, &AppState::redoStackChanged, this, follow);
    refresh();
}

void TimecodeNumberingControl::refresh()
{
    setVisible(ShowTimecode::supportsDropFrame(AppStateTypes::rawValue(state_.projectFrameRate())));
    menu_->refresh();
}
