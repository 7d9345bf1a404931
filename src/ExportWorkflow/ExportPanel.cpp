/*
 * Builds the export panel: a settings column for scope, output, warnings and formats, and a bar
 * with the close and export buttons. Both views schedule an update when AppState changes. shape()
 * writes down what the rows and fixed texts depend on, build() makes the widgets, and callbacks
 * given to onRefresh() bring live controls up to date. The menus keep no settings themselves but
 * read and write AppState through bindings. A new fixed text in build() therefore needs its source
 * in shape(). Several actions first ask for a commit of pending edits and stop when it is refused.
 */
#include "ExportWorkflow/ExportPanel.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Export/ExportFrameRate.h"
#include "Export/FilmExportCodec.h"
#include "Platform/Icons.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowTimecode.h"
#include "ShowEditor/ActSelector.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Gives nullptr both without a show and without an active act, so callers need one test. The
// pointer leads into the state's own show; the menu bindings below look it up afresh at each call
// instead of keeping it.
const ShowAct* activeAct(const AppState& state) { return state.show() ? state.show()->activeAct() : nullptr; }

bool actHasFilm(const AppState& state)
{
    // Tells only that the act has a film entry. Whether the film can be used is asked separately
    // through deliveryFilmAvailable(), and build() words its warning by the difference.
    const ShowAct* act = activeAct(state);
    return act && act->video.has_value();
}

double projectRate(const AppState& state) { return AppStateTypes::rawValue(state.projectFrameRate()); }

// The whole seconds before zero that a single cue export adds (count-in and early events).
double leadStart(AppState& state)
{
    // The earlier of two starts wins, and the result is not rounded here. A count-in of 8 beats at
    // 0.5 s starts at -4; with an event at -5.2 the result is -5.2, with one at -1 it stays -4.
    const CountInPlan& plan = state.countInPlan();
    return std::min(state.earliestContentStartTime(), -(double(plan.beatCount()) * plan.beatDuration()));
}

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString ellipsis(const QString& text) { return text + QString::fromUtf8("\u2026"); }

QLabel* textLabel(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(DS::systemFont(13));
    ControlLabels::setTextColour(label, colour);
    return label;
}

// The warning symbol and text in the warning colour; the text wraps to the panel's width.
QWidget* warningLabel(const QString& text, const QString& help, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName("export.warning");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    // Aligned to the top, the symbol stays beside the first line when the text wraps.
    icon->setPixmap(Icons::symbol(QStringLiteral("exclamationmark.triangle")).pixmap(14, 14));
    layout->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = textLabel(text, DS::warning, row);
    label->setWordWrap(true);
    label->setObjectName("export.warningText");
    layout->addWidget(label, 1);
    row->setToolTip(help);
    row->setAccessibleName(text);
    return row;
}

// A label, a flexible space and the value, both shown exactly as given.
QWidget* summary(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    // The object name contains the label, so rewording a label also renames its row for whoever
    // looks it up.
    row->setObjectName("export.summary." + label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(label, DS::textTertiary, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    QLabel* shown = textLabel(value, DS::textPrimary, row);
    shown->setObjectName("export.summaryValue");
    layout->addWidget(shown, 0, Qt::AlignVCenter);
    row->setAccessibleName(label + ": " + value);
    return row;
}

// A label, a flexible space and a menu 208 by 26 points.
QWidget* menuRow(const QString& label, InspectorMenu* menu, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(label, DS::textSecondary, row));
    layout->addStretch(1);
    // Sets both dimensions, so menus passed in here need no size from their caller. Adding the
    // menu to the row's layout also makes the row its parent, which is why callers can create it
    // without one.
    menu->setFixedSize(208, 26);
    layout->addWidget(menu);
    return row;
}

// A text field of the delivery settings, read from and written back through the whole record.
Binding<std::string> delivery(AppState& state, std::string ShowExportSettings::*field)
{
    // The member pointer picks the field, so one helper serves the resolution, overlay codec and
    // click format menus. Both functions hold the state by reference, so it has to outlive the
    // menu.
    return {[&state, field] { return state.deliverySettings().*field; },
            [&state, field](std::string value) {
                // Starts from the settings as they are at the moment of the choice, not from a
                // copy made when the menu was built. Otherwise a choice here would put back old
                // values of the other fields.
                ShowExportSettings settings = state.deliverySettings();
                settings.*field = std::move(value);
                state.setDeliverySettings(settings);
            }};
}

// The manual choices of the frame rate menu. All are positive, which leaves -1 free to stand for
// matching the source there.
const std::pair<const char*, double> frameRates[] = {{"23.976 fps", 23.976}, {"24 fps", 24},       {"25 fps", 25},
                                                     {"29.97 fps", 29.97},   {"30 fps", 30},       {"50 fps", 50},
                                                     {"59.94 fps", 59.94},   {"60 fps", 60}};

std::string filmCodecText(const ShowExportSettings& settings)
{
    // A missing or unreadable codec reads as H.264, the same default ExportDelivery::filmCodec()
    // uses, so the menu shows what the export will write.
    const auto codec = settings.filmCodec ? fromString<FilmExportCodec>(*settings.filmCodec) : std::nullopt;
    return std::string(toString(codec.value_or(FilmExportCodec::h264)));
}

} // namespace

