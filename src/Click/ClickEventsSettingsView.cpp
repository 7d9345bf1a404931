/*
 * Lists a cue's click events for editing, either all of them or just the selected ones, and adds
 * new ones at the playhead. The controls come from build and depend on the string that shape
 * returns; the rows sit in one lasting LinesInView, which updateRows fills from the state and
 * which outlives the controls. Each row from makeRow reads its event from the AppState and writes
 * edits back there, and the state's change signal schedules the next update. An added gate leaves
 * a focus request, which the new row's bar field takes up once.
 */
#include "Click/ClickEventsSettingsView.h"

#include "Click/ClickKeys.h"
#include "Click/ClickSelectionCommands.h"
#include "Click/SharedValue.h"
#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/LinesInView.h"
#include "Controls/ListKeyboardFocus.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/UserInteraction.h"
#include "Show/ClickOut.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using Kind = ClickEvent::Kind;

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// The options follow the order of EnumTexts<ClickPulse>::cases, so a pulse added there appears in
// all the pulse menus of this view.
std::vector<std::pair<QString, ClickPulse>> pulseOptions()
{
    std::vector<std::pair<QString, ClickPulse>> options;
    for (const auto& [pulse, raw] : EnumTexts<ClickPulse>::cases)
        options.emplace_back(text(title(pulse)), pulse);
    return options;
}

// The name of an event in its delete button: the pulse of a pulse change, else the kind.
QString eventName(const ClickEvent& event)
{
    if (event.kind == Kind::pulse)
        return text(title(event.pulse.value_or(ClickPulse::automatic)));
    return text(title(event.kind));
}

QLabel* tertiary(const QString& title)
{
    auto* label = new QLabel(title);
    ControlLabels::setTextColour(label, DS::textTertiary);
    return label;
}

} // namespace

ClickEventsSettingsView::ClickEventsSettingsView(AppState& state, bool selectedOnly, std::function<void()> showAll,
                                                 QWidget* parent)
    : StateFollowingView(parent), state_(state), selectedOnly_(selectedOnly), showAll_(std::move(showAll)),
      listFocus_(new ListFocusHandle(this)),
      // Set apart from the controls above and the view's end as the controls are from each other.
      rows_(new LinesInView(nullptr, QMargins(0, 4, 0, 8), this))
{
    rows_->setObjectName("click.rows");
    // Hidden until build finds something to list.
    rows_->hide();
    addLasting(rows_);
    setObjectName("click.events");
    setFont(DS::systemFont(13));
    // The order of the checks matters: a disabled view declines the key, a gesture in progress
    // gets it next, so that its keys do not act on the list, and only then does the state treat it
    // as a list command.
    listFocus_->install(this, [this](QKeyEvent& key) {
        if (!isEnabled())
            return false;
        if (EditingGesture::active())
            return EditingGesture::handleKeyDown(key);
        return state_.clickListKey(clickKeyPress(key));
    });
    // The rows' edits go to the state without updating the view themselves; this signal brings the
    // result back to the fields.
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
}

void ClickEventsSettingsView::setSelectedOnly(bool selectedOnly)
{
    if (selectedOnly_ == selectedOnly)
        return;
    // The mode is part of shape, so the update that follows builds other controls: the All Events
    // button in place of the add buttons, or the reverse.
    selectedOnly_ = selectedOnly;
    updateNow();
}

// Reads the state afresh on each call. The menus for several events call it from their getters, so
// they show the present selection, not the one at the time they were built.
std::vector<ClickEvent> ClickEventsSettingsView::events()
{
    auto events = state_.resolvedClickEvents();
    if (selectedOnly_) {
        const auto& ids = state_.clickSelection().ids;
        std::erase_if(events, [&ids](const ClickEvent& event) { return !ids.contains(event.id); });
    }
    return events;
}

// Gives the range in shown bar numbers, which count from the starting bar, while events store bars
// from 1. With a starting bar of 5 and music that ends in the file's bar 20, the range is 5 to 24.
std::pair<int, int> ClickEventsSettingsView::barRange(AppState& state)
{
    const int first = state.startingBar();
    // Without a MIDI file the range still has an upper end no lower than its first bar: a starting
    // bar of 5 gives 5 to 5, and one of -3 gives -3 to 1.
    int last = std::max(first, 1);
    if (const auto parser = state.midiParser()) {
        const auto end = parser->position(parser->trueDurationInSeconds());
        // The maximum keeps the upper limit from falling below the lower one.
        last = std::max<int>(first, static_cast<int>(end.bar) + first - 1);
    }
    return {first, last};
}

