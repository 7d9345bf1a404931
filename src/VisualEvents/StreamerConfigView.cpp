/*
 * Builds the streamer inspector with one of three faces, chosen by the selection: an editor for
 * one streamer, shared fields for several, or the list of streamers, each followed by the colour
 * palette. shape gives a text key for what the built widgets depend on, build makes them, and the
 * callbacks passed to onRefresh bring in values that change under the same key. Edits go through
 * bindings into the app state, and those of a single streamer look it up by id at each use, since
 * it may be gone by then. The fields for several streamers share one cached list of pointers,
 * which must be dropped whenever the streamers or the selection change.
 */
#include "VisualEvents/StreamerConfigView.h"

#include "Click/ContextualInspectorHeading.h"
#include "Controls/ControlLabels.h"
#include "Controls/DividerLine.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorTextField.h"
#include "Controls/NumericTextInput.h"
#include "Controls/WorkbenchButtons.h"
#include "CueModel/PaletteColorQt.h"
#include "Platform/Icons.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "VisualEvents/ColorPaletteSwatchView.h"
#include "VisualEvents/GlobalStreamerRowView.h"
#include "Workspace/InspectorSettingControls.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

// Returns a pointer into the active list, or null when no streamer has the id. It holds only until
// the list changes, so callers look the streamer up again for each use instead of keeping it.
const StreamerConfig* findStreamer(const AppState& state, const Uuid& id)
{
    const auto& streamers = state.activeStreamers();
    auto found = std::find_if(streamers.begin(), streamers.end(), [&id](const auto& s) { return s.id == id; });
    return found == streamers.end() ? nullptr : &*found;
}

// The places are indexes into the active streamers and are used unchecked, so they must belong to
// the list as it stands now. The result keeps their order, which decides whose value the shared
// fields show.
std::vector<const StreamerConfig*> selectedStreamers(const AppState& state)
{
    std::vector<const StreamerConfig*> list;
    const auto& streamers = state.activeStreamers();
    const auto& places = state.selectedStreamerPlaces();
    list.reserve(places.size());
    for (std::size_t place : places)
        list.push_back(&streamers[place]);
    return list;
}

// What a binding shows of a streamer that has gone meanwhile.
StreamerConfig placeholderStreamer()
{
    StreamerConfig placeholder;
    // A fresh id, so the placeholder matches no streamer of the list.
    placeholder.id = Uuid::random();
    placeholder.punchTime = 0;
    placeholder.duration = 2.5;
    placeholder.widthProportion = 0.1;
    placeholder.color = PaletteColor("White", RGBColor{1, 1, 1});
    placeholder.opacity = 1.0;
    return placeholder;
}

QWidget* sectionDivider()
{
    return spacedDividerLine(DS::borderSubtle, 16);
}

InspectorField* detailRow(const QString& title, QWidget* control, const QString& help = {})
{
    auto* row = new InspectorField(title, control);
    row->setContentsMargins(0, 4, 0, 4);
    if (!help.isEmpty())
        row->setToolTip(help);
    return row;
}

WorkbenchInlineButton* symbolButton(const QString& symbol, const QString& help, const QString& name)
{
    auto* button = new WorkbenchInlineButton(QString());
    button->setIcon(Icons::symbol(symbol));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(28, 28);
    button->setToolTip(help);
    button->setAccessibleName(name);
    return button;
}

} // namespace

StreamerConfigView::StreamerConfigView(AppState& state, QWidget* parent) : StateFollowingView(parent), state_(state)
{
    setObjectName("inspector.streamers");
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    // The cached pointers lead into the streamer list and would dangle once its vector moves or
    // shrinks, so a change of the list or of the selection drops them.
    connect(&state_, &AppState::activeStreamersChanged, this, [this] { selected_.reset(); });
    connect(&state_, &AppState::selectedStreamerIDsChanged, this, [this] { selected_.reset(); });
}