// ---- ExportSettingsView ----

ExportSettingsView::ExportSettingsView(AppState& state, ReferenceVideo& video, std::function<void(const Uuid&)> reviewCue,
                                       std::function<void(AppearanceElement)> reviewFont, QWidget* parent)
    : StateFollowingView(parent), state_(state), video_(video), reviewCue_(std::move(reviewCue)),
      reviewFont_(std::move(reviewFont)), wasShowExport_(state.isShowExport())
{
    // Members are set before the first update because shape(), build() and updated() read them.
    // wasShowExport_ starts with the current scope, so opening the panel does not count as leaving
    // show scope.
    setObjectName("export.settings");
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    connect(&video_, &ReferenceVideo::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    updateNow();
}

std::vector<std::pair<QString, ExportOutput>> ExportSettingsView::deliveryOutputs(const AppState& state)
{
    // The film is offered only in show scope. When the scope goes back to a cue while the film is
    // chosen, updated() moves the choice to the overlay video, since no button here would match
    // it.
    std::vector<std::pair<QString, ExportOutput>> outputs;
    if (state.isShowExport())
        outputs.emplace_back(QStringLiteral("Film With Overlays"), ExportOutput::film);
    outputs.emplace_back(QStringLiteral("Overlay Video"), ExportOutput::video);
    outputs.emplace_back(QStringLiteral("Click Track"), ExportOutput::click);
    return outputs;
}

QString ExportSettingsView::outputHelp(const AppState& state)
{
    switch (state.exportOutput()) {
    case ExportOutput::film:
        return QStringLiteral("The entire reference film with conductor overlays. Picture is fitted to the output canvas without stretching.");
    case ExportOutput::video: return QStringLiteral("Transparent MOV. The reference film and audio are not included.");
    default: break;
    }
    // Reached for the click track. The two scopes need different texts: a show gives one file with
    // silence between cues, while cue files carry their own count-in.
    return state.isShowExport() ? QStringLiteral("WAV click track. Silence preserves the spacing between cues.")
                                : QString::fromUtf8("WAV click tracks include each cue\u2019s count-in and Click In/Out events.");
}

QString ExportSettingsView::shape()
{
    // Everything that decides which rows are shown and what their fixed texts say.
    AppState& app = state_;
    // Each part ends up on its own line of the result. A value that build() shows or branches on
    // without an onRefresh() callback belongs in here, or the panel could go on showing its old
    // text.
    const ExportOutput output = app.exportOutput();
    QStringList parts;
    parts << QString::number(app.show().has_value()) << QString::number(app.isShowExport())
          << QString::number(app.isBatchActExport()) << QString::number(app.isBatchCueExport())
          << QString::number(int(output)) << QString::number(app.isExporting());
    if (const ShowAct* act = activeAct(app)) {
        parts << qs(act->id.toString()) << QString::number(act->video.has_value());
        for (const ShowAct& each : app.show()->acts)
            parts << qs(each.id.toString() + each.name);
        for (const ShowCue& cue : act->cues)
            parts << qs(cue.id.toString() + cue.name);
        // The cue menu shows the selected cue under this name, not the one stored in the act, so
        // it has to be watched as well.
        parts << qs(app.cueName());
    }
    // "-" stands for no problem. The duration is written with 12 digits because Qt's default of
    // six would hide small changes in long shows: 36000.10 and 36000.12 would both read 36000.1.
    parts << qs(app.deliveryTimecodeProblem().value_or("-")) << qs(app.actBatchProblem(output).value_or("-"))
          << QString::number(app.deliveryFilmAvailable()) << qs(app.deliveryStartTimecode())
          << QString::number(app.deliveryDuration(output), 'g', 12) << QString::number(app.batchDeliveryCues().size());
    // The same condition as singleCue in build(), which shows the lead-in rows and the
    // changed-start warning only then.
    if (!app.isShowExport() && !app.isBatchCueExport())
        parts << QString::number(leadStart(app), 'g', 12) << qs(app.smpteString(0))
              << QString::number(app.exportStartTimecodeHasChanged()) << qs(app.lastExportedStartTimecode().value_or(""));
    parts << QString::number(app.deliveryCuesNeedingStartReview().size());
    // These values feed rows that exist only for the two movie outputs. With the click track
    // chosen they are left out, as nothing on the panel depends on them.
    if (isVideo(output)) {
        for (const OverlayFontIssue& issue : app.deliveryFontIssues(output))
            parts << qs(issue.id() + issue.font);
        const ShowExportSettings settings = app.deliverySettings();
        // The chosen rate is here although its menu refreshes itself, because the rate warnings
        // and the match button appear and disappear with it.
        parts << QString::number(app.deliveryHasKnownSourceRate()) << QString::number(settings.matchSource)
              << QString::number(settings.frameRate) << QString::number(app.deliveryMovieRate().value_or(-1))
              << QString::number(projectRate(app)) << qs(app.deliverySourceAction()) << qs(app.deliverySourceLabel())
              << qs(app.deliverySourceHelp());
        for (const auto& [title, index] : app.deliveryFilmAudioOptions())
            parts << qs(title) + QString::number(index);
        // The number of tracks decides between the film audio menu and the plain "None" row.
        parts << QString::number(video_.audioTracks().size());
    }
    return parts.join('\n');
}

void ExportSettingsView::build(QVBoxLayout* column)
{
    AppState& app = state_;
    QWidget* body = content();
    column->setSpacing(0);
    const ExportOutput output = app.exportOutput();
    const ShowAct* act = activeAct(app);
    // Asks the open editors to hand in what is being typed. A false answer means the action must
    // stop before it changes anything, so callers test it first.
    const auto commit = [] { return DocumentEditing::requestCommit(); };

    // 1. The scope, while a show is open.
    if (app.show()) {
        auto* scope = new QWidget(body);
        scope->setObjectName("export.scopeBlock");
        auto* items = new QVBoxLayout(scope);
        items->setContentsMargins(0, 4, 0, 16);
        items->setSpacing(14);
        // Holds the indexes of segments that cannot be chosen. Index 0 is "Cue", which makes no
        // sense without an act that has at least one cue.
        std::set<int> disabled;
        if (!act || act->cues.empty())
            disabled.insert(0);
        auto* picker = new DSSegmentedPicker(
            Binding<int>{[&app] { return app.isShowExport() ? 1 : 0; },
                         [&app](int index) { app.setExportScope(index == 1 ? ExportScope::show : ExportScope::cue); }},
            {QStringLiteral("Cue"), QStringLiteral("Show")}, disabled, scope);
        picker->setObjectName("export.scope");
        picker->setAccessibleName(QStringLiteral("Export Scope"));
        items->addWidget(picker);
        onRefresh([picker] { picker->refresh(); });

        const std::size_t actCount = app.show()->acts.size();
        // With two or more acts, show scope gets a menu that can also choose all of them, and cue
        // scope gets the plain act selector. With one act or none there is nothing to choose, so
        // neither is shown.
        if (actCount >= 2 && app.isShowExport()) {
            auto* menu = new InspectorMenu(QStringLiteral("Export Act"), scope);
            menu->setFixedHeight(26);
            menu->setObjectName("export.act");
            menu->setToolTip(QStringLiteral("All Acts exports a separate file for each act using these settings."));
            std::vector<std::pair<QString, std::optional<Uuid>>> options{{QStringLiteral("All Acts"), std::nullopt}};
            for (const ShowAct& each : app.show()->acts)
                options.emplace_back(qs(each.name), each.id);
            menu->configure(Binding<std::optional<Uuid>>{
                                [&app] {
                                    const ShowAct* a = activeAct(app);
                                    // An empty value is the "All Acts" entry. It is also the
                                    // answer when no act is active, as there is no id to show.
                                    return app.isBatchActExport() || !a ? std::nullopt : std::optional<Uuid>(a->id);
                                },
                                [&app, commit](std::optional<Uuid> chosen) {
                                    // The commit comes before the act changes, so pending edits
                                    // are settled while their own act is still active. If it is
                                    // refused, neither the act nor the batch choice changes.
                                    if (!commit())
                                        return;
                                    // An empty choice skips the selection and goes on to turn the
                                    // batch on. For a single act, a failed selection returns here,
                                    // so a running "All Acts" choice is not switched off for an
                                    // act that was never reached.
                                    if (chosen && !app.selectAct(*chosen, false))
                                        return;
                                    app.setExportAllActs(!chosen);
                                }},
                            options, true);
            items->addWidget(menu);
            onRefresh([menu] { menu->refresh(); });
        } else if (actCount >= 2) {
            auto* picker = new ActSelector(app, false, scope);
            picker->setObjectName("export.actPicker");
            items->addWidget(picker);
        }

        if (!app.isShowExport()) {
            auto* menu = new InspectorMenu(QStringLiteral("Export Cue"), scope);
            menu->setObjectName("export.cue");
            menu->setFixedHeight(26);
            menu->setToolTip(QStringLiteral("All Cues creates a separate file for every cue, including cues excluded from show playback."));
            std::vector<std::pair<QString, std::optional<Uuid>>> options{{QStringLiteral("All Cues"), std::nullopt}};
            // The selected cue is listed under the state's current name, which can be ahead of the
            // name stored in the act. The other cues have only their stored names.
            if (act)
                for (const ShowCue& cue : act->cues)
                    options.emplace_back(cue.id == act->selectedCueID ? qs(app.cueName()) : qs(cue.name), cue.id);
            menu->configure(Binding<std::optional<Uuid>>{
                                [&app]() -> std::optional<Uuid> {
                                    const ShowAct* a = activeAct(app);
                                    return app.isBatchCueExport() || !a ? std::nullopt : a->selectedCueID;
                                },
                                [&app](std::optional<Uuid> chosen) {
                                    // "All Cues" has no id, so it turns the batch on and leaves
                                    // the selection alone. Picking a cue turns the batch off first
                                    // and then selects that cue.
                                    app.setExportAllCues(!chosen);
                                    if (chosen)
                                        app.selectShowCue(*chosen);
                                }},
                            options, true);
            items->addWidget(menu);
            onRefresh([menu] { menu->refresh(); });
        }
        auto* line = new QWidget(scope);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, DS::divider);
        line->setPalette(palette);
        items->addWidget(line);
        column->addWidget(scope);
    }

    // 2. The output.
    auto* outputGroup = new InspectorGroup(QStringLiteral("Output"), false, true, body);
    // The rows from here down to the changed-start warning go into this group, for every output.
    outputGroup->setObjectName("export.outputGroup");
    QVBoxLayout* rows = outputGroup->contentLayout();
    if (const auto problem = app.deliveryTimecodeProblem())
        rows->addWidget(warningLabel(qs(*problem), {}, outputGroup));

    auto* radios = new QWidget(outputGroup);
    radios->setObjectName("export.output");
    radios->setAccessibleName(QStringLiteral("Export Output"));
    radios->setToolTip(outputHelp(app));
    auto* radioLayout = new QVBoxLayout(radios);
    radioLayout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(radios);
    for (const auto& [title, value] : deliveryOutputs(app)) {
        auto* radio = new QRadioButton(title, radios);
        radio->setObjectName(QStringLiteral("export.output.") + title);
        radio->setChecked(value == output);
        // The enum's number serves as the button id, so the click handler below can cast it
        // straight back. Only ids given out in this loop can come back.
        group->addButton(radio, int(value));
        radioLayout->addWidget(radio);
    }
    // idClicked reports clicks, not setChecked(), so marking the current output while building
    // does not write it back to the state. The buttons have no refresh callback; the output is
    // part of shape() instead.
    connect(group, &QButtonGroup::idClicked, this, [&app](int id) { app.setExportOutput(ExportOutput(id)); });
    rows->addWidget(radios);

    // At most one of these warnings is shown, and a problem of the whole act batch goes before one
    // of the active act's film.
    if (const auto problem = app.actBatchProblem(output)) {
        rows->addWidget(warningLabel(qs(*problem), {}, outputGroup));
    } else if (output == ExportOutput::film && !app.deliveryFilmAvailable()) {
        // An act with a film entry that cannot be used asks for a relink, an act without one for a
        // film.
        rows->addWidget(warningLabel(actHasFilm(app) ? QStringLiteral("Reference Film Unavailable")
                                                     : QStringLiteral("Add a Reference Film"),
                                     QStringLiteral("Add or relink the film in Show Editor before exporting."), outputGroup));
    }

    if (app.isBatchActExport()) {
        // A batch has no single start timecode, so the number of files takes its place. The show
        // is read without a test here: a batch of acts must imply an open show.
        rows->addWidget(summary(QStringLiteral("Files"), QString::number(app.show()->acts.size()), outputGroup));
    } else if (app.isBatchCueExport()) {
        rows->addWidget(summary(QStringLiteral("Files"), QString::number(app.batchDeliveryCues().size()), outputGroup));
    } else {
        QWidget* start = summary(QStringLiteral("Start Timecode"), qs(app.deliveryStartTimecode()), outputGroup);
        start->setToolTip(QStringLiteral("Placement timecode in the project's timebase. Video and click track share this start."));
        rows->addWidget(start);
    }
    const bool singleCue = !app.isShowExport() && !app.isBatchCueExport();
    if (singleCue) {
        const double lead = leadStart(app);
        // Without a lead-in, bar 1 falls on the start timecode already shown, so both rows would
        // add nothing. Otherwise the lead is rounded up to whole seconds: a start at -5.2 shows as
        // 6 s, and one at -4 as 4 s.
        if (lead < 0) {
            rows->addWidget(summary(QStringLiteral("Bar 1"), qs(app.smpteString(0)), outputGroup));
            rows->addWidget(summary(QStringLiteral("Lead-In"), QString::asprintf("%.0f s", std::ceil(-lead)), outputGroup));
        }
    }
    rows->addWidget(summary(app.isBatchCueExport() || app.isBatchActExport() ? QStringLiteral("Total Duration")
                                                                             : QStringLiteral("Duration"),
                            qs(ShowTimecode::string(app.deliveryDuration(output), projectRate(app), false)), outputGroup));

    // The button stands for all cues waiting for a review: its title gives their number, and a
    // click starts with the first. With a single cue the tooltip carries that cue's own note
    // instead of the general text.
    const std::vector<ShowCue> needing = app.deliveryCuesNeedingStartReview();
    if (!needing.empty()) {
        const QString title = needing.size() == 1
                                  ? ellipsis(QStringLiteral("Review Estimated Start"))
                                  : ellipsis(QStringLiteral("Review ") + QString::asprintf("%lld", (long long)needing.size()) +
                                             QStringLiteral(" Estimated Starts"));
        auto* review = new WorkbenchButton(title, false, true, outputGroup);
        review->setObjectName("export.reviewCueStarts");
        review->setToolTip(
            needing.size() == 1
                ? QString::fromStdString(app.cueStartNote(needing.front().id))
                      + QStringLiteral(" Confirm this estimate or enter a new start in Cue Editor.")
                : QStringLiteral("These cues had no usable MIDI start timecode, or one that fell between the act's "
                                 "frames or before its start. Confirm their estimated starts or enter new times in "
                                 "Cue Editor."));
        ControlLabels::setTextColour(review, DS::warning);
        // Copied out because `needing` is gone by the time the button is clicked.
        const Uuid first = needing.front().id;
        connect(review, &QAbstractButton::clicked, this, [this, first, commit] {
            if (!commit())
                return;
            // The owner's callback takes over when one was given; otherwise the state opens the
            // review itself. The font button below chooses in the same way.
            if (reviewCue_)
                reviewCue_(first);
            else
                state_.reviewCueStart(first);
        });
        rows->addWidget(review, 0, Qt::AlignLeft);
    }
    // Compared for a single cue only, as a batch or a show has no one earlier cue start to hold
    // against it.
    if (singleCue && app.exportStartTimecodeHasChanged())
        rows->addWidget(warningLabel(QStringLiteral("Start Timecode Changed"),
                                     QStringLiteral("The previous export started at ") +
                                         qs(app.lastExportedStartTimecode().value_or("")) +
                                         QStringLiteral(". Replace it and update its placement."),
                                     outputGroup));
    column->addWidget(outputGroup);

    if (isVideo(output)) {
        // 3. The movie outputs.
        for (const OverlayFontIssue& issue : app.deliveryFontIssues(output)) {
            // Each missing font gets its own block, with the issue's id in the object name so that
            // several blocks can be told apart.
            auto* block = new QWidget(body);
            block->setObjectName(qs("export.fontIssue." + issue.id()));
            auto* items = new QVBoxLayout(block);
            items->setContentsMargins(0, 8, 0, 8);
            items->setSpacing(8);
            items->addWidget(warningLabel(qs(issue.name) + QString::fromUtf8(": \u201c") + qs(issue.font) +
                                              QString::fromUtf8("\u201d is unavailable. Using the system font."),
                                          {}, block));
            // An issue may have no appearance element to edit; then the warning stands alone,
            // without a button.
            if (const AppearanceElement* element = issue.target.element()) {
                const QString name = qs(std::string(toString(*element)));
                auto* edit = new WorkbenchButton(ellipsis(QStringLiteral("Edit ") + name), false, true, block);
                edit->setObjectName(QStringLiteral("export.font.") + name);
                // The handler keeps its own copy, because the pointer and the issue it came from
                // do not last beyond this loop.
                const AppearanceElement chosen = *element;
                connect(edit, &QAbstractButton::clicked, this, [this, chosen, commit] {
                    if (!commit())
                        return;
                    if (reviewFont_)
                        reviewFont_(chosen);
                    else
                        state_.reviewOverlayFont(chosen);
                });
                items->addWidget(edit, 0, Qt::AlignLeft);
            }
            column->addWidget(block);
        }

        const ShowExportSettings settings = app.deliverySettings();
        const bool filmSource = actHasFilm(app);
        // Shown only when the export is set to follow a source whose rate is unknown; a manual
        // rate needs no source. A batch of acts is left out here.
        if (!app.isBatchActExport() && !app.deliveryHasKnownSourceRate() && settings.matchSource)
            column->addWidget(warningLabel(QStringLiteral("Source Frame Rate Unavailable"),
                                           QStringLiteral("Relink the reference film or choose a manual export frame rate."), body));
        if (app.deliveryHasKnownSourceRate()) {
            const double source = ExportFrameRate::source(app.deliveryMovieRate(), projectRate(app));
            // While matching is on, both rates are the same and the comparison below cannot warn.
            // With a source of 25 and a manual 30 it does, and the button offers to match.
            const double exportRate = settings.matchSource ? source : settings.frameRate;
            // Both sides go through rate() first, and the margin absorbs small rounding
            // differences. It stays well below the closest pair in the menu, 23.976 and 24, which
            // lie 0.024 apart.
            if (std::abs(ShowTimecode::rate(exportRate) - ShowTimecode::rate(source)) > 0.005) {
                auto* block = new QWidget(body);
                block->setObjectName("export.rateCheck");
                auto* items = new QVBoxLayout(block);
                items->setContentsMargins(0, 0, 0, 0);
                items->setSpacing(8);
                items->addWidget(warningLabel(filmSource ? QStringLiteral("Export Frame Rate Differs From Source")
                                                         : QStringLiteral("Export Frame Rate Differs From Project"),
                                              {}, block));
                auto* match = new WorkbenchButton(qs(app.deliverySourceAction()), false, true, block);
                match->setObjectName("export.matchSource");
                connect(match, &QAbstractButton::clicked, this, [&app, commit] {
                    if (!commit())
                        return;
                    // Only the switch changes. The manual rate stays stored and is there again
                    // when matching is turned off.
                    ShowExportSettings changed = app.deliverySettings();
                    changed.matchSource = true;
                    app.setDeliverySettings(changed);
                });
                items->addWidget(match, 0, Qt::AlignLeft);
                block->setToolTip((filmSource ? QStringLiteral("Source") : QStringLiteral("Project")) + ": " +
                                  qs(ExportFrameRate::label(source)) + ". Export: " + qs(ExportFrameRate::label(exportRate)) + ".");
                column->addWidget(block);
            }
            // A separate question from the export rate above: the project's own timecode rate
            // against the film's. It can warn even when the export matches the source, and without
            // a film there is nothing to compare.
            if (app.show() && filmSource &&
                std::abs(ShowTimecode::rate(projectRate(app)) - ShowTimecode::rate(source)) > 0.005)
                column->addWidget(warningLabel(
                    QStringLiteral("Project Frame Rate Differs From Source"),
                    QStringLiteral("Project: ") + qs(std::string(AppStateTypes::label(app.projectFrameRate()))) +
                        ". Source: " + qs(ExportFrameRate::label(source)) +
                        ". Change Frame Rate in Show Editor to match project timecode.",
                    body));
        }

        auto* videoGroup = new InspectorGroup(QStringLiteral("Video"), false, true, body);
        videoGroup->setObjectName("export.videoGroup");
        QVBoxLayout* videoRows = videoGroup->contentLayout();
        auto* rate = new InspectorMenu(QStringLiteral("Frame Rate"));
        rate->setObjectName("export.frameRate");
        // -1 marks the first entry, which follows the source. Its label comes from the state and
        // is part of shape(), so it need not be refreshed.
        std::vector<std::pair<QString, double>> rateOptions{{qs(app.deliverySourceLabel()), -1.0}};
        for (const auto& [title, value] : frameRates)
            rateOptions.emplace_back(QString::fromUtf8(title), value);
        rate->configure(Binding<double>{[&app] {
                                            const ShowExportSettings s = app.deliverySettings();
                                            return s.matchSource ? -1.0 : s.frameRate;
                                        },
                                        [&app](double value) {
                                            ShowExportSettings s = app.deliverySettings();
                                            // Choosing the source sends -1, which sets the switch
                                            // and leaves the stored rate alone. Choosing 25 clears
                                            // the switch and stores 25. The two must agree, since
                                            // reading the menu back looks at matchSource first.
                                            s.matchSource = value == -1.0;
                                            if (value > 0)
                                                s.frameRate = value;
                                            app.setDeliverySettings(s);
                                        }},
                        rateOptions, true);
        rate->setToolTip(qs(app.deliverySourceHelp()));
        videoRows->addWidget(menuRow(QStringLiteral("Frame Rate"), rate, videoGroup));
        onRefresh([rate] { rate->refresh(); });

        auto* resolution = new InspectorMenu(QStringLiteral("Resolution"));
        resolution->setObjectName("export.resolution");
        // These values are stored as they stand, and ExportDelivery::resolution() compares against
        // "1080p (HD)", so the texts must stay the same in both places.
        resolution->configure(delivery(app, &ShowExportSettings::resolution),
                              std::vector<std::pair<QString, std::string>>{{QStringLiteral("1080p (HD)"), "1080p (HD)"},
                                                                           {QStringLiteral("4K (UHD)"), "4K (UHD)"}});
        videoRows->addWidget(menuRow(QStringLiteral("Resolution"), resolution, videoGroup));
        onRefresh([resolution] { resolution->refresh(); });

        auto* codec = new InspectorMenu(QStringLiteral("Codec"));
        codec->setObjectName("export.codec");
        // The film and the overlay video keep their codecs in different fields, so switching the
        // output does not lose either choice.
        if (output == ExportOutput::film) {
            // filmCodec can be absent, which delivery() cannot express, so this menu has its own
            // binding. Reading goes through filmCodecText() and gives H.264 when nothing usable is
            // stored.
            codec->configure(Binding<std::string>{[&app] { return filmCodecText(app.deliverySettings()); },
                                                  [&app](std::string value) {
                                                      ShowExportSettings s = app.deliverySettings();
                                                      s.filmCodec = value;
                                                      app.setDeliverySettings(s);
                                                  }},
                             std::vector<std::pair<QString, std::string>>{{QStringLiteral("H.264"), "h264"},
                                                                          {QStringLiteral("HEVC"), "hevc"},
                                                                          {QStringLiteral("ProRes 422"), "proRes422"}});
        } else {
            codec->configure(delivery(app, &ShowExportSettings::codec),
                             std::vector<std::pair<QString, std::string>>{{QStringLiteral("ProRes 4444"), "proRes4444"},
                                                                          {QStringLiteral("HEVC With Alpha"), "hevcWithAlpha"}});
        }
        videoRows->addWidget(menuRow(QStringLiteral("Codec"), codec, videoGroup));
        onRefresh([codec] { codec->refresh(); });
        column->addWidget(videoGroup);

        if (output == ExportOutput::film) {
            auto* audioGroup = new InspectorGroup(QStringLiteral("Audio"), false, true, body);
            audioGroup->setObjectName("export.audioGroup");
            // The tracks of the loaded film decide for a single export. A batch of acts gets the
            // menu even when that film has none, because the other acts' films may have some.
            if (!video_.audioTracks().empty() || app.isBatchActExport()) {
                auto* audio = new InspectorMenu(QStringLiteral("Film Audio"));
                audio->setObjectName("export.filmAudio");
                audio->setToolTip(QStringLiteral("Exports this source track at its original level. Monitoring volume and clicks are not included."));
                std::vector<std::pair<QString, int>> options;
                for (const auto& [title, index] : app.deliveryFilmAudioOptions())
                    options.emplace_back(qs(title), index);
                audio->configure(Binding<int>{[&app] {
                                                  const auto track = app.deliverySettings().filmAudioTrack;
                                                  // Reads the stored track as
                                                  // ExportDelivery::filmAudioTrack() does, so the menu
                                                  // shows what will be exported: nothing stored gives
                                                  // 0, -3 gives -1, and 2 stays 2.
                                                  return !track ? 0 : *track < 0 ? -1 : *track;
                                              },
                                              [&app](int index) {
                                                  ShowExportSettings s = app.deliverySettings();
                                                  s.filmAudioTrack = index;
                                                  app.setDeliverySettings(s);
                                              }},
                                 options);
                audioGroup->contentLayout()->addWidget(menuRow(app.isBatchActExport() ? QStringLiteral("Audio in Each Film")
                                                                                      : QStringLiteral("Film Audio"),
                                                               audio, audioGroup));
                onRefresh([audio] { audio->refresh(); });
            } else {
                // A plain row, with nothing to choose: the loaded film has no audio track.
                audioGroup->contentLayout()->addWidget(summary(QStringLiteral("Film Audio"), QStringLiteral("None"), audioGroup));
            }
            column->addWidget(audioGroup);
        }
    } else {
        // 4. The click track.
        auto* audioGroup = new InspectorGroup(QStringLiteral("Audio"), false, true, body);
        audioGroup->setObjectName("export.audioGroup");
        auto* preset = new InspectorMenu(QStringLiteral("Click Track Format"));
        preset->setObjectName("export.clickPreset");
        preset->setFixedHeight(26);
        // The stored texts have to match those in ExportDelivery::clickFormat().
        // "preset48_24_stereo" is the default there, so it is also what an unknown text is
        // exported as.
        preset->configure(delivery(app, &ShowExportSettings::clickPreset),
                          std::vector<std::pair<QString, std::string>>{
                              {QStringLiteral("48 kHz, 24-bit Stereo"), "preset48_24_stereo"},
                              {QStringLiteral("44.1 kHz, 16-bit Stereo"), "preset44_16_stereo"},
                              {QStringLiteral("48 kHz, 16-bit Mono"), "preset48_16_mono"}});
        audioGroup->contentLayout()->addWidget(preset);
        onRefresh([preset] { preset->refresh(); });
        column->addWidget(audioGroup);
    }
}

