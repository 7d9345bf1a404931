/*
 * Builds an inspector panel for the selected timeline events: a heading, a timing lock, the rows
 * that suit the selection, and buttons for appearance and deletion. The title, the shape key and
 * the rows all sort the selection with the same helpers, so a new case has to be added to each of
 * them in step. Bindings read the current event from AppState and write through its methods, while
 * callbacks given to onRefresh make the controls read again. AppState is held by reference and has
 * to outlive the panel.
 */
#include "VisualEvents/VisualEventInspector.h"

#include "Click/ContextualInspectorHeading.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorTextField.h"
#include "Controls/WorkbenchButtons.h"
#include "State/AppState.h"
#include "Workspace/InspectorSettingControls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Linear search by id. The pointer leads into the container passed in, so it must not be kept past
// a change to that container; null means no event has the id.
template <class Events>
const auto* findEvent(const Events& events, const Uuid& id)
{
    auto found = std::find_if(events.begin(), events.end(), [&id](const auto& e) { return e.id == id; });
    return found == events.end() ? nullptr : &*found;
}

// The one punch or flutter inspected alone: exactly one id of its kind and none of the others.
std::optional<PunchConfig> singlePunch(const AppState& state)
{
    // The size test also protects the dereference of begin() below. Punches, flutters and
    // streamers are tested together, so one punch selected with one flutter is not a single punch.
    if (state.selectedPunchIDs().size() != 1 || !state.selectedFlutterIDs().empty() || !state.selectedStreamerIDs().empty())
        return std::nullopt;
    const auto* punch = findEvent(state.activePunches(), *state.selectedPunchIDs().begin());
    // Hands back a copy, so callers may keep it while the list changes. A selected id with no
    // matching active punch gives nullopt, just like an unsuitable selection.
    return punch ? std::optional<PunchConfig>(*punch) : std::nullopt;
}

std::optional<FlutterConfig> singleFlutter(const AppState& state)
{
    if (state.selectedFlutterIDs().size() != 1 || !state.selectedPunchIDs().empty() || !state.selectedStreamerIDs().empty())
        return std::nullopt;
    const auto* flutter = findEvent(state.activeFlutters(), *state.selectedFlutterIDs().begin());
    return flutter ? std::optional<FlutterConfig>(*flutter) : std::nullopt;
}

bool severalFlutters(const AppState& state)
{
    // Counts selected ids, not events found, so it can hold while fewer flutters are still in the
    // active list.
    return state.selectedFlutterIDs().size() >= 2 && state.selectedPunchIDs().empty() && state.selectedStreamerIDs().empty();
}

// Copies the flutters at the selected places, which are indexes into activeFlutters(). The first
// copy supplies the value shown for the whole group and the one the others are compared with.
std::vector<FlutterConfig> selectedFlutters(const AppState& state)
{
    std::vector<FlutterConfig> list;
    for (std::size_t place : state.selectedFlutterPlaces())
        list.push_back(state.activeFlutters()[place]);
    return list;
}

// A missing label and an empty one both become an empty string, so callers that must tell them
// apart test the optional first.
QString optionalText(const std::optional<std::string>& text)
{
    return QString::fromStdString(text.value_or(std::string()));
}

InspectorNumberField::Options numberOptions(double lower, double upper, double step, int precision, const QString& suffix)
{
    return InspectorSettingControls::stepperOptions(lower, upper, step, precision, suffix);
}

QWidget* divider()
{
    // Created without a parent; adding it to the panel's layout gives it one.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    return line;
}

} // namespace

VisualEventInspector::VisualEventInspector(AppState& state, std::function<void()> done, std::function<void()> appearance,
                                           QWidget* parent)
    : StateFollowingView(parent), state_(state), done_(std::move(done)), appearance_(std::move(appearance))
{
    setObjectName("inspector.visualEvents");
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
}

