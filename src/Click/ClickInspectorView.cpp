/*
 * Builds the click inspector's widgets once and afterwards keeps them in step with AppState. State
 * changes schedule an update, whose refresh closures reread the title, the defaults and whether
 * the defaults group shows, while updated() passes the mode to the event list. The mode has two
 * inputs, the showAllEvents_ flag and the live click selection, and selectedOnly() combines them.
 * User edits go out through state setters or the audio engine, and the widgets read the stored
 * values back.
 */
#include "Click/ClickInspectorView.h"

#include "Click/ClickEventsSettingsView.h"
#include "Click/ContextualInspectorHeading.h"
#include "Controls/KeyboardHandOver.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorVolumeControl.h"
#include "Controls/WorkbenchButtons.h"
#include "Playback/AudioPlaybackEngine.h"
#include "State/AppState.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

ClickInspectorView::ClickInspectorView(AppState& state, std::function<void()> done, QWidget* parent)
    : StateFollowingView(parent), state_(state), done_(std::move(done))
{
    setObjectName("inspector.click");
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    // Only an edit request decides the mode again; an ordinary state change just refreshes, so a
    // list the user has widened to all events stays wide while the selection lives on.
    connect(&state_, &AppState::clickEventEditRequestChanged, this, [this] {
        decideMode();
        scheduleUpdate();
    });
    decideMode();
}

void ClickInspectorView::decideMode()
{
    showAllEvents_ = !state_.selectedClickEventID().has_value();
}

void ClickInspectorView::showEvent(QShowEvent* event)
{
    // The mode is settled and the widgets brought up to date before the base class handles the
    // show, so an inspector that was hidden does not appear with the mode it was left in.
    decideMode();
    updateNow();
    StateFollowingView::showEvent(event);
}

bool ClickInspectorView::selectedOnly()
{
    // The selection is tested again here because it can be cleared without decideMode() running;
    // the view then falls back to all events although the flag is still false.
    return !showAllEvents_ && state_.selectedClickEventID().has_value();
}

QString ClickInspectorView::title()
{
    if (!selectedOnly())
        return "Click";
    // Only selected ids that still resolve to an event count, so a selection with no resolved
    // event gets the plain title.
    std::vector<ClickEvent> selected;
    for (const auto& event : state_.resolvedClickEvents())
        if (state_.clickSelection().ids.contains(event.id))
            selected.push_back(event);
    if (selected.empty())
        return "Click";
    if (selected.size() == 1) {
        if (selected.front().kind == ClickEvent::Kind::pulse)
            return "Pulse Change";
        const auto name = ::title(selected.front().kind);
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    // One event of another kind is enough for the general wording: two pulse changes and a
    // click-in give "3 Click Events".
    const bool pulses = std::all_of(selected.begin(), selected.end(),
                                    [](const ClickEvent& e) { return e.kind == ClickEvent::Kind::pulse; });
    return QString::number(selected.size()) + (pulses ? " Pulse Changes" : " Click Events");
}

void ClickInspectorView::setAccentDownbeat(bool accent)
{
    if (accent == state_.accentDownbeat())
        return;
    // Read before the store below, since the first closure has to put the old value back.
    const bool previous = state_.accentDownbeat();
    // Each store reaches the click player through the property's observer.
    state_.pushGeneralUndo(
        "Change Downbeat Accent", [this, previous] { state_.setAccentDownbeat(previous); },
        [this, accent] { state_.setAccentDownbeat(accent); });
    state_.setAccentDownbeat(accent);
}

QString ClickInspectorView::shape()
{
    // Built once: narrowing to the selection hides the defaults and narrows the list in place, so
    // the list keeps the keyboard and its pending focus request.
    return "click";
}

void ClickInspectorView::build(QVBoxLayout* layout)
{
    AppState& app = state_;
    layout->setSpacing(12);
    auto* heading = new ContextualInspectorHeading(title());
    layout->addLayout(ContextualInspectorHeading::headerRow(heading, this, done_));
    onRefresh([this, heading] { heading->setHeading(title(), std::nullopt); });

    {
        auto* group = new InspectorGroup("Cue Defaults", false, true);
        group->setObjectName("click.defaults");
        auto* pulse = new InspectorMenu("Default Click Pulse");
        std::vector<std::pair<QString, ClickPulse>> options;
        for (const auto& [value, raw] : EnumTexts<ClickPulse>::cases) {
            const auto name = ::title(value);
            options.emplace_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), value);
        }
        // The menu holds no pulse of its own: it reads and writes through this binding, and the
        // refresh closure below makes it read again.
        pulse->configure(Binding<ClickPulse>{[&app] { return app.clickPulse(); },
                                             [&app](ClickPulse value) { app.setDefaultClickPulse(value); }},
                         options);
        onRefresh([pulse] { pulse->refresh(); });
        group->contentLayout()->addWidget(new InspectorField("Default Pulse", pulse));

        auto* volume = new InspectorVolumeControl(
            "Click Volume", app.clickVolume(),
            [&app](double level) { app.audioEngine().setVolume(static_cast<float>(level)); },
            [&app](double level) { app.setClickVolume(level, true); });
        onRefresh([&app, volume] { volume->setValue(app.clickVolume()); });
        group->contentLayout()->addWidget(new InspectorField("Volume", volume));

        auto* accent = new QCheckBox("Accent Downbeat");
        accent->setObjectName("click.accentDownbeat");
        // Set before toggled is connected, so showing the initial value does not count as an edit.
        accent->setChecked(app.accentDownbeat());
        connect(accent, &QCheckBox::toggled, this, [this](bool on) { setAccentDownbeat(on); });
        onRefresh([&app, accent] {
            if (accent->isChecked() != app.accentDownbeat()) {
                // Without the blocker this write would emit toggled and send a change that came
                // from the state, such as an undo, back through setAccentDownbeat().
                const QSignalBlocker blocker(accent);
                accent->setChecked(app.accentDownbeat());
            }
        });
        group->contentLayout()->addWidget(accent);
        layout->addWidget(group);
        group->setVisible(!selectedOnly());
        onRefresh([this, group] {
            const bool shown = !selectedOnly();
            // isVisibleTo() asks whether the group would show if the inspector did, so the
            // comparison also holds while the inspector itself is hidden.
            if (shown == group->isVisibleTo(this))
                return;
            // The keyboard is handed over before the group hides, because Qt moves the focus on by
            // its own choice once a focused widget disappears.
            if (!shown)
                KeyboardHandOver::pass(group, nullptr);
            group->setVisible(shown);
        });
    }

    // The list's show-all callback leaves the selection alone and only raises the flag, which
    // lasts until decideMode() next runs.
    list_ = new ClickEventsSettingsView(app, selectedOnly(), [this] {
        showAllEvents_ = true;
        updateNow();
    });
    layout->addWidget(list_);
    layout->addStretch(1);
}

void ClickInspectorView::updated()
{
    setEnabled(!(state_.isPlaying() || state_.isExporting()));
    // The list does not exist until build() has made it.
    if (list_)
        list_->setSelectedOnly(selectedOnly());
}