void ExportSettingsView::updated()
{
    // Locks the whole column while an export runs, so its choices cannot be changed from here
    // meanwhile.
    setEnabled(!state_.isExporting());
    // A film with overlays is offered only in show scope.
    const bool showExport = state_.isShowExport();
    // Acts only on the step from show to cue scope. A film choice becomes the overlay video, while
    // a click track stays a click track. Comparing with the last scope keeps this from running at
    // every update.
    if (wasShowExport_ && !showExport && state_.exportOutput() == ExportOutput::film)
        state_.setExportOutput(ExportOutput::video);
    // Set on every update, not only on a change, so that the next one compares with the scope just
    // seen.
    wasShowExport_ = showExport;
}

// ---- ExportActionBar ----

ExportActionBar::ExportActionBar(AppState& state, std::function<void()> close, QWidget* parent)
    : StateFollowingView(parent), state_(state), onClose_(std::move(close))
{
    // The first update comes last, when the state and the close callback are in place for build().
    setObjectName("export.actions");
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    updateNow();
}

QString ExportActionBar::exportTitle(const AppState& state)
{
    // The batch is tested before the show scope, since "Export Acts" would otherwise be hidden
    // behind the singular title. In show scope the show is read without a test, so that scope must
    // imply an open show.
    if (state.isBatchActExport())
        return ellipsis(QStringLiteral("Export Acts"));
    if (state.isShowExport())
        return ellipsis(state.show()->acts.size() >= 2 ? QStringLiteral("Export Act") : QStringLiteral("Export Show"));
    return ellipsis(state.isBatchCueExport() ? QStringLiteral("Export Cues") : QStringLiteral("Export Cue"));
}

