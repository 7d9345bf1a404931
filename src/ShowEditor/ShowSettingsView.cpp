/*
 * Lays out the inspector page for the show and its active act: names, timing, reference film and
 * the way into the overlap review. shape() sums up what the set of rows depends on, build()
 * creates the rows, and updated() puts current values into rows that stay. Edits go to the
 * application state, and its change signal schedules the next pass over the page. A row that
 * exists only in some shapes has a member pointer that is null in the others.
 */
#include "ShowEditor/ShowSettingsView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/InspectorTextField.h"
#include "Controls/InspectorVolumeControl.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/FilmPlayer.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowSchedule.h"
#include "ShowEditor/ShowTimecodeField.h"
#include "ShowEditor/TimecodeNumberingControl.h"
#include "State/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Null while no show is open, so callers test the result before reading from it.
const ShowAct* activeAct(const AppState& state) { return state.show() ? state.show()->activeAct() : nullptr; }

QLabel* textLine(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    ControlLabels::setTextColour(label, colour);
    return label;
}

// The result is a plain widget, but build() casts it back to QAbstractButton to connect its click,
// so what is created here must stay a button.
QWidget* iconButton(const QString& glyph, const QString& name, QWidget* parent)
{
    auto* button = new WorkbenchInlineButton(glyph, false, parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setObjectName(name);
    return button;
}

} // namespace