void ClickEventsSettingsView::addAtPlayhead(Kind kind)
{
    // A field still being edited writes its value first; if that fails, nothing is added and the
    // user stays with the field.
    if (!DocumentEditing::commitAndEndEditing())
        return;
    // The fresh token sets this request apart from earlier ones, which is how makeRow knows
    // whether it has been met. If the state adds no event, the earlier request is left as it was.
    if (const auto id = state_.addClickEvent(kind, state_.playheadPosition(), std::nullopt))
        focusRequest_ = ClickEventFocusRequest{*id, Uuid::random()};
    updateNow();
}

QString ClickEventsSettingsView::shape()
{
    // The controls are built again when what they offer changes; the rows follow on their own.
    const auto listed = events();
    // These conditions mirror the ones in build. If they drift apart, the Type or Pulse menu stays
    // on show, or stays away, after the selection changes.
    const bool several = selectedOnly_ && listed.size() > 1;
    const auto pulses = std::count_if(listed.begin(), listed.end(), [](const ClickEvent& e) { return e.kind == Kind::pulse; });
    // With a MIDI file and two click-ins selected this reads "1 1 0 1 0". Adding a pulse change to
    // the selection turns it into "1 1 0 0 0", and the Type menu goes.
    return QString("%1 %2 %3 %4 %5")
        .arg(selectedOnly_)
        .arg(state_.midiParser() != nullptr)
        .arg(listed.empty())
        .arg(several && pulses == 0)
        .arg(several && pulses == static_cast<std::ptrdiff_t>(listed.size()));
}

int ClickEventsSettingsView::rowHeight()
{
    // Every row is as tall as the first one built, but for the message of a field being edited.
    if (rowHeight_ == 0) {
        // The sample has a new random identifier, so it matches no stored event and no focus
        // request, and its getters fall back to the snapshot. Nothing else owns it for long: it is
        // deleted as soon as it has been measured.
        const Row sample = makeRow(ClickEvent(1, 1, Kind::clickIn), rows_);
        rowHeight_ = sample.widget->sizeHint().height();
        delete sample.widget;
    }
    return rowHeight_;
}