QString ExportActionBar::shape()
{
    // "1" for a single cue with a movie output, the one case with the additional exports button.
    // The title and the enabled states are left out because refresh callbacks keep them current.
    return QString::number(!state_.isShowExport() && !state_.isBatchCueExport() && isVideo(state_.exportOutput()));
}

void ExportActionBar::build(QVBoxLayout* layout)
{
    AppState& app = state_;
    auto* footer = new SecondaryWindowFooter(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(footer);
    QHBoxLayout* actions = footer->actionsLayout();
    // Cleared first, so that without the button the member does not keep pointing at one from an
    // earlier build.
    additional_ = nullptr;
    // Asks shape() itself instead of repeating its condition, so the button and the text that
    // decides about it cannot drift apart.
    if (shape() == QLatin1String("1")) {
        additional_ = new QToolButton(footer);
        additional_->setObjectName("export.additionalExports");
        additional_->setIcon(Icons::symbol(QStringLiteral("ellipsis")));
        additional_->setFixedSize(28, 28);
        additional_->setAutoRaise(true);
        additional_->setPopupMode(QToolButton::InstantPopup);
        additional_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        additional_->setToolTip(QStringLiteral("Additional Exports"));
        additional_->setAccessibleName(QStringLiteral("Additional Exports"));
        auto* menu = new QMenu(additional_);
        QAction* blackBars = menu->addAction(ellipsis(QStringLiteral("Export Black Bars PNG")));
        blackBars->setObjectName("export.blackBars");
        // Names its output outright, so the black bars are offered without changing the output
        // chosen in the settings.
        connect(blackBars, &QAction::triggered, this, [&app] { app.presentDeliveryPanel(ExportOutput::framing); });
        additional_->setMenu(menu);
        // A local copy for the callback, which then holds this very button and not whatever the
        // member points to later.
        QToolButton* button = additional_;
        onRefresh([button, blackBars, &app] {
            button->setEnabled(!app.isExporting());
            // The menu stays reachable without black bars, but its entry is greyed out.
            blackBars->setEnabled(app.showBlackBars());
        });
        actions->addWidget(additional_);
    }
    actions->addStretch(1);
    close_ = footer->addButton(QStringLiteral("Close"));
    close_->setObjectName("export.close");
    connect(close_, &QAbstractButton::clicked, this, [this] {
        // The bar may be made without a close callback; calling an empty std::function would
        // throw.
        if (onClose_)
            onClose_();
    });
    export_ = footer->addButton(exportTitle(app), true);
    export_->setObjectName("export.export");
    // No output is named here, unlike the black bars entry above.
    connect(export_, &QAbstractButton::clicked, this, [&app] { app.presentDeliveryPanel(std::nullopt); });
    WorkbenchButton* button = export_;
    onRefresh([button, &app] {
        // The title depends on the scope and the batch choices, which can change without a new
        // shape(), so it is set again at each refresh together with whether the chosen output can
        // be exported.
        button->setText(exportTitle(app));
        button->setEnabled(app.canExportDelivery(app.exportOutput()));
    });
}
