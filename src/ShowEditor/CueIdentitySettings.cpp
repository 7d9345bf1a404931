/*
 * Shows the selected cue's name, start and, without a show, frame rate in the inspector, and keeps
 * them in step with AppState. A state change schedules an update through the base class. shape()
 * condenses what decides the rows into one string, build() creates the rows, and updated() writes
 * the current values into them. A new condition that adds or removes a row therefore belongs in
 * both shape() and build(), while a plain value belongs in updated().
 */
#include "ShowEditor/CueIdentitySettings.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorTextField.h"
#include "Controls/WorkbenchButtons.h"
#include "Show/ShowSchedule.h"
#include "ShowEditor/ShowTimecodeField.h"
#include "ShowEditor/TimecodeNumberingControl.h"
#include "State/AppState.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Empty when there is no show, no active act or no selected cue.
std::optional<Uuid> selectedCueID(const AppState& state)
{
    const ShowAct* act = state.show() ? state.show()->activeAct() : nullptr;
    return act ? act->selectedCueID : std::nullopt;
}

// Tests the selected cue against the overlap groups of the current timings; without a selection
// the answer is false.
bool overlapsSelectedCue(AppState& state)
{
    const auto cue = selectedCueID(state);
    if (!cue)
        return false;
    return ShowSchedule::overlapsAnother(ShowSchedule::overlapGroups(state.showTimings()), *cue);
}

// The header's context line: the active act's name, only when the show has more than one act.
std::optional<QString> headerContext(const AppState& state)
{
    if (!state.show() || state.show()->acts.size() < 2)
        return std::nullopt;
    return QString::fromStdString(state.show()->activeAct()->name);
}

} // namespace

CueIdentitySettings::CueIdentitySettings(AppState& state, QWidget* parent) : StateFollowingView(parent), state_(state)
{
    setObjectName("inspector.cueIdentity");
    layout()->setContentsMargins(0, 0, 0, 12);
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    // Called here and not left to the base constructor, because shape(), build() and updated() are
    // virtual and reach this class only once the base is constructed.
    updateNow();
}

QString CueIdentitySettings::shape()
{
    const auto cue = selectedCueID(state_);
    AppState& app = state_;
    const ShowCue* selected = app.selectedShowCue();
    const std::optional<QString> context = headerContext(app);
    // The leading 1 keeps an act with an empty name apart from no context at all. For a show with
    // one act and a placed cue that overlaps another, the lines are 1, 0, the cue's id, 0 and 1.
    return QStringList{QString::number(app.show().has_value()),
                       context ? QStringLiteral("1") + *context : QStringLiteral("0"),
                       cue ? QString::fromStdString(cue->toString()) : QString(),
                       QString::number(selected && selected->needsPlacement.value_or(false)),
                       QString::number(overlapsSelectedCue(app))}
        .join('\n');
}

void CueIdentitySettings::build(QVBoxLayout* column)
{
    column->setSpacing(8);
    QWidget* body = content();
    // The lambdas below capture this local reference, but it refers to the AppState itself, so
    // they stay valid after build() returns as long as the state lives.
    AppState& app = state_;
    header_ = new InspectorObjectHeader(QStringLiteral("Cue Name"),
                                        Binding<QString>{[&app] { return QString::fromStdString(app.cueName()); },
                                                         [&app](const QString& name) { app.renameCue(name.toStdString()); }},
                                        headerContext(app), body);
    column->addWidget(header_);
    start_ = new ShowTimecodeField(QStringLiteral("Start Timecode"),
                                   [&app](const std::string& text) { return app.setCueStartTimecode(text); });
    column->addWidget(start_);

    // Cleared on every build, since the row may not be made this time; updated() takes a null
    // pointer to mean there is no frame rate row.
    rate_ = nullptr;
    if (!app.show()) {
        rate_ = new InspectorMenu(QStringLiteral("Cue Frame Rate"));
        std::vector<std::pair<QString, double>> options;
        for (AppStateTypes::FrameRate rate : AppStateTypes::allFrameRates)
            options.push_back({QString::fromUtf8(AppStateTypes::label(rate).data()), AppStateTypes::rawValue(rate)});
        rate_->configure<double>(Binding<double>{[&app] { return AppStateTypes::rawValue(app.projectFrameRate()); },
                                                 [&app](double rate) { app.changeCueFrameRate(rate); }},
                                 options);
        column->addWidget(new InspectorField(QStringLiteral("Frame Rate"), rate_));
        column->addWidget(new TimecodeNumberingControl(app));
    }
    note_ = nullptr;
    const ShowCue* selected = app.selectedShowCue();
    // An unset needsPlacement counts as placed. The same test feeds shape(), so the note comes and
    // goes with a rebuild.
    if (selected && selected->needsPlacement.value_or(false)) {
        note_ = new QLabel(QString::fromStdString(app.cueStartNote(selected->id))
                               + QStringLiteral(" Confirm this estimate or enter a new start."),
                           body);
        note_->setWordWrap(true);
        ControlLabels::setTextColour(note_, DS::textSecondary);
        column->addWidget(note_);
    }
    // Overlap is part of shape() too, so the button appears or disappears when the timings change.
    // A click only sets a flag in the state.
    if (overlapsSelectedCue(app)) {
        auto* review = new WorkbenchButton(QString::fromUtf8("Review Overlap\u2026"), false, true, body);
        review->setObjectName("cue.reviewOverlap");
        connect(review, &QAbstractButton::clicked, this, [&app] { app.setShowOverlapReview(true); });
        column->addWidget(review, 0, Qt::AlignLeft);
    }
}

void CueIdentitySettings::updated()
{
    AppState& app = state_;
    header_->nameField()->boundTextChanged();
    const ShowCue* selected = app.selectedShowCue();
    // Set on each update and not just in build(), because the field itself exists whether or not
    // the start is an estimate.
    start_->setRequiresConfirmation(selected && selected->needsPlacement.value_or(false));
    start_->setFps(AppStateTypes::rawValue(app.projectFrameRate()));
    start_->setValue(QString::fromStdString(app.smpteTimecode));
    if (rate_)
        rate_->refresh();
    // The whole block is disabled during playback and export, so neither name nor start can be
    // edited here then.
    content()->setEnabled(!app.isPlaying() && !app.isExporting());
}