// Two strings per event decide how much work an update does. A change in the content string
// replaces the row; a change in the values string only calls the row's refresh, which keeps its
// widgets, and so the keyboard focus, in place.
void ClickEventsSettingsView::updateRows()
{
    // A row is built again when its kind, pulse, ranges or focus request change; its selection, bar
    // and beat are read back in place when they change. Only the rows near the view are built;
    // narrowed to the selection, the list keeps the other events' rows out of view, so narrowing and
    // widening back build no row.
    auto listed = std::make_shared<std::vector<ClickEvent>>(state_.resolvedClickEvents());
    // The bar range goes into every row's content because the bar field gets its limits only when
    // it is built.
    const auto [firstBar, lastBar] = barRange(state_);
    const std::string ranges = std::to_string(firstBar) + ' ' + std::to_string(lastBar) + ' ';
    const auto parser = state_.midiParser();
    const int startingBar = state_.startingBar();
    const auto& selected = state_.clickSelection().ids;
    std::vector<LinesInView::Keyed> lines;
    lines.reserve(listed->size());
    // Shared, like the event list, because the callback that builds rows is kept and may run after
    // this function has returned, when a row comes near the view.
    auto values = std::make_shared<std::vector<std::string>>();
    values->reserve(listed->size());
    for (const auto& event : *listed) {
        std::string content = ranges;
        // The beat count stands for the beat field's upper limit. Moving an event from a four-beat
        // bar to another four-beat bar keeps the row, while moving it to a three-beat bar builds a
        // new one. A click-in in bars 1 to 24 has a content that begins "1 24 1".
        content += std::to_string(static_cast<int>(event.kind)) + ' ' +
                   std::to_string(static_cast<int>(event.pulse.value_or(ClickPulse::automatic))) + ' ' +
                   std::to_string(ClickOut::beatsInBar(parser.get(), event.bar + startingBar - 1, startingBar));
        // The token changes the content, so a row that already exists is built again, and makeRow
        // then hands the request to its bar field.
        if (focusRequest_ && focusRequest_->eventID == event.id)
            content += ' ' + focusRequest_->token.toString();
        // What the row reads back: its selection, shown bar and beat.
        values->push_back(std::to_string(selected.contains(event.id)) + ' ' + std::to_string(event.bar + startingBar - 1) +
                          ' ' + std::to_string(event.beat));
        lines.push_back({event.id.toString(), std::move(content), !selectedOnly_ || selected.contains(event.id)});
    }
    const int height = rowHeight();
    rows_->setKeyedLines(
        lines,
        [this, height](std::size_t index, int width) {
            // A row showing a field's message is as tall as it asks.
            if (QWidget* row = rows_->builtLine(index); row && !row->isHidden())
                return std::max(height, row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
            return height;
        },
        [](std::size_t) { return 12; },
        [this, listed, values](std::size_t index, QWidget* parent) {
            // The new row is refreshed at once, since makeRow leaves the selection mark to the
            // refresh. Its values are recorded with it, so the loop below finds them equal and
            // does not refresh it a second time.
            Row row = makeRow((*listed)[index], parent);
            row.refresh();
            built_[row.widget] = {(*values)[index], std::move(row.refresh)};
            return row.widget;
        });
    // The rows built before read back what changed; rows gone are forgotten.
    std::unordered_map<QWidget*, Built> kept;
    // The keys of built_ are bare widget pointers. Starting from the lines that exist now, and not
    // from the map, means that an entry whose row is gone is neither used nor carried over.
    for (std::size_t i = 0; i < rows_->count(); ++i)
        if (QWidget* row = rows_->builtLine(i))
            if (auto found = built_.find(row); found != built_.end()) {
                if (found->second.values != (*values)[i]) {
                    // Lines can change places between updates, so the values are compared and
                    // stored by widget, with the index only picking the event's present string.
                    found->second.values = (*values)[i];
                    found->second.refresh();
                }
                kept.insert(std::move(*found));
            }
    built_ = std::move(kept);
    // Once the controls above are laid out, the rows come into the view where it now is.
    QTimer::singleShot(0, rows_, [rows = rows_] { rows->reveal(); });
}

void ClickEventsSettingsView::build(QVBoxLayout* layout)
{
    // The closures below capture this reference, which binds them to the state object itself and
    // not to the local name, so they may run after build has returned.
    AppState& app = state_;
    layout->setSpacing(12);
    layout->setContentsMargins(0, 8, 0, 8);
    const auto listed = events();

    if (selectedOnly_) {
        auto* all = new WorkbenchInlineButton("All Events");
        all->setObjectName("click.allEvents");
        // Pending input is committed before the selection is cleared, because clearing it changes
        // what is listed. Nothing here sets selectedOnly_: widening the list is left to showAll_.
        connect(all, &QAbstractButton::clicked, this, [this] {
            if (!DocumentEditing::commitAndEndEditing())
                return;
            state_.setSelectedClickEventID(std::nullopt);
            focusRequest_.reset();
            // Calling an empty std::function would throw, so a view made without a callback just
            // clears the selection.
            if (showAll_)
                showAll_();
        });
        layout->addWidget(all, 0, Qt::AlignLeft);
    } else {
        auto* titleRow = new QHBoxLayout;
        auto* title = new QLabel("Events");
        title->setFont(DS::systemFont(13, QFont::DemiBold));
        titleRow->addWidget(title);
        titleRow->addStretch(1);
        auto* pulse = new QToolButton;
        pulse->setObjectName("click.addPulse");
        pulse->setText("+ Pulse");
        pulse->setAutoRaise(true);
        pulse->setPopupMode(QToolButton::InstantPopup);
        pulse->setMinimumHeight(28);
        pulse->setToolTip(QString::fromUtf8("Add a pulse change at the playhead\u2019s nearest beat."));
        pulse->setAccessibleName("Add Pulse Change");
        // No signal switches this button later: whether there is a MIDI file is part of shape, so
        // loading or removing one builds the controls again.
        pulse->setEnabled(app.midiParser() != nullptr);
        auto* menu = new QMenu(pulse);
        // The options are a temporary that lasts only for this loop, so each action keeps its own
        // copy of the pulse.
        for (const auto& [name, value] : pulseOptions())
            menu->addAction(name, this, [this, value = value] {
                if (!DocumentEditing::commitAndEndEditing())
                    return;
                // A pulse change takes no keyboard focus, and a request left from an earlier added
                // gate is dropped here.
                focusRequest_.reset();
                state_.addClickEvent(Kind::pulse, state_.playheadPosition(), value);
            });
        pulse->setMenu(menu);
        titleRow->addWidget(pulse);
        layout->addLayout(titleRow);

        auto* adds = new QHBoxLayout;
        adds->setSpacing(8);
        for (Kind kind : {Kind::clickOut, Kind::clickIn}) {
            const QString name = text(::title(kind));
            auto* add = new WorkbenchButton("+ " + name, false, true);
            add->setObjectName(kind == Kind::clickOut ? "click.add.clickOut" : "click.add.clickIn");
            add->setAccessibleName("Add " + name);
            add->setToolTip(kind == Kind::clickIn
                                ? QString::fromUtf8("Add Click In at the playhead\u2019s nearest beat. Clicks resume on that beat.")
                                : QString::fromUtf8("Add Click Out at the playhead\u2019s nearest beat. Clicks stop on that beat."));
            add->setEnabled(app.midiParser() != nullptr);
            add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The kind is captured by value because the loop variable is gone by the time the
            // button is clicked.
            connect(add, &QAbstractButton::clicked, this, [this, kind] { addAtPlayhead(kind); });
            adds->addWidget(add, 1);
        }
        layout->addLayout(adds);
    }

    const bool several = selectedOnly_ && listed.size() > 1;
    // Both tests hold for an empty list, so they count only together with several.
    const bool allPulses = std::all_of(listed.begin(), listed.end(), [](const ClickEvent& e) { return e.kind == Kind::pulse; });
    const bool noPulses = std::none_of(listed.begin(), listed.end(), [](const ClickEvent& e) { return e.kind == Kind::pulse; });
    if (several && noPulses) {
        auto* kind = new InspectorMenu("Click Event Type");
        // The menu works on the whole selection: the getter looks for a kind that all the events
        // share, and the setter gives one kind to all of them at once.
        kind->configure(Binding<std::optional<Kind>>{[this] {
                                                         std::vector<Kind> kinds;
                                                         for (const auto& e : events())
                                                             kinds.push_back(e.kind);
                                                         return SharedValue::common(kinds);
                                                     },
                                                     [&app](std::optional<Kind> chosen) {
                                                         // Mixed stands for the lack of a shared value, so
                                                         // choosing it edits nothing.
                                                         if (chosen)
                                                             app.setSelectedClickKind(*chosen);
                                                     }},
                        {{"Click Out", Kind::clickOut}, {"Click In", Kind::clickIn}, {"Mixed", std::nullopt}});
        // Changing click-outs to click-ins leaves shape as it was, so the menu is not built again
        // and has to read its value back.
        onRefresh([kind] { kind->refresh(); });
        layout->addWidget(new InspectorField("Type", kind));
    }
    if (several && allPulses) {
        auto* pulse = new InspectorMenu("Selected Click Pulse");
        std::vector<std::pair<QString, std::optional<ClickPulse>>> options;
        for (const auto& [name, value] : pulseOptions())
            options.emplace_back(name, value);
        options.emplace_back("Mixed", std::nullopt);
        pulse->configure(Binding<std::optional<ClickPulse>>{[this] {
                                                                std::vector<ClickPulse> pulses;
                                                                // An event without a pulse counts as automatic, so
                                                                // one with none and one set to automatic share a
                                                                // value and do not show as Mixed.
                                                                for (const auto& e : events())
                                                                    pulses.push_back(e.pulse.value_or(ClickPulse::automatic));
                                                                return SharedValue::common(pulses);
                                                            },
                                                            [&app](std::optional<ClickPulse> chosen) {
                                                                // As with the type, choosing Mixed leaves the pulses
                                                                // alone.
                                                                if (chosen)
                                                                    app.setSelectedClickPulse(*chosen);
                                                            }},
                         options);
        onRefresh([pulse] { pulse->refresh(); });
        layout->addWidget(new InspectorField("Pulse", pulse));
    }

    if (listed.empty()) {
        // Rows narrowed away are kept for the widening back; rows of events that went go.
        rows_->hide();
        layout->addStretch(1);
        onRefresh([this] { updateRows(); });
        return;
    }
    auto* titles = new QHBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(tertiary("Type"), 1);
    auto* bar = tertiary("Bar");
    // The widths 54 and 46 repeat those of the bar and beat fields in makeRow; change them
    // together, or the titles shift against their columns.
    bar->setFixedWidth(54);
    auto* beat = tertiary("Beat");
    beat->setFixedWidth(46);
    titles->addWidget(bar);
    titles->addWidget(beat);
    titles->addSpacing(26);
    layout->addLayout(titles);
    // The rows, under the controls, outlive their rebuilds.
    rows_->show();
    onRefresh([this] { updateRows(); });
}

// The snapshot settles what the row offers: its menu, its limits and the name on its delete
// button. What it shows is read from the stored event. The content string in updateRows must
// therefore cover whatever is taken from the snapshot here, or a row would go on offering outdated
// choices.
ClickEventsSettingsView::Row ClickEventsSettingsView::makeRow(const ClickEvent& snapshot, QWidget* parent)
{
    AppState& app = state_;
    const Uuid id = snapshot.id;
    // Every read and edit starts from the stored event, or the snapshot once it has gone.
    const auto current = [&app, snapshot] { return app.resolvedClickEvent(snapshot.id).value_or(snapshot); };

    auto* row = new WorkbenchListRow(false, parent);
    row->setObjectName("click-event-" + QString::fromStdString(id.toString()));
    auto* body = new QWidget(row);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    column->addLayout(line);

    auto* type = new InspectorMenu(snapshot.kind == Kind::pulse ? "Pulse Change" : "Click Event");
    type->setMinimumHeight(28);
    // A row edits either a pulse or a gate kind: a click-out can become a click-in, but neither
    // can become a pulse change here.
    if (snapshot.kind == Kind::pulse) {
        type->configure(Binding<ClickPulse>{[current] { return current().pulse.value_or(ClickPulse::automatic); },
                                            [&app, current](ClickPulse pulse) {
                                                // The edit starts from a full copy of the stored
                                                // event, so a bar or beat changed since the row was
                                                // built is not put back to its old value.
                                                ClickEvent edited = current();
                                                edited.pulse = pulse;
                                                app.editClickEvent(edited);
                                            }},
                        pulseOptions());
    } else {
        type->configure(Binding<Kind>{[current] { return current().kind; },
                                      [&app, current](Kind kind) {
                                          ClickEvent edited = current();
                                          edited.kind = kind;
                                          app.editClickEvent(edited);
                                      }},
                        {{"Click Out", Kind::clickOut}, {"Click In", Kind::clickIn}});
    }
    line->addWidget(type, 1);

    const QString kindTitle = text(title(snapshot.kind));
    const auto [firstBar, lastBar] = barRange(app);
    InspectorNumberField::Options barOptions;
    barOptions.lower = firstBar;
    barOptions.upper = lastBar;
    barOptions.step = 1;
    barOptions.precision = 0;
    barOptions.fieldWidth = 54;
    auto* barField = new InspectorNumberField(
        kindTitle + " Bar",
        Binding<double>{[&app, current] { return static_cast<double>(current().bar + app.startingBar() - 1); },
                        [&app, current](double shown) {
                            const auto displayed = static_cast<std::int64_t>(shown);
                            ClickEvent edited = current();
                            // The reverse of the getter's sum: with a starting bar of 5, entering
                            // 8 stores bar 4, which is shown as 4 + 5 - 1 = 8. The beat is then
                            // limited by the new bar: beat 4 moved into a three-beat bar becomes
                            // 3, while beat 2 stays 2.
                            edited.bar = displayed - app.startingBar() + 1;
                            // Moving into a shorter bar pulls the beat in; a beat is never raised.
                            edited.beat = std::min(edited.beat, ClickOut::beatsInBar(app.midiParser().get(), displayed,
                                                                                      app.startingBar()));
                            app.editClickEvent(edited);
                        }},
        barOptions);
    // The bar field takes the keyboard once per request, however often its row is built again.
    const bool requested = focusRequest_ && focusRequest_->eventID == id;
    // The token is marked as taken when the field gets the focus, not here, so a row replaced
    // before that passes the request on to its successor.
    if (requested && focusRequest_->token != focusTaken_)
        barField->setFocusRequest(focusRequest_->token);
    // Copied for the whole-number step and precision; the limits and the width are then replaced.
    InspectorNumberField::Options beatOptions = barOptions;
    beatOptions.lower = 1;
    // Fixed for the life of the row. An event moved to a bar with another number of beats gets a
    // new row, through the beat count in its content.
    beatOptions.upper = static_cast<double>(
        ClickOut::beatsInBar(app.midiParser().get(), snapshot.bar + app.startingBar() - 1, app.startingBar()));
    beatOptions.fieldWidth = 46;
    auto* beatField = new InspectorNumberField(kindTitle + " Beat",
                                               Binding<double>{[current] { return static_cast<double>(current().beat); },
                                                               [&app, current](double value) {
                                                                   ClickEvent edited = current();
                                                                   edited.beat = static_cast<std::int64_t>(value);
                                                                   app.editClickEvent(edited);
                                                               }},
                                               beatOptions);
    auto* message = new QLabel(body);
    message->setFont(DS::systemFont(11));
    message->setWordWrap(true);
    ControlLabels::setTextColour(message, DS::warning);
    message->hide();
    struct Errors {
        std::optional<QString> bar, beat;
    };
    // Both fields' callbacks outlive this function and have to see each other's error, so they
    // share one object on the heap.
    auto errors = std::make_shared<Errors>();
    const auto showErrors = [this, body, errors, message] {
        // With both fields in error the bar's message is shown; once the bar is put right, the
        // beat's message takes its place.
        if (errors->bar)
            message->setText("Bar: " + *errors->bar);
        else if (errors->beat)
            message->setText("Beat: " + *errors->beat);
        const bool shown = errors->bar || errors->beat;
        // isVisibleTo asks about the label's own state within the row. isVisible would also be
        // false whenever the row itself is off screen, and the comparison would then go wrong.
        if (shown == message->isVisibleTo(message->parentWidget()))
            return;
        message->setVisible(shown);
        // The row grows to show the message and shrinks back without it, asked its height at once.
        body->layout()->invalidate();
        body->updateGeometry();
        rows_->remeasure();
    };
    barField->onValidationChange = [errors, showErrors](std::optional<QString> error) {
        errors->bar = std::move(error);
        showErrors();
    };
    beatField->onValidationChange = [errors, showErrors](std::optional<QString> error) {
        errors->beat = std::move(error);
        showErrors();
    };
    barField->onFocus = [this, &app, id, requested] {
        // The request may have been dropped since the row was built, by All Events or by adding a
        // pulse, so it is tested again before its token is read.
        if (requested && focusRequest_)
            focusTaken_ = focusRequest_->token;
        // Entering a field selects its event, so the selection follows the keyboard from row to
        // row.
        app.setSelectedClickEventID(id);
    };
    beatField->onFocus = [&app, id] { app.setSelectedClickEventID(id); };
    for (auto* field : {barField, beatField})
        line->addWidget(field, 0, Qt::AlignTop);
    auto* remove = new WorkbenchInlineButton(QString::fromUtf8("\u2715"));
    remove->setFixedSize(28, 28);
    // The name can come from the snapshot because a change of kind or pulse builds the row again.
    const QString removeName = "Delete " + eventName(snapshot);
    remove->setToolTip(removeName);
    remove->setAccessibleName(removeName);
    // Removes this row's event alone, even when it is part of a larger selection.
    connect(remove, &QAbstractButton::clicked, this, [&app, id] { app.removeClickEvents({id}); });
    line->addWidget(remove, 0, Qt::AlignTop);
    column->addWidget(message);
    row->contentLayout()->addWidget(body);

    connect(row, &QAbstractButton::clicked, this, [this, id] {
        // The clicked signal carries no modifiers, so they are read from the application. Only
        // Shift and Ctrl are kept, so other keys held down do not affect the selection.
        const Qt::KeyboardModifiers held = QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        // The list takes the keyboard only when the state accepts the selection; a refused click
        // leaves the focus where it was.
        if (state_.selectClickEvent(id, held, false))
            listFocus_->claim();
    });
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](const QPoint& at) {
        QMenu menu(row);
        ClickSelectionCommands::addTo(menu, state_, id);
        menu.exec(row->mapToGlobal(at));
    });
    // The refresh holds pointers to the row's own widgets, so it must not be called once the row
    // is gone; updateRows sees to that by calling it only for lines that still exist.
    return {row, [&app, row, type, barField, beatField, id] {
                row->setSelected(app.clickSelection().ids.contains(id));
                type->refresh();
                barField->boundValueChanged();
                beatField->boundValueChanged();
            }};
}

void ClickEventsSettingsView::updated()
{
    // Disabling the view stops the buttons and fields during playback and export, and the key
    // handler from the constructor checks the same flag, so list keys are declined too.
    setEnabled(!(state_.isPlaying() || state_.isExporting()));
}
