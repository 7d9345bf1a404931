/*
 * Builds the inspector page for a cue's identity and timing numbers and keeps it in step with two
 * sources, the app state and the workspace presentation. A change in either schedules an update;
 * shape gives the page's key and build lays out its rows. Each number row reads and writes the
 * state through a binding, and a committed change also pushes an undo step that stores values the
 * same way. Rows already built are brought up to date by the callbacks given to onRefresh.
 */
#include "Workspace/ProjectSettingsView.h"

#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorSection.h"
#include "Controls/WorkbenchButtons.h"
#include "ShowEditor/CueIdentitySettings.h"
#include "State/AppState.h"
#include "Workspace/InspectorSettingControls.h"
#include "Workspace/WorkspacePresentation.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace InspectorSettingControls;

ProjectSettingsView::ProjectSettingsView(AppState& state, WorkspacePresentation& presentation, QWidget* parent)
    : StateFollowingView(parent), state_(state), presentation_(presentation)
{
    setObjectName("inspector.projectSettings");
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    connect(&presentation_, &WorkspacePresentation::changed, this, &StateFollowingView::scheduleUpdate);
    // The first update has to come after the initialiser list, since shape and build read both
    // references bound there.
    updateNow();
}

// No clamp here, unlike countInBeatsFrom: -0.5 becomes -1 and 1200 stays 1200. The bounds -99 and
// 999 are handed to the field in build.
int ProjectSettingsView::startingBarFrom(double value)
{
    return static_cast<int>(std::lround(value));
}

int ProjectSettingsView::countInBeatsFrom(double value)
{
    // The clamp works on the long before it is narrowed to int: 64.5 rounds to 65 and ends at 64,
    // and -0.6 rounds to -1 and ends at 0.
    return static_cast<int>(std::clamp<long>(std::lround(value), 0, 64));
}

// Only the inspector tab goes into the shape. A changed number leaves it as it was and reaches its
// field through the refresh callbacks.
QString ProjectSettingsView::shape()
{
    return QString::number(presentation_.inspectorTab());
}

void ProjectSettingsView::build(QVBoxLayout* layout)
{
    layout->setSpacing(4);
    // These locals let the lambdas below capture the state and presentation themselves rather than
    // this view. The undo closures depend on that, since they may be called after the view is
    // gone.
    AppState& state = state_;
    WorkspacePresentation& presentation = presentation_;

    // The cue's name, start and frame rate; the start review scrolls here.
    auto* identity = new CueIdentitySettings(state);
    identity->setObjectName("cue-start");
    layout->addWidget(identity);

    auto* timeline = new InspectorSection(
        "Timeline", Binding<bool>{[&presentation] { return presentation.inspectorSectionExpandedTimeline(); },
                                  [&presentation](bool open) { presentation.setInspectorSectionExpandedTimeline(open); }});
    timeline->setObjectName(QString::number(presentation_.inspectorTab()) + "-Timeline");
    onRefresh([timeline] { timeline->refresh(); });

    // One row: the field writes through a plain binding and records one step per committed change,
    // whose undo and redo write through the same conversion as the field.
    auto addRow = [&](const QString& title, InspectorNumberField* field, const QString& help) {
        InspectorField* row = settingRow(title, field);
        row->setObjectName("inspector.setting." + title);
        if (!help.isEmpty())
            row->setToolTip(help);
        timeline->contentLayout()->addWidget(row);
        onRefresh([field] { field->boundValueChanged(); });
    };
    // Makes the callback that records a committed change: for a bar changed from 3 to 5, undo
    // stores 3 and redo stores 5. The closures copy convert and store, so they outlive build; name
    // is kept as a bare pointer and must be a literal or live as long.
    auto recordInt = [&state](const char* name, std::function<int(double)> convert, std::function<void(int)> store) {
        return [&state, name, convert, store](double before, double after) {
            state.pushGeneralUndo(
                name, [convert, store, before] { store(convert(before)); },
                [convert, store, after] { store(convert(after)); });
        };
    };

    auto storeBar = [&state](int bar) { state.setStartingBar(bar); };
    addRow("Starting Bar",
           draggableStepperField(
               Binding<double>{[&state] { return static_cast<double>(state.startingBar()); },
                               [storeBar](double v) { storeBar(startingBarFrom(v)); }},
               "Starting Bar", -99, 999, 1, QString(), 0, true,
               recordInt("Change Starting Bar", &ProjectSettingsView::startingBarFrom, storeBar)),
           QString());

    auto storeCountIn = [&state](int beats) { state.setCountInBeats(beats); };
    addRow("Count-In Clicks",
           draggableStepperField(
               Binding<double>{[&state] { return static_cast<double>(state.countInBeats()); },
                               [storeCountIn](double v) { storeCountIn(countInBeatsFrom(v)); }},
               "Count-In Clicks", 0, 64, 1, QString(), 0, true,
               recordInt("Change Count-In Clicks", &ProjectSettingsView::countInBeatsFrom, storeCountIn)),
           "Clicks before the cue, using its opening tempo and meter. Set to 0 for no count-in.");

    // Seconds are stored as the double the field gives, so recordInt, which converts to int, is
    // not used: a change from 2.5 to 4 is undone to exactly 2.5.
    addRow("Post-Roll",
           draggableStepperField(
               Binding<double>{[&state] { return state.additionalVideoTime(); },
                               [&state](double v) { state.setAdditionalVideoTime(v); }},
               "Post-roll seconds", 0, 60, 0.5, " s", 2, true,
               [&state](double before, double after) {
                   state.pushGeneralUndo(
                       "Change Post-Roll", [&state, before] { state.setAdditionalVideoTime(before); },
                       [&state, after] { state.setAdditionalVideoTime(after); });
               }),
           QString::fromUtf8("Holds the end label before the next-cue countdown. The next cue\u2019s count-in takes "
                             "priority."));
    layout->addWidget(timeline);

    auto* clickRow = new QWidget;
    auto* clickLayout = new QHBoxLayout(clickRow);
    clickLayout->setContentsMargins(0, 10, 0, 10);
    auto* click = new WorkbenchInlineButton(QString::fromUtf8("Click\u2026"), false);
    click->setObjectName("inspector.click");
    connect(click, &QAbstractButton::clicked, this, [&state] { state.revealClickSettings(); });
    clickLayout->addWidget(click);
    clickLayout->addStretch(1);
    layout->addWidget(clickRow);
}