ShowSettingsView::ShowSettingsView(AppState& state, QWidget* parent) : StateFollowingView(parent), state_(state)
{
    setObjectName("inspector.showSettings");
    // The page reads from two sources that announce changes separately: the state for the show and
    // its acts, the reference video for loading, tracks and HDR.
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    connect(&state_.referenceVideo(), &ReferenceVideo::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    updateNow();
}

// Joins the facts the rows depend on into one text, so that two pages with the same rows give the
// same text. A new condition in build() that adds or removes a row needs its part here, or the
// page would keep the old rows. Values that updated() refills are left out, and so is the act's
// place among the others.
QString ShowSettingsView::shape()
{
    const ShowAct* act = activeAct(state_);
    const ReferenceVideo& video = state_.referenceVideo();
    QStringList parts;
    // The word keeps having no show apart from a show with no acts, which gives 0.
    parts << (state_.show() ? QString::number(state_.show()->acts.size()) : QStringLiteral("none"));
    // An absent act or film still adds an empty part, so the parts after it keep their places and
    // cannot be taken for one another.
    parts << (act ? QString::fromStdString(act->id.toString()) : QString());
    parts << (act && act->video ? QString::fromStdString(act->video->id.toString()) : QString());
    parts << QString::number(video.isLoading()) << QString::number(video.isHDR());
    for (const std::string& track : video.audioTracks())
        parts << QString::fromStdString(track);
    // Only whether cues overlap matters, since the review button is the same for one group or
    // several.
    parts << QString::number(!ShowSchedule::overlapGroups(state_.showTimings()).empty());
    return parts.join('\n');
}

void ShowSettingsView::build(QVBoxLayout* column)
{
    column->setSpacing(0);
    QWidget* body = content();
    AppState& app = state_;
    // Used during this build alone. The handlers below look the active act up again, because it
    // may have changed by the time they run.
    const ShowAct* act = activeAct(app);
    const std::size_t actCount = app.show() ? app.show()->acts.size() : 0;

    // The show's name.
    header_ = new InspectorObjectHeader(
        QStringLiteral("Show Name"),
        Binding<QString>{[&app] { return app.show() ? QString::fromStdString(app.show()->name) : QString(); },
                         [&app](const QString& name) { app.renameShow(name.toStdString()); }},
        QStringLiteral("Show"), body);
    column->addWidget(header_);
    auto* addRow = new QHBoxLayout;
    auto* add = new WorkbenchInlineButton(QStringLiteral("+ Add Act"), false, body);
    add->setObjectName("show.addAct");
    connect(add, &QAbstractButton::clicked, this, [&app] { app.addAct(); });
    addRow->addWidget(add);
    addRow->addStretch(1);
    addRow->setContentsMargins(0, 0, 0, 4);
    column->addLayout(addRow);

    // The act's timing.
    auto* timing = new InspectorGroup(actCount >= 2 ? QStringLiteral("Act") : QStringLiteral("Timing"), false, true, body);
    timing->setObjectName("show.timing");
    QVBoxLayout* rows = timing->contentLayout();
    // Cleared for each build, as the field exists only with several acts and updated() tests this
    // pointer before using it.
    actName_ = nullptr;
    // A single act needs no name, order or removal, so these rows appear from two acts on.
    if (actCount > 1) {
        InspectorTextField::Options options;
        options.allowsEmpty = false;
        actName_ = new InspectorTextField(
            QStringLiteral("Act Name"),
            Binding<QString>{[&app] { return activeAct(app) ? QString::fromStdString(activeAct(app)->name) : QString(); },
                             [&app](const QString& name) { app.renameAct(name.toStdString()); }},
            options);
        rows->addWidget(new InspectorField(QStringLiteral("Name"), actName_));
        auto* buttons = new QHBoxLayout;
        QWidget* earlier = iconButton(QStringLiteral("\u2191"), QStringLiteral("Move Act Earlier"), timing);
        QWidget* later = iconButton(QStringLiteral("\u2193"), QStringLiteral("Move Act Later"), timing);
        QWidget* remove = iconButton(QStringLiteral("\u2715"), QStringLiteral("Remove Act"), timing);
        // The act moves without a rebuild: the buttons follow its place as it changes.
        const auto followPlace = [&app, earlier, later] {
            const std::size_t index = app.show() ? app.show()->activeIndex() : 0;
            const std::size_t count = app.show() ? app.show()->acts.size() : 0;
            earlier->setEnabled(index > 0);
            // Adding to the index avoids taking one from an unsigned count, which would wrap round
            // at zero. With three acts, index 2 gives 3 < 3 and the button is off.
            later->setEnabled(index + 1 < count);
        };
        // Run once here so that the buttons are right from the start, then again with each
        // refresh.
        followPlace();
        onRefresh(followPlace);
        connect(static_cast<QAbstractButton*>(earlier), &QAbstractButton::clicked, this, [&app] { app.moveAct(-1); });
        connect(static_cast<QAbstractButton*>(later), &QAbstractButton::clicked, this, [&app] { app.moveAct(1); });
        connect(static_cast<QAbstractButton*>(remove), &QAbstractButton::clicked, this, [&app] { app.removeActiveAct(); });
        buttons->addWidget(earlier);
        buttons->addWidget(later);
        buttons->addStretch(1);
        buttons->addWidget(remove);
        rows->addLayout(buttons);
    }
    // Created without a value; updated() supplies both the frame rate and the timecode.
    start_ = new ShowTimecodeField(QStringLiteral("Start Timecode"),
                                   [&app](const std::string& text) { return app.setShowStartTimecode(text); });
    rows->addWidget(start_);
    // The choices are filled in by updated(), because the Match Film label and its availability
    // can change while the page stands.
    rate_ = new InspectorMenu(QStringLiteral("Frame Rate"));
    rate_->setFixedSize(194, 28);
    rows->addWidget(new InspectorField(QStringLiteral("Frame Rate"), rate_));
    rows->addWidget(new TimecodeNumberingControl(app));
    column->addWidget(timing);

    // The act's reference film.
    auto* film = new InspectorGroup(QStringLiteral("Reference Film"), false, true, body);
    film->setObjectName("show.referenceFilm");
    QVBoxLayout* filmRows = film->contentLayout();
    ReferenceVideo& video = app.referenceVideo();
    // The loading line stands above the other film rows and does not replace them.
    if (video.isLoading())
        filmRows->addWidget(textLine(QString::fromUtf8("Loading reference film\u2026"), DS::textSecondary, film));
    // A page without a film has none of these three controls. Clearing them keeps updated() from
    // reaching for widgets of an earlier page.
    storage_ = nullptr;
    audio_ = nullptr;
    volume_ = nullptr;
    if (act && act->video) {
        // Valid for this build only, so it gives starting values and is not captured by the
        // handlers.
        const ShowVideo& attached = *act->video;
        auto* name = textLine(QString::fromStdString(attached.name), DS::textPrimary, film);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        filmRows->addWidget(name);
        if (video.isHDR()) {
            auto* hdr = textLine(QString::fromUtf8("HDR \u2192 SDR"), DS::textSecondary, film);
            auto* row = new InspectorField(QStringLiteral("Picture"), hdr);
            row->setToolTip(QStringLiteral("HDR is tone-mapped to SDR for preview, live output and film export. The "
                                           "original film is unchanged."));
            filmRows->addWidget(row);
        }
        // The picker works with positions: 0 is linked and 1 is imported, in the order of the
        // labels below. Without a film it reads as linked.
        auto* storage = new DSSegmentedPicker(
            Binding<int>{[&app] {
                             const ShowAct* current = activeAct(app);
                             return current && current->video && current->video->storage == VideoStorage::embedded ? 1 : 0;
                         },
                         [&app](int index) {
                             app.setFilmStorage(index == 1 ? VideoStorage::embedded : VideoStorage::linked);
                         }},
            {QStringLiteral("Linked"), QStringLiteral("Imported")});
        storage_ = storage;
        storage->setAccessibleName(QStringLiteral("Film Storage"));
        storage->setFixedWidth(194);
        auto* storageRow = new InspectorField(QStringLiteral("Storage"), storage);
        storageRow->setToolTip(QStringLiteral("Linked uses the original file. Imported stores one shared copy when "
                                              "saved. Changing to Linked retains an existing imported copy until Save As."));
        filmRows->addWidget(storageRow);

        audio_ = new InspectorMenu(QStringLiteral("Film Audio"));
        audio_->setFixedSize(194, 28);
        // The numbers are the track indexes the act stores, with -1 for muted. Labels made up for
        // a film that cannot be opened count from one, so a stored index of 1 reads as Track 2.
        std::vector<std::pair<QString, int>> tracks{{QStringLiteral("Muted"), -1}};
        for (std::size_t i = 0; i < video.audioTracks().size(); ++i)
            tracks.push_back({QString::fromStdString(video.audioTracks()[i]), static_cast<int>(i)});
        // While the film cannot be opened its tracks are unknown: the act's choice still reads as
        // it is kept, and is heard again once the film is back.
        if (video.audioTracks().empty() && attached.audioTrackIndex >= 0)
            tracks.push_back({QStringLiteral("Track %1").arg(attached.audioTrackIndex + 1), attached.audioTrackIndex});
        // The choice is read from the active act each time, and an act without a film reads as
        // muted.
        audio_->configure<int>(
            Binding<int>{[&app] {
                             const ShowAct* current = activeAct(app);
                             return current && current->video ? current->video->audioTrackIndex : -1;
                         },
                         [&app](int track) { app.setFilmAudioTrack(track); }},
            tracks);
        filmRows->addWidget(new InspectorField(QStringLiteral("Film Audio"), audio_));

        // The first callback changes the level of the player alone and leaves the show as it is;
        // the second stores the level through the state. The player is looked up at each call,
        // since there may be none.
        volume_ = new InspectorVolumeControl(
            QStringLiteral("Film Volume"), attached.volume,
            [&app](double level) {
                if (FilmPlayer* player = app.referenceVideo().player())
                    player->audio().setVolume(static_cast<float>(level));
            },
            [&app](double level) { app.setFilmVolume(level, true); });
        filmRows->addWidget(new InspectorField(QStringLiteral("Volume"), volume_));

        auto* replace = new WorkbenchInlineButton(QString::fromUtf8("Replace / Relink\u2026"), false, film);
        replace->setObjectName("show.replaceFilm");
        // The storage is read when pressed: the picker above may have changed it since the page was built.
        connect(replace, &QAbstractButton::clicked, this, [&app] {
            const ShowAct* current = activeAct(app);
            app.chooseReferenceVideo(current && current->video ? current->video->storage : VideoStorage::linked);
        });
        filmRows->addWidget(replace, 0, Qt::AlignLeft);
    } else {
        // Both buttons open the same chooser and differ only in the storage they ask for.
        auto* link = new WorkbenchButton(QString::fromUtf8("Link Film\u2026"), false, false, film);
        auto* import = new WorkbenchButton(QString::fromUtf8("Import Film\u2026"), false, false, film);
        connect(link, &QAbstractButton::clicked, this, [&app] { app.chooseReferenceVideo(VideoStorage::linked); });
        link->setObjectName("show.linkFilm");
        import->setObjectName("show.importFilm");
        connect(import, &QAbstractButton::clicked, this, [&app] { app.chooseReferenceVideo(VideoStorage::embedded); });
        filmRows->addWidget(link);
        filmRows->addWidget(import);
    }
    // Made empty in either case, with or without a film; updated() writes the message and hides
    // the line when there is none.
    warning_ = textLine(QString(), DS::warning, film);
    warning_->setObjectName("show.filmWarning");
    filmRows->addWidget(warning_);
    column->addWidget(film);

    // The overlap review entry.
    if (!ShowSchedule::overlapGroups(app.showTimings()).empty()) {
        auto* review = new WorkbenchButton(QString::fromUtf8("Review Overlap\u2026"), false, true, body);
        review->setObjectName("show.reviewOverlap");
        review->setToolTip(QStringLiteral("Review overlapping cues, playback priority, and their start timecodes."));
        connect(review, &QAbstractButton::clicked, this, [&app] { app.setShowOverlapReview(true); });
        column->addSpacing(16);
        column->addWidget(review, 0, Qt::AlignLeft);
        column->addSpacing(16);
    }
    // The stretch takes up the spare height, so the rows stay together at the top.
    column->addStretch(1);
}

// Puts the current values into the rows build() made. The name, start and rate rows are on the
// page in all shapes, while the act name and the film controls are tested first because they may
// be null.
void ShowSettingsView::updated()
{
    AppState& app = state_;
    const ShowAct* act = activeAct(app);
    header_->nameField()->boundTextChanged();
    if (actName_)
        actName_->boundTextChanged();
    // Without an act the field still gets a rate and a timecode to show.
    start_->setFps(act ? act->frameRate : 24);
    start_->setValue(QString::fromStdString(act ? act->origin : std::string("01:00:00:00")));

    // Made anew on each pass, because the Match Film label comes from the state and can change
    // with the film. It stands first, ahead of the fixed rates.
    std::vector<std::pair<QString, ShowFrameRateSelection>> options{
        {QString::fromStdString(app.showMatchFilmLabel()), ShowFrameRateSelection::matchFilm()}};
    for (AppStateTypes::FrameRate rate : AppStateTypes::allFrameRates)
        options.push_back({QString::fromUtf8(AppStateTypes::label(rate).data()),
                           ShowFrameRateSelection::manual(AppStateTypes::rawValue(rate))});
    std::vector<ShowFrameRateSelection> disabled;
    // Match Film is blocked only when there is a film whose rate is not known; without a film it
    // can still be chosen.
    if (act && act->video && !app.showFilmFrameRate())
        disabled.push_back(ShowFrameRateSelection::matchFilm());
    rate_->configure<ShowFrameRateSelection>(
        Binding<ShowFrameRateSelection>{[&app] { return app.showFrameRateSelection(); },
                                        [&app](ShowFrameRateSelection choice) { app.selectShowFrameRate(choice); }},
        options, true, disabled);
    if (audio_)
        audio_->refresh();
    if (storage_)
        storage_->refresh(); // the same act and film in another show (one opened in place of another)
    // build() passed the level in once, so later changes reach the control here. The act and its
    // film are tested again because the pointer to the control says nothing about the current
    // state.
    if (volume_ && act && act->video) {
        volume_->setValue(act->video->volume);
        // A muted film has no level to set.
        volume_->setEnabled(act->video->audioTrackIndex != -1);
    }

    // One line carries one message, so the order sets the priority: the state's media message,
    // then the film's own error, then the rate issue. A film that fails to open therefore hides a
    // rate issue until the error is gone.
    std::optional<std::string> message = app.showMediaMessage();
    if (!message)
        message = app.referenceVideo().error();
    if (!message)
        message = app.showFilmRateIssue();
    warning_->setText(message ? QString::fromStdString(*message) : QString());
    // Hiding the line, not just emptying it, also gives its space in the layout back.
    warning_->setVisible(message.has_value());

    // The whole page is closed to input while any of these is under way. The test is made again on
    // each pass, so the page opens with the first pass that finds all four ended.
    const bool busy = app.isExporting() || app.isSavingShow() || app.referenceVideo().isLoading() || app.isPlaying();
    content()->setEnabled(!busy);
}