QString VisualEventInspector::title(AppState& state)
{
    if (singlePunch(state))
        return "Punch";
    if (singleFlutter(state))
        return "Flutter";
    // From here the selection is several events, a mixture, streamers or nothing. Two punches and
    // one flutter give p = 2, f = 1 and n = 3, which matches no single kind and reads "3 Events".
    const int p = static_cast<int>(state.selectedPunchPlaces().size());
    const int f = static_cast<int>(state.selectedFlutterPlaces().size());
    const int s = static_cast<int>(state.selectedStreamerPlaces().size());
    const int n = p + f + s;
    // Has to come before the comparisons below: with nothing selected p equals n as well, and the
    // title would read "0 Punches".
    if (n == 0)
        return "Events";
    if (p == n)
        return QString::number(n) + " Punches";
    if (f == n)
        return QString::number(n) + " Flutters";
    if (s == n)
        return QString::number(n) + " Streamers";
    return QString::number(n) + " Events";
}

QString VisualEventInspector::shape()
{
    // The rows shown and the inspected event; the time fields' range follows the state in place.
    QString key;
    // The id is part of the key because the rows built for a single event capture that id; picking
    // another punch must give a different key. Several flutters need no ids, since their bindings
    // ask for the current selection at each use.
    if (const auto punch = singlePunch(state_))
        key = "punch " + QString::fromStdString(punch->id.toString());
    else if (const auto flutter = singleFlutter(state_))
        key = "flutter " + QString::fromStdString(flutter->id.toString());
    else if (severalFlutters(state_))
        key = "flutters";
    // The single-event and several-flutter cases already require that no streamer is selected, so
    // they all carry this suffix. It makes a difference only for the remaining selections, where
    // it tells whether the Appearance button belongs in the panel.
    key += state_.selectedStreamerIDs().empty() ? " appearance" : "";
    return key;
}