// Looks the selection up once after each reset, so the shared fields need not each walk it again.
// Neither the reference nor the pointers may be kept across an edit, because the change signals
// empty the cache.
const std::vector<const StreamerConfig*>& StreamerConfigView::selectedList()
{
    if (!selected_)
        selected_ = selectedStreamers(state_);
    return *selected_;
}

StreamerConfigView::Face StreamerConfigView::face() const
{
    const auto& ids = state_.selectedStreamerIDs();
    // The lookup matters for a selected id that is no longer in the list: it falls through to the
    // list face below. Callers rely on this, as Face::single promises that the streamer can be
    // found. Two or more ids give the multiple face without such a check.
    if (ids.size() == 1 && findStreamer(state_, *ids.begin()))
        return Face::single;
    return ids.size() < 2 ? Face::list : Face::multiple;
}

// Gives none when the streamer is missing now. If it goes later, reading yields the placeholder
// and writing does nothing, so a field that outlives its streamer does no harm. The functions hold
// the app state and a copy of the id, not this view. A write replaces the whole streamer, so
// callers read it, change a field and set it back.
std::optional<Binding<StreamerConfig>> StreamerConfigView::safeBinding(const Uuid& id)
{
    if (!findStreamer(state_, id))
        return std::nullopt;
    AppState& app = state_;
    return Binding<StreamerConfig>{[&app, id] {
                                       const StreamerConfig* found = findStreamer(app, id);
                                       return found ? *found : placeholderStreamer();
                                   },
                                   [&app, id](StreamerConfig value) {
                                       // The identifier stays the bound one, whatever the value says.
                                       if (!findStreamer(app, id))
                                           return;
                                       value.id = id;
                                       app.replaceStreamer(value);
                                   }};
}

void StreamerConfigView::finishEditing()
{
    // A false result keeps the selection and with it the editor. The commit has to come first,
    // since clearing the selection changes the face and removes the field that holds the entry.
    if (!DocumentEditing::commitAndEndEditing())
        return;
    state_.clearTimelineSelection();
}

void StreamerConfigView::addPaletteColor()
{
    const QColor srgb = newColor.toRgb();
    // When the palette refuses the colour, the form stays open with its name. On success the name
    // is cleared, because the next form fills its field from newColorName.
    if (!state_.addPaletteColor(newColorName.toStdString(), RGBColor{srgb.redF(), srgb.greenF(), srgb.blueF()}))
        return;
    newColorName.clear();
    setAddingColor(false);
}

void StreamerConfigView::setAddingColor(bool adding)
{
    addingColor = adding;
    // The flag belongs to this view and not to the app state, so no signal reports its change and
    // the update has to be asked for here.
    updateNow();
}

// A value that build reads only once belongs in this key, or the widgets would go stale. A value
// that an onRefresh callback carries should stay out of it, or editing that value would rebuild
// the field being edited.
QString StreamerConfigView::shape()
{
    QString key;
    switch (face()) {
    case Face::single: {
        // Not null, because face gives single only for an id it has found.
        const StreamerConfig* streamer = findStreamer(state_, *state_.selectedStreamerIDs().begin());
        // The length field's suffix is fixed when the field is built, so a switch between seconds
        // and a musical unit has to change the key. A switch from quarter notes to bars keeps it,
        // and the refresh callbacks show the new unit and length.
        const bool musical = streamer->travel && streamer->travel->unit != StreamerTravel::Unit::seconds;
        // The hit time's range follows the timeline in place: an edit that moves the timeline's
        // start or end keeps the editor and the entries being typed.
        key = QString("single %1 %2").arg(QString::fromStdString(streamer->id.toString())).arg(musical);
        break;
    }
    case Face::multiple:
        key = "multiple";
        break;
    case Face::list: {
        // Only the presence of markers counts here, as it decides whether the convert button
        // exists.
        key = QString("list %1 ").arg(state_.embeddedMarkers().empty());
        // A row keeps its own copy of the streamer, so what it draws is part of the key. Using the
        // row's own texts avoids needless rebuilds: a duration going from 2.51 to 2.52 reads
        // "2.5s" both times. The selection is left out because the rows refresh it in place.
        for (const auto& streamer : state_.activeStreamers())
            key += QString::fromStdString(streamer.id.toString()) + GlobalStreamerRowView::rowName(streamer) +
                   GlobalStreamerRowView::travelText(streamer) + QString::fromStdString(streamer.color.hex) + ",";
        break;
    }
    }
    // The palette stands under all three faces, so its form and entries count for each of them.
    key += addingColor ? " adding " : " ";
    for (const auto& entry : state_.colorPalette())
        key += QString::fromStdString(entry.id.toString() + entry.name + entry.hex) + ",";
    return key;
}