void VisualEventInspector::build(QVBoxLayout* layout)
{
    // The stored lambdas below capture this by reference. It names the AppState object itself
    // rather than a local copy, so they stay usable after build returns.
    AppState& app = state_;
    layout->setSpacing(12);

    auto* heading = new ContextualInspectorHeading(title(app));
    layout->addLayout(ContextualInspectorHeading::headerRow(heading, this, done_));
    onRefresh([this, heading] {
        std::optional<QString> label;
        // A punch without a label falls through to the flutter test, which cannot succeed while a
        // single punch is selected, so the label stays unset.
        if (const auto punch = singlePunch(state_); punch && punch->label)
            label = optionalText(punch->label);
        else if (const auto flutter = singleFlutter(state_))
            label = flutter->label ? std::optional<QString>(optionalText(flutter->label)) : std::nullopt;
        heading->setHeading(title(state_), label);
    });

    // Captures the layout parameter by reference, so it may be called only during build and must
    // not be stored in a refresh callback or a signal handler.
    const auto addRow = [&](const QString& rowTitle, QWidget* control, const QString& help = {}) {
        auto* row = new InspectorField(rowTitle, control);
        if (!help.isEmpty())
            row->setToolTip(help);
        layout->addWidget(row);
    };

    auto* lock = new InspectorMenu("Event Timing Lock");
    const auto configureLock = [&app, lock] {
        lock->configure(Binding<std::optional<VisualTimingLock>>{
                            [&app]() -> std::optional<VisualTimingLock> {
                                const auto locks = app.selectedVisualTimingLocks();
                                // The empty test comes first because front() needs an element.
                                // Picture, Picture, Music differs from its first entry and gives
                                // nullopt, which is the value of the "Mixed" choice.
                                if (locks.empty() || std::any_of(locks.begin(), locks.end(),
                                                                 [&](VisualTimingLock l) { return l != locks.front(); }))
                                    return std::nullopt;
                                return locks.front();
                            },
                            [&app](std::optional<VisualTimingLock> value) {
                                // Choosing "Mixed" carries no value and therefore leaves the
                                // events' locks as they are.
                                if (value)
                                    app.setSelectedVisualTimingLock(*value);
                            }},
                        {{"Picture", VisualTimingLock::picture}, {"Music", VisualTimingLock::music}, {"Mixed", std::nullopt}});
    };
    configureLock();
    onRefresh([lock] { lock->refresh(); });
    addRow("Lock To", lock, "Picture keeps the existing time when MIDI changes. Music follows the MIDI tempo map.");

    const double lower = app.timelineStartTime();
    const double upper = app.totalVideoDuration();

    // At most one of the three row groups is built, as their conditions exclude each other. A
    // mixture of kinds, or a selection with streamers, gets none of them and keeps just the lock
    // and the buttons.
    if (const auto punch = singlePunch(app)) {
        const Uuid id = punch->id;
        auto* label = new InspectorTextField(
            "Punch Label",
            Binding<QString>{[&app, id] {
                                 const auto* p = findEvent(app.activePunches(), id);
                                 return p ? optionalText(p->label) : QString();
                             },
                             [&app, id](QString text) { app.setPunchLabel(id, text.toStdString()); }},
            {.allowsEmpty = true, .heading = false});
        label->setFixedWidth(194);
        onRefresh([label] { label->boundTextChanged(); });
        addRow("Label", label);
        // Time at the moment of building, shown if the punch disappears before the rows are
        // replaced.
        const double fallback = punch->punchTime;
        auto* time = new InspectorNumberField(
            "Punch Time",
            Binding<double>{[&app, id, fallback] {
                                const auto* p = findEvent(app.activePunches(), id);
                                return p ? p->punchTime : fallback;
                            },
                            [&app, id](double value) { app.setPunchTime(value, id); }},
            numberOptions(lower, upper, 0.01, 3, "s"));
        // The limits are read again because the timeline's start and length can change while these
        // rows stand; they are set before the value is read.
        onRefresh([&app, time] {
            time->setRange(app.timelineStartTime(), app.totalVideoDuration());
            time->boundValueChanged();
        });
        addRow("Time", time);
    }

    if (const auto flutter = singleFlutter(app)) {
        const FlutterConfig inspected = *flutter;
        const Uuid id = inspected.id;
        // A field of the stored flutter, or of the one inspected when it has gone.
        const auto flutterValue = [&app, inspected](double FlutterConfig::* field) {
            return Binding<double>{[&app, inspected, field] {
                                       const auto* f = findEvent(app.activeFlutters(), inspected.id);
                                       return (f ? *f : inspected).*field;
                                   },
                                   [&app, id = inspected.id, field](double value) {
                                       app.editFlutter(id, [field, value](FlutterConfig& f) { f.*field = value; });
                                   }};
        };
        auto* label = new InspectorTextField(
            "Flutter Label",
            Binding<QString>{[&app, id] {
                                 const auto* f = findEvent(app.activeFlutters(), id);
                                 return f ? optionalText(f->label) : QString();
                             },
                             [&app, id](QString text) {
                                 const std::string value = text.toStdString();
                                 app.editFlutter(id, [value](FlutterConfig& f) {
                                     // Clearing the field removes the label instead of storing an
                                     // empty one, so the heading is given no label either.
                                     f.label = value.empty() ? std::nullopt : std::optional<std::string>(value);
                                 });
                             }},
            {.allowsEmpty = true, .heading = false});
        label->setFixedWidth(194);
        onRefresh([label] { label->boundTextChanged(); });
        addRow("Label", label);
        auto* time = new InspectorNumberField("Flutter Time", flutterValue(&FlutterConfig::flutterTime),
                                              numberOptions(lower, upper, 0.01, 3, "s"));
        // Has its own binding because the flash count is an integer, which a pointer to a double
        // member cannot name. The field works in doubles, so the value is cast both ways.
        auto* flashes = new InspectorNumberField(
            "Flutter Flashes",
            Binding<double>{[&app, inspected] {
                                const auto* f = findEvent(app.activeFlutters(), inspected.id);
                                return static_cast<double>((f ? *f : inspected).numFlashes);
                            },
                            [&app, id](double value) {
                                app.editFlutter(id, [value](FlutterConfig& f) { f.numFlashes = static_cast<std::int64_t>(value); });
                            }},
            numberOptions(1, 128, 1, 0, QString()));
        auto* interval = new InspectorNumberField("Flutter Interval", flutterValue(&FlutterConfig::interval),
                                                  numberOptions(0.001, 10, 0.01, 3, "s"));
        onRefresh([&app, time] { time->setRange(app.timelineStartTime(), app.totalVideoDuration()); });
        for (auto* field : {time, flashes, interval})
            onRefresh([field] { field->boundValueChanged(); });
        addRow("Time", time);
        addRow("Flashes", flashes);
        addRow("Interval", interval);
    }

    if (severalFlutters(app)) {
        // The list is taken when the rows are built; a change of the selection builds them again.
        auto* flashes = new InspectorNumberField(
            "Flutter Flashes",
            Binding<double>{[&app] {
                                // Gathered anew at each read, so going from two selected flutters
                                // to three, which leaves the shape key at "flutters", is still
                                // followed.
                                const auto list = selectedFlutters(app);
                                // The number shown is that of the first selected flutter; 4 stands
                                // in when none is found.
                                return list.empty() ? 4.0 : static_cast<double>(list.front().numFlashes);
                            },
                            [&app](double value) {
                                // One typed value goes to the selected flutters together,
                                // replacing flash counts that differed.
                                app.editSelectedFlutters(
                                    [value](FlutterConfig& f) { f.numFlashes = static_cast<std::int64_t>(value); });
                            }},
            numberOptions(1, 128, 1, 0, QString()));
        auto* interval = new InspectorNumberField(
            "Flutter Interval",
            Binding<double>{[&app] {
                                const auto list = selectedFlutters(app);
                                return list.empty() ? 0.08 : list.front().interval;
                            },
                            [&app](double value) { app.editSelectedFlutters([value](FlutterConfig& f) { f.interval = value; }); }},
            numberOptions(0.001, 10, 0.01, 3, "s"));
        onRefresh([&app, flashes, interval] {
            const auto list = selectedFlutters(app);
            // Generic because the two members have different types. Flash counts 4, 4, 6 are
            // mixed, while intervals all equal to 0.08 are not; an empty list counts as mixed and
            // never reaches front().
            const auto differs = [&list](auto field) {
                return list.empty() || std::any_of(list.begin(), list.end(), [&](const FlutterConfig& f) {
                           return !(f.*field == list.front().*field);
                       });
            };
            flashes->setMixed(differs(&FlutterConfig::numFlashes));
            interval->setMixed(differs(&FlutterConfig::interval));
            flashes->boundValueChanged();
            interval->boundValueChanged();
        });
        addRow("Flashes", flashes);
        addRow("Interval", interval);
    }

    layout->addWidget(divider());

    // This condition must match the one that adds the suffix in shape(), or the button would not
    // come and go with the streamer selection.
    if (app.selectedStreamerIDs().empty()) {
        auto* appearance = new WorkbenchInlineButton("Appearance…");
        appearance->setObjectName("inspector.appearance");
        appearance->setToolTip("Punch and Flutter appearance applies throughout the show");
        // The callback may be empty, and calling an empty std::function throws, hence the test.
        connect(appearance, &QAbstractButton::clicked, this, [this] {
            if (appearance_)
                appearance_();
        });
        layout->addWidget(appearance, 0, Qt::AlignLeft);
    }
    auto* remove = new WorkbenchButton("Delete", false, true);
    remove->setObjectName("inspector.delete");
    // Acts on whatever is selected at the moment of the click, not on the event the rows were
    // built for.
    connect(remove, &QAbstractButton::clicked, this, [&app] { app.deleteSelectedTimelineItems(); });
    layout->addWidget(remove, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

void VisualEventInspector::updated()
{
    // Disables the whole panel, buttons included, during playback or export, and enables it again
    // at the first update after both have ended.
    setEnabled(!(state_.isPlaying() || state_.isExporting()));
}