void StreamerConfigView::build(QVBoxLayout* layout)
{
    layout->setSpacing(0);
    switch (face()) {
    case Face::single:
        buildSingle(layout, *state_.selectedStreamerIDs().begin());
        break;
    case Face::multiple:
        buildMultiple(layout);
        break;
    case Face::list: {
        auto* scroll = new QScrollArea;
        scroll->setObjectName("streamers.scroll");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(0);
        // The list and the palette share one scrolling page on this face, hence the early return
        // below: the code after the switch would add a second palette.
        buildList(column);
        column->addWidget(sectionDivider());
        buildPalette(column);
        column->addStretch(1);
        scroll->setWidget(page);
        layout->addWidget(scroll);
        return;
    }
    }
    layout->addWidget(sectionDivider());
    buildPalette(layout);
    layout->addStretch(1);
}

void StreamerConfigView::buildSingle(QVBoxLayout* layout, const Uuid& id)
{
    AppState& app = state_;
    // Dereferenced without a check, since build comes here only for Face::single, where the
    // streamer was just found.
    const Binding<StreamerConfig> streamer = *safeBinding(id);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 8, 0, 8);
    auto* heading = new ContextualInspectorHeading("Streamer");
    header->addWidget(heading, 1);
    header->addSpacing(12);
    auto* copy = symbolButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy Streamer (Ctrl+C)"), "Copy Streamer");
    copy->setObjectName("streamer.copy");
    // Committing first puts an entry still being typed into the copy, and an entry that is refused
    // stops the action. Paste does the same before it adds a streamer.
    connect(copy, &QAbstractButton::clicked, this, [&app] {
        if (DocumentEditing::commitAndEndEditing())
            app.copyStreamer();
    });
    auto* paste = symbolButton(QStringLiteral("doc.on.clipboard"), QStringLiteral("Paste at Playhead (Ctrl+V)"),
                               "Paste Streamer at Playhead");
    paste->setObjectName("streamer.paste");
    connect(paste, &QAbstractButton::clicked, this, [&app] {
        if (DocumentEditing::commitAndEndEditing())
            app.pasteStreamer();
    });
    auto* remove = symbolButton(QStringLiteral("xmark"), "Delete Streamer", "Delete Streamer");
    remove->setObjectName("streamer.delete");
    // No commit here: an entry still being typed belongs to the streamer that is about to go.
    connect(remove, &QAbstractButton::clicked, this, [&app, id] { app.deleteTimelineEvents({id}, {}, {}); });
    auto* done = new WorkbenchButton("Done", false, true);
    done->setObjectName("inspector.done");
    connect(done, &QAbstractButton::clicked, this, [this] { finishEditing(); });
    for (QWidget* button : std::initializer_list<QWidget*>{copy, paste, remove, done}) {
        header->addWidget(button);
        header->addSpacing(6);
    }
    layout->addLayout(header);
    layout->addSpacing(4);
    // The binding is captured by value and read again at each refresh, so the heading follows the
    // label. Copy needs exactly one selected streamer; paste needs both a copied streamer and a
    // MIDI file.
    onRefresh([&app, heading, streamer, copy, paste] {
        const StreamerConfig now = streamer.get();
        heading->setHeading("Streamer", now.label ? std::optional<QString>(QString::fromStdString(*now.label)) : std::nullopt);
        copy->setEnabled(app.selectedStreamerIDs().size() == 1);
        paste->setEnabled(app.copiedStreamerData().has_value() && app.midiFileURL().has_value());
    });

    const auto numberOptions = [](double lower, double upper, double step, const QString& suffix) {
        return InspectorSettingControls::stepperOptions(lower, upper, step, 3, suffix);
    };

    // The range passed here is the timeline's at the time of building. Since shape leaves the
    // timeline's bounds out of its key, the callback below has to renew it.
    auto* hitTime = new InspectorNumberField(
        "Streamer Hit Time",
        Binding<double>{[streamer] { return streamer.get().punchTime; },
                        [&app, id](double value) { app.setStreamerTime(value, id); }},
        numberOptions(app.timelineStartTime(), app.totalVideoDuration(), 0.1, "s"));
    onRefresh([&app, hitTime] {
        // The range goes first, so the value is then shown against the current limits.
        hitTime->setRange(app.timelineStartTime(), app.totalVideoDuration());
        hitTime->boundValueChanged();
    });
    layout->addWidget(detailRow("Hit Time", hitTime));

    auto* lock = new InspectorMenu("Streamer Timing Lock");
    // A streamer without a stored lock reads as Picture; nothing is stored until an entry is
    // chosen.
    lock->configure(Binding<VisualTimingLock>{[streamer] { return streamer.get().timingLock.value_or(VisualTimingLock::picture); },
                                              [streamer](VisualTimingLock value) {
                                                  // Reads the streamer afresh, because set writes all
                                                  // its fields and an older copy would undo edits made
                                                  // since the menu was built.
                                                  StreamerConfig edited = streamer.get();
                                                  edited.timingLock = value;
                                                  streamer.set(edited);
                                              }},
                    {{"Picture", VisualTimingLock::picture}, {"Music", VisualTimingLock::music}});
    onRefresh([lock] { lock->refresh(); });
    layout->addWidget(detailRow("Lock To", lock,
                                "Picture keeps the event at its existing time when MIDI changes. Music follows the MIDI tempo map."));

    using Unit = StreamerTravel::Unit;
    auto* unit = new InspectorMenu("Streamer Travel Unit");
    unit->configure(Binding<Unit>{[streamer] {
                                      const auto travel = streamer.get().travel;
                                      return travel ? travel->unit : Unit::seconds;
                                  },
                                  [streamer](Unit chosen) {
                                      StreamerConfig edited = streamer.get();
                                      // The old number would mean something else in the new unit,
                                      // so each unit has its own starting length: 4 quarter notes,
                                      // 1 bar, or for seconds the current duration. A streamer
                                      // that runs 2.5 seconds thus stays at 2.5 when switched to
                                      // seconds.
                                      const double value = chosen == Unit::seconds ? edited.duration
                                                           : chosen == Unit::quarters ? 4.0
                                                                                      : 1.0;
                                      edited.travel = StreamerTravel{chosen, value};
                                      streamer.set(edited);
                                  }},
                    {{"Seconds", Unit::seconds}, {"Quarter Notes", Unit::quarters}, {"Bars", Unit::bars}});
    onRefresh([unit] { unit->refresh(); });
    layout->addWidget(detailRow("Travel", unit));

    const StreamerConfig shown = streamer.get();
    // Has to remain the exact opposite of the musical flag in shape; otherwise the suffix would
    // not follow the unit. A streamer without a travel counts as one in seconds, as it does in the
    // unit menu.
    const bool inSeconds = !shown.travel || shown.travel->unit == Unit::seconds;
    auto* length = new InspectorNumberField(
        "Streamer Travel Length",
        Binding<double>{[streamer] {
                            const StreamerConfig now = streamer.get();
                            // The number is shown in the travel's own unit, so 4 may mean quarter
                            // notes; only a streamer without a travel falls back to its duration
                            // in seconds.
                            return now.travel ? now.travel->value : now.duration;
                        },
                        [&app, streamer](double value) {
                            StreamerConfig edited = streamer.get();
                            // Keeps the unit and changes only the number; a streamer that had no
                            // travel gets one in seconds.
                            edited.travel = StreamerTravel{edited.travel ? edited.travel->unit : Unit::seconds, value};
                            // Works out the seconds for the new length at the streamer's hit time,
                            // because a musical length depends on the music there. Without a MIDI
                            // parser the duration keeps its old value while the travel still
                            // changes.
                            if (const auto parser = app.midiParser())
                                edited.duration = edited.travel->duration(edited.punchTime, *parser);
                            streamer.set(edited);
                        }},
        numberOptions(0.05, 60, 0.5, inSeconds ? "s" : QString()));
    onRefresh([length] { length->boundValueChanged(); });
    layout->addWidget(detailRow("Length", length));

    auto* label = new InspectorTextField(
        "Streamer Label",
        Binding<QString>{[streamer] { return QString::fromStdString(streamer.get().label.value_or(std::string())); },
                         [&app, id](QString text) {
                             // Spaces at the ends are dropped, so " Hit " is stored as "Hit", and
                             // text of spaces alone removes the label.
                             const QString trimmed = text.trimmed();
                             app.setStreamerLabel(id, trimmed.isEmpty() ? std::nullopt
                                                                        : std::optional<std::string>(trimmed.toStdString()));
                         }},
        {.allowsEmpty = true, .heading = false});
    label->setFixedWidth(194);
    onRefresh([label] { label->boundTextChanged(); });
    layout->addWidget(detailRow("Label", label, "Optional label shown on the timeline block"));

    // Opacity and width write straight into the list; each write is bracketed by its own step.
    const auto fraction = [&app, id](double StreamerConfig::* field) {
        // The field is a pointer to a member, so opacity and width share this binding. A streamer
        // that has gone reads as 0 and ignores writes.
        return Binding<double>{[&app, id, field] {
                                   const StreamerConfig* found = findStreamer(app, id);
                                   return found ? found->*field : 0.0;
                               },
                               [&app, id, field](double value) {
                                   if (!findStreamer(app, id))
                                       return;
                                   // The inner function holds the id by reference, so it has to
                                   // run before modifyActiveStreamers returns. It stops at the
                                   // first match, since an id stands for one streamer.
                                   app.modifyActiveStreamers([&id, field, value](std::vector<StreamerConfig>& streamers) {
                                       for (auto& s : streamers)
                                           if (s.id == id) {
                                               s.*field = value;
                                               break;
                                           }
                                   });
                               }};
    };
    const auto percentage = [&app, &fraction](double StreamerConfig::* field, double lower, const std::string& step,
                                              const QString& name) {
        // The hooks mark the document as changed and push an undo step under the given name, which
        // the plain list write above does not do itself. The step name is captured by value
        // because the string passed in is gone by the time the hook runs.
        return new PercentageSliderField(
            fraction(field), lower, 1.0, [&app] { app.setHasUnsavedChanges(true); },
            [&app, step] { app.pushUndo(step); }, app.isPlaying(), name);
    };
    // The limits are fractions and match the percentages of the multiple face: 0.2 is its 20 % for
    // opacity, and 0.01 its 1 % for width.
    auto* opacity = percentage(&StreamerConfig::opacity, 0.2, "Change Streamer Opacity", "Streamer opacity");
    auto* width = percentage(&StreamerConfig::widthProportion, 0.01, "Change Streamer Width", "Streamer width");
    onRefresh([&app, opacity, width] {
        for (auto* field : {opacity, width}) {
            // The constructor was given only the playing state at the time of building, so each
            // refresh sets it again.
            field->setEnabled(!app.isPlaying());
            field->boundValueChanged();
        }
    });
    layout->addWidget(detailRow("Opacity", opacity));
    layout->addWidget(detailRow("Width", width));
}

void StreamerConfigView::buildMultiple(QVBoxLayout* layout)
{
    AppState& app = state_;
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 8, 0, 8);
    auto* heading = new ContextualInspectorHeading("0 Streamers");
    header->addWidget(heading, 1);
    header->addSpacing(12);
    auto* done = new WorkbenchButton("Done", false, true);
    done->setObjectName("inspector.done");
    connect(done, &QAbstractButton::clicked, this, [this] { finishEditing(); });
    header->addWidget(done);
    layout->addLayout(header);
    layout->addSpacing(4);
    // The count is set on refresh because the key "multiple" is the same for 2 streamers as for
    // 20, and the fields stay while the selection grows or shrinks.
    onRefresh([this, heading] {
        heading->setHeading(QString::number(selectedList().size()) + " Streamers", std::nullopt);
    });

    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    layout->addLayout(rows);

    // Makes a field that edits the same number of all selected streamers. It shows the first one's
    // value times the scale and divides what is entered by it: a stored width of 0.1 reads 10, and
    // an entered 25 is stored as 0.25. The limits and the step are therefore in shown units, and
    // with nothing selected the lower limit is read.
    const auto multiNumber = [&](const QString& label, double StreamerConfig::* key, double lower, double upper,
                                 double step, const QString& suffix, double scale) {
        const auto o = InspectorSettingControls::stepperOptions(lower, upper, step, 3, suffix);
        auto* field = new InspectorNumberField(
            label,
            Binding<double>{[this, key, scale, lower] {
                                const auto& list = selectedList();
                                return list.empty() ? lower : list.front()->*key * scale;
                            },
                            [&app, key, scale](double shown) {
                                const double value = shown / scale;
                                // The three fields share this setter, and the member pointer tells
                                // them apart; width and opacity leave the travel as it is.
                                const bool travelTime = key == &StreamerConfig::duration;
                                // A typed travel time replaces any musical length with seconds.
                                app.changeSelectedStreamers([key, value, travelTime](StreamerConfig& s) {
                                    s.*key = value;
                                    if (travelTime)
                                        s.travel = StreamerTravel{StreamerTravel::Unit::seconds, value};
                                });
                            }},
            o);
        onRefresh([this, field, key] {
            const auto& list = selectedList();
            // One value that is not exactly equal to the first makes the field mixed. The separate
            // test for an empty list is needed because any_of is false for it, and the lower limit
            // would then look like a real value.
            field->setMixed(list.empty() || std::any_of(list.begin(), list.end(), [&](const StreamerConfig* s) {
                                return !(s->*key == list.front()->*key);
                            }));
            field->boundValueChanged();
        });
        rows->addWidget(new InspectorField(label, field));
    };
    // The range is narrower than in the editor for a single streamer, which takes lengths from
    // 0.05 to 60.
    multiNumber("Travel Time", &StreamerConfig::duration, 0.5, 10, 0.5, "s", 1);
    multiNumber("Width", &StreamerConfig::widthProportion, 1, 100, 1, "%", 100);
    multiNumber("Opacity", &StreamerConfig::opacity, 20, 100, 1, "%", 100);

    auto* label = new InspectorTextField(
        "Streamer Label",
        Binding<QString>{[this] {
                             const auto& list = selectedList();
                             return list.empty() ? QString() : QString::fromStdString(list.front()->label.value_or(std::string()));
                         },
                         [&app](QString text) {
                             // Stored as typed: spaces at either end stay.
                             const std::string value = text.toStdString();
                             app.changeSelectedStreamers([value](StreamerConfig& s) {
                                 // An emptied field removes the label instead of storing an empty
                                 // one, so the rows of the list go back to the colour's name.
                                 s.label = value.empty() ? std::nullopt : std::optional<std::string>(value);
                             });
                         }},
        {.allowsEmpty = true, .heading = false});
    label->setFixedWidth(194);
    onRefresh([this, label] {
        // No label and an empty one read the same.
        const auto text = [](const StreamerConfig* s) { return s->label ? std::string_view(*s->label) : std::string_view(); };
        // The text views compared below point into the streamers' own labels, so they are used
        // only within this callback.
        const auto& list = selectedList();
        label->setMixed(list.empty() || std::any_of(list.begin(), list.end(), [&](const StreamerConfig* s) {
                            return text(s) != text(list.front());
                        }));
        label->boundTextChanged();
    });
    rows->addWidget(new InspectorField("Label", label));
}

void StreamerConfigView::buildList(QVBoxLayout* layout)
{
    AppState& app = state_;
    auto* heading = new QLabel("Streamers");
    heading->setFont(DS::systemFont(13, QFont::DemiBold));
    layout->addWidget(heading);
    layout->addSpacing(12);

    if (!app.embeddedMarkers().empty()) {
        auto* convert = new QPushButton(Icons::symbol(QStringLiteral("arrow.triangle.branch")),
                                        QStringLiteral("Convert Markers to Streamers"));
        convert->setObjectName("streamers.convertMarkers");
        convert->setToolTip("Convert all MIDI markers to streamers.");
        connect(convert, &QAbstractButton::clicked, this, [&app] { app.convertAllMarkersToStreamers(); });
        layout->addWidget(convert);
        layout->addSpacing(12);
    }

    // Without streamers a card with an add button takes the place of the list, and the return
    // skips the scroll area. The key in shape lists the streamers, so adding the first one changes
    // it.
    if (app.activeStreamers().empty()) {
        auto* card = new QFrame;
        card->setObjectName("streamers.empty");
        // The dot of the object name is escaped, because a style sheet would read ".empty" as a
        // class. Selecting by this name also keeps the border off the frames inside the card, as
        // labels are frames too.
        card->setStyleSheet(QString("QFrame#streamers\\.empty { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(DS::borderSubtle.name(), DS::border.name()));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(0, 32, 0, 32);
        column->setSpacing(12);
        auto* add = new WorkbenchButton("+  Add Streamer", false, false);
        add->setObjectName("streamers.add");
        add->setToolTip("Add Streamer at Playhead");
        add->setAccessibleName("Add Streamer at Playhead");
        // The playhead is read at the click and not when the button is built, since it moves in
        // between.
        connect(add, &QAbstractButton::clicked, this, [&app] { app.addNewStreamer(app.playheadPosition(), std::nullopt); });
        column->addWidget(add, 0, Qt::AlignHCenter);
        auto* none = new QLabel("No Streamers");
        none->setFont(DS::systemFont(13, QFont::Medium));
        ControlLabels::setTextColour(none, DS::textTertiary);
        column->addWidget(none, 0, Qt::AlignHCenter);
        layout->addWidget(card);
        layout->addSpacing(12);
        return;
    }

    auto* scroll = new QScrollArea;
    scroll->setObjectName("streamers.list");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto& streamer : app.activeStreamers()) {
        auto* row = new GlobalStreamerRowView(streamer, app);
        column->addWidget(row);
        // Only the selection needs following here; a changed name, travel time or colour alters
        // the key instead.
        onRefresh([row] { row->refresh(); });
    }
    scroll->setWidget(rows);
    rows->adjustSize();
    scroll->setMaximumHeight(180);
    // The area is as high as its rows up to 180 and scrolls beyond that. With rows 50 high and
    // gaps of 6, two rows need 106 and get it, while five would need 274 and get 180.
    scroll->setMinimumHeight(std::min(180, rows->sizeHint().height()));
    layout->addWidget(scroll);
}

void StreamerConfigView::buildPalette(QVBoxLayout* layout)
{
    AppState& app = state_;
    auto* section = new QVBoxLayout;
    section->setSpacing(12);
    layout->addLayout(section);

    auto* heading = new QHBoxLayout;
    auto* title = new QLabel("Color Palette");
    title->setFont(DS::systemFont(13, QFont::DemiBold));
    heading->addWidget(title);
    heading->addStretch(1);
    auto* add = new WorkbenchInlineButton(addingColor ? QString::fromUtf8("\u2715") : "+");
    add->setObjectName("palette.add");
    const QString addName = addingColor ? "Cancel New Color" : "Add Color to Palette";
    add->setToolTip(addName);
    add->setAccessibleName(addName);
    // The same button opens and cancels the form. Cancelling leaves newColorName as it is, so a
    // form opened again starts with the name typed before.
    connect(add, &QAbstractButton::clicked, this, [this] { setAddingColor(!addingColor); });
    heading->addWidget(add);
    section->addLayout(heading);

    if (addingColor) {
        auto* form = new QHBoxLayout;
        form->setSpacing(8);
        auto* picker = new WorkbenchInlineButton(QString());
        picker->setObjectName("palette.newColor");
        picker->setAccessibleName("New Palette Color");
        picker->setFixedSize(28, 28);
        picker->setIcon(QIcon());
        auto* chip = new ColorSwatchCircle(newColor, 18, picker);
        // Placed by hand, as the button has no layout: 5 on either side of an 18 wide chip fills
        // the 28 of the button.
        chip->move(5, 5);
        connect(picker, &QAbstractButton::clicked, this, [this] {
            // The dialog blocks until it is closed and returns an invalid colour when cancelled,
            // in which case the earlier choice stays.
            const QColor chosen = QColorDialog::getColor(newColor, this, "New Palette Color", QColorDialog::ShowAlphaChannel);
            if (chosen.isValid()) {
                newColor = chosen;
                updateNow();
            }
        });
        form->addWidget(picker);
        auto* name = new NumericTextInput("Color Name", {});
        name->setObjectName("palette.colorName");
        name->setPlaceholderText("Color Name");
        // The text comes from the member, so a name half typed survives a rebuild of the form, for
        // instance when a palette entry is removed meanwhile.
        name->setText(newColorName);
        auto* confirm = new WorkbenchButton("Add", false, true);
        confirm->setObjectName("palette.confirm");
        confirm->setEnabled(!newColorName.trimmed().isEmpty());
        name->edited = [this, name, confirm] {
            // Kept on each edit, because addPaletteColor reads the member and not the field. The
            // button needs a name with more than spaces in it.
            newColorName = name->text();
            confirm->setEnabled(!newColorName.trimmed().isEmpty());
        };
        // Any text may be committed: the edits have already stored it, so nothing is left to do or
        // to refuse.
        name->commit = [] { return true; };
        name->submit = [this] {
            // Queued: adding rebuilds the form this field belongs to.
            QMetaObject::invokeMethod(this, [this] { addPaletteColor(); }, Qt::QueuedConnection);
            return true;
        };
        name->cancel = [this] {
            // Queued as for submit, since closing the form removes the field whose callback is
            // still running.
            QMetaObject::invokeMethod(this, [this] { setAddingColor(false); }, Qt::QueuedConnection);
        };
        connect(confirm, &QAbstractButton::clicked, this, [this] { addPaletteColor(); });
        form->addWidget(name, 1);
        form->addWidget(confirm);
        section->addLayout(form);
        // The name field takes the keyboard once the form is shown.
        QMetaObject::invokeMethod(name, [name] { name->setFocus(); }, Qt::QueuedConnection);
    }

    if (!app.colorPalette().empty()) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        grid->setContentsMargins(0, 4, 0, 4);
        int index = 0;
        for (const auto& entry : app.colorPalette()) {
            // The callbacks hold copies of the entry and its id. The action they start may change
            // the palette itself, and a reference into it would then dangle.
            auto* swatch = new ColorPaletteSwatchView(
                entry, app, [&app, entry] { app.applyPaletteColor(entry); },
                [&app, id = entry.id] { app.removePaletteColor(id); });
            // Fills rows of four from the left: index 5 goes to row 1, column 1.
            grid->addWidget(swatch, index / 4, index % 4);
            onRefresh([swatch] { swatch->refresh(); });
            ++index;
        }
        // All four columns stretch alike even when fewer are filled, so two swatches keep their
        // usual places instead of spreading over the full width.
        for (int column = 0; column < 4; ++column)
            grid->setColumnStretch(column, 1);
        section->addLayout(grid);
    }
}

void StreamerConfigView::updated()
{
    // Locks the whole inspector, palette included, during playback and export, and unlocks it on
    // the first update after both have ended.
    setEnabled(!(state_.isPlaying() || state_.isExporting()));
}
