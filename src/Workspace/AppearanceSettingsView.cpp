/*
 * Fills the inspector page with the controls for the overlay element that the presentation
 * currently names. Both the app state and the presentation schedule updates; shape() condenses the
 * facts that call for different controls, build() creates them through buildText() or
 * buildGraphic(), and updated() handles scrolling and enabling. The controls read and write
 * AppState through small closures, and each registers a call with onRefresh() to take up changed
 * values. Edits are recorded as named undo steps, either by undoable() or by an explicit
 * pushGeneralUndo().
 */
#include "Workspace/AppearanceSettingsView.h"

#include "Controls/AppearanceToggle.h"
#include "Controls/ColorWell.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorTextField.h"
#include "Overlay/OverlayStyleEditor.h"
#include "Overlay/RenderingConstants.h"
#include "Platform/UserInteraction.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Workspace/InspectorSettingControls.h"
#include "Workspace/WorkspacePresentation.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace InspectorSettingControls;

namespace {

// Passes the length along with the pointer, so the name needs no terminating zero. The result is
// also part of the group identifier in buildText() and the first line of shape().
QString rawName(AppearanceElement element)
{
    const auto name = toString(element);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Turns a shown percentage into a stored proportion. With the punch limits 0.05 and 0.5 and the
// default 0.35, 20 gives 0.2, 80 is cut to 0.5, 2 is raised to 0.05, and 0 or -5 gives 0.35. The
// negated comparison also catches NaN, which compares false with everything; without the finite
// test, infinity would be clamped to the upper limit instead of giving the default.
double limitedOrDefault(double shownPercent, double lower, double upper, double fallback)
{
    const double value = shownPercent / 100;
    if (!(value > 0) || !std::isfinite(value))
        return fallback;
    return std::clamp(value, lower, upper);
}

} // namespace

AppearanceSettingsView::AppearanceSettingsView(AppState& state, WorkspacePresentation& presentation, QWidget* parent)
    : StateFollowingView(parent), state_(state), presentation_(presentation)
{
    // The scroll anchor the page asks for when another element is chosen.
    setObjectName("appearance-top");
    setFont(DS::systemFont(13));
    // The state announces changes before making them, so the update is scheduled; reading at once
    // would still find the old values.
    connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    connect(&presentation_, &WorkspacePresentation::changed, this, &StateFollowingView::scheduleUpdate);
    // Comes before the first update, so that the page is not first built for a show text while no
    // show is open. The update itself belongs in this constructor, because the overrides cannot be
    // reached while the base part is being constructed.
    fallBackWithoutShow();
    updateNow();
}

// Static with a plain signature, so buildGraphic() can pass it as a function pointer, and typing,
// undo and redo share one rule.
double AppearanceSettingsView::punchSizeFrom(double shownPercent)
{
    using namespace RenderingConstants;
    return limitedOrDefault(shownPercent, punchRadiusMinimum, punchRadiusMaximum, punchRadiusProportion);
}

// A shown 15 is 0.15 and is cut to 0.1, while 0 gives the default 0.015.
double AppearanceSettingsView::hitZoneWidthFrom(double shownPercent)
{
    using namespace RenderingConstants;
    return limitedOrDefault(shownPercent, hitZoneWidthMinimum, hitZoneWidthMaximum, hitZoneWidthProportion);
}

void AppearanceSettingsView::chooseFlashDuration(AppState& state, bool custom)
{
    // Must precede reading the old length: an editor that is still open may commit a new one, and
    // undo would otherwise return to an outdated value.
    if (!DocumentEditing::requestCommit())
        return; // the refusal has beeped
    const double before = state.punchDurationMS();
    // A length above 0 counts as custom, so equality here means that the wanted mode is already
    // set and no undo step is due.
    if ((before > 0) == custom)
        return;
    // Custom starts at 80 whatever was set earlier. From 120, choosing one project frame stores 0
    // and undo brings back 120, but choosing Custom again gives 80.
    const double after = custom ? 80 : 0;
    // Holds the state and no page, so the undo step does not depend on the inspector still
    // existing. The refresh belongs to the closure so that undo and redo repeat it too.
    auto apply = [&state](double length) {
        state.setPunchDurationMS(length);
        state.refreshSharedAppearance();
    };
    state.pushGeneralUndo("Change Flash Duration", [apply, before] { apply(before); }, [apply, after] { apply(after); });
    apply(after);
}

void AppearanceSettingsView::fallBackWithoutShow()
{
    if (!state_.show() && needsShow(presentation_.appearanceElement()))
        presentation_.setAppearanceElement(AppearanceElement::counter);
}

// The fallback is otherwise called only by the constructor, so a show that closed while the page
// was hidden is caught here, before the base class handles the event.
void AppearanceSettingsView::showEvent(QShowEvent* event)
{
    fallBackWithoutShow();
    StateFollowingView::showEvent(event);
}

// Names the facts the set of controls depends on. Going from one project frame to custom turns the
// last line from 0 to 1, which is when the Flash Length row is needed; going from 80 to 90 ms
// leaves the text unchanged, and a refresh of the existing field is enough.
QString AppearanceSettingsView::shape()
{
    return QStringList{rawName(presentation_.appearanceElement()), QString::number(state_.show().has_value()),
                       QString::number(state_.punchDurationMS() > 0)}
        .join('\n');
}

void AppearanceSettingsView::updated()
{
    const AppearanceElement element = presentation_.appearanceElement();
    // Scrolls only when a different element was shown before, so neither the first update nor a
    // mere value change moves the page. The target must match the object name set in the
    // constructor.
    if (shownElement_ && *shownElement_ != element)
        presentation_.setInspectorScrollTarget(std::string("appearance-top"));
    shownElement_ = element;
    // Evaluated on each update, so the controls become usable again once neither playback nor
    // export is running.
    content()->setEnabled(!(state_.isPlaying() || state_.isExporting()));
}

void AppearanceSettingsView::build(QVBoxLayout* layout)
{
    layout->setSpacing(0);
    // Graphic elements have no style editor; without this reset, styleEditor() would still return
    // the one from an earlier build.
    styleEditor_ = nullptr;
    const AppearanceElement element = presentation_.appearanceElement();
    if (isText(element))
        buildText(layout, element);
    else
        buildGraphic(layout, element);
    layout->addStretch(1);
}

void AppearanceSettingsView::buildText(QVBoxLayout* layout, AppearanceElement element)
{
    // A local reference lets the closures below capture the app state itself. Using state_ inside
    // them would capture this page, which undo steps may outlive.
    AppState& state = state_;
    const QString name = rawName(element);
    styleEditor_ = new OverlayStyleEditor(name, state.appearanceBinding(element), needsShow(element));
    layout->addWidget(styleEditor_);
    // The refresh closure takes its own copy of the pointer, since the member is reset at the next
    // build.
    OverlayStyleEditor* editor = styleEditor_;
    onRefresh([editor] { editor->refresh(); });

    // Creates a field and registers its refresh in one step. Empty input is allowed because a
    // cleared label or prefix is a valid choice.
    auto textField = [&](const QString& label, Binding<QString> text) {
        InspectorTextField::Options options;
        options.allowsEmpty = true;
        auto* field = new InspectorTextField(label, std::move(text), options);
        field->setFixedWidth(194);
        onRefresh([field] { field->boundTextChanged(); });
        return field;
    };
    auto toggle = [&](const QString& title, Binding<bool> isOn) {
        auto* row = toggleSettingRow(title, std::move(isOn), QString(), false);
        onRefresh([row] { row->refresh(); });
        return row;
    };
    // The show's own labels: stored in the open show; without one they read as the show's defaults.
    auto showText = [&state](auto field, std::string fallback) {
        // The accessor and the fallback are copied into the closure, as both parameters are gone
        // when it runs. Whether a show is open is asked at each read, not once at build time.
        return [&state, field, fallback] {
            return state.show() ? QString::fromStdString(field(*state.show())) : QString::fromStdString(fallback);
        };
    };
    // Wraps a change to the show as a setter. The optional is dereferenced only after the test
    // just before it, which is repeated at each call because undo can run long after the page was
    // built.
    auto storeInShow = [&state](auto change) {
        return [&state, change](auto value) {
            if (state.show())
                state.modifyShow([&](std::optional<ShowProject>& show) { change(*show, value); });
            state.setHasUnsavedChanges(true);
        };
    };

    // Only the next cue, the countdown and the counter have a label group; the other texts end
    // with their style editor.
    if (element == AppearanceElement::nextCue || element == AppearanceElement::countdown) {
        auto* labels = new RememberedInspectorGroup("Labels", "appearance." + name + ".labels", false);
        if (element == AppearanceElement::nextCue) {
            labels->contentLayout()->addWidget(settingRow(
                "Prefix", textField("Next Cue Prefix",
                                    undoable<QString>(state, "Change Next Cue Prefix",
                                                      showText([](const ShowProject& s) { return s.nextCuePrefix; },
                                                               "Next Cue:"),
                                                      storeInShow([](ShowProject& s, const QString& text) {
                                                          s.nextCuePrefix = text.toStdString();
                                                      })))));
            // Reads as on while no show is open, just as the prefix above then reads "Next Cue:".
            labels->contentLayout()->addWidget(toggle(
                "Between Cues Only",
                undoable<bool>(state, "Change Next Cue Visibility",
                               [&state] { return state.show() ? state.show()->nextCueOnlyInGaps : true; },
                               storeInShow([](ShowProject& s, bool on) { s.nextCueOnlyInGaps = on; }))));
        } else {
            // The stored prefix is optional. A prefix that was never set and one that was cleared
            // both appear as empty text, but only the cleared one holds a value.
            labels->contentLayout()->addWidget(settingRow(
                "Prefix",
                textField("Countdown Prefix",
                          undoable<QString>(state, "Change Countdown Prefix",
                                            showText([](const ShowProject& s) { return s.countdownPrefix.value_or(""); },
                                                     ""),
                                            // Present even when cleared: an empty prefix is a choice.
                                            storeInShow([](ShowProject& s, const QString& text) {
                                                s.countdownPrefix = text.toStdString();
                                            })))));
        }
        layout->addWidget(labels);
    } else if (element == AppearanceElement::counter) {
        auto* labels = new RememberedInspectorGroup("Labels", "appearance.Counter.labels", false);
        // The five counter settings belong to AppState and not to the show, so they can be edited
        // with no show open. This wrapper adds the refresh after each write, so no single setter
        // has to remember it.
        auto shared = [&state](auto write) {
            return [&state, write](auto value) {
                write(value);
                state.refreshSharedAppearance();
            };
        };
        labels->contentLayout()->addWidget(
            toggle("Count-In", undoable<bool>(state, "Change Count-In Visibility",
                                              [&state] { return state.enableCountInOverlay(); },
                                              shared([&state](bool on) { state.setEnableCountInOverlay(on); }))));
        labels->contentLayout()->addWidget(
            toggle("Meter", undoable<bool>(state, "Change Meter Visibility", [&state] { return state.enableMeterOverlay(); },
                                           shared([&state](bool on) { state.setEnableMeterOverlay(on); }))));
        labels->contentLayout()->addWidget(settingRow(
            "End Label", textField("End Label", undoable<QString>(
                                                    state, "Change End Label",
                                                    [&state] { return QString::fromStdString(state.endLabel()); },
                                                    shared([&state](const QString& text) {
                                                        state.setEndLabel(text.toStdString());
                                                    })))));
        labels->contentLayout()->addWidget(settingRow(
            "Count-In Label", textField("Count-In Label", undoable<QString>(
                                                              state, "Change Count-In Label",
                                                              [&state] { return QString::fromStdString(state.countInLabel()); },
                                                              shared([&state](const QString& text) {
                                                                  state.setCountInLabel(text.toStdString());
                                                              })))));
        auto* meterColor = new ColorWell("Meter Color",
                                         undoable<QColor>(state, "Change Meter Color", [&state] { return state.meterTextColor(); },
                                                          shared([&state](const QColor& c) { state.setMeterTextColor(c); })),
                                         true);
        onRefresh([meterColor] { meterColor->refresh(); });
        labels->contentLayout()->addWidget(settingRow("Meter Color", meterColor));
        layout->addWidget(labels);
    }
}

// The helpers capture locals by reference and are used only during this call. The closures they
// hand to controls and undo steps run later, so those copy their setters and rules and refer only
// to the app state.
void AppearanceSettingsView::buildGraphic(QVBoxLayout* layout, AppearanceElement element)
{
    AppState& state = state_;
    auto addRow = [&](const QString& title, QWidget* control, const QString& help) {
        InspectorField* row = settingRow(title, control);
        if (!help.isEmpty())
            row->setToolTip(help);
        layout->addWidget(row);
    };
    auto shared = [&state](auto write) {
        return [&state, write](auto value) {
            write(value);
            state.refreshSharedAppearance();
        };
    };
    auto savePreferences = [&state] { state.savePreferences(); };
    // The slider works on the stored proportion directly, from the given lower limit to 1.0, with
    // no conversion to percent. The setter goes through shared(), so each write is followed by a
    // refresh. Whether playback is running is read once, when the field is built.
    auto percentage = [&](const QString& label, const std::string& undoName, double lower,
                          std::function<double()> get, std::function<void(double)> set) {
        auto* field = new PercentageSliderField(undoable<double>(state, undoName, std::move(get), shared(std::move(set))),
                                                lower, 1.0, savePreferences, {}, state.isPlaying(), label);
        onRefresh([field] { field->boundValueChanged(); });
        return field;
    };
    auto colorWell = [&](const QString& label, const std::string& undoName, std::function<QColor()> get,
                         std::function<void(QColor)> set) {
        auto* well = new ColorWell(label, undoable<QColor>(state, undoName, std::move(get), std::move(set)), true);
        onRefresh([well] { well->refresh(); });
        return well;
    };
    // A size field whose stored value goes through a rule; undo and redo apply the same rule.
    auto ruledPercent = [&](const QString& label, const char* undoName, double lower, double upper, double step,
                            std::function<double()> get, std::function<void(double)> store, double (*rule)(double)) {
        // The getter multiplies by 100 and the rule divides again. A stored 0.35 shows as 35;
        // entering 60 gives 0.6, which the punch rule cuts to 0.5, so the next read shows 50.
        auto* field = draggableStepperField(
            Binding<double>{[get] { return get() * 100; }, [store, rule](double shown) { store(rule(shown)); }}, label,
            lower, upper, step, " %", 2, false, [&state, store, rule, undoName](double before, double after) {
                // Both values are shown percentages, not stored proportions, so they must pass
                // through the rule before being stored. Undoing to 35 stores 0.35. The closure
                // keeps undoName as a bare pointer, so callers must pass a string that lasts, such
                // as a literal.
                state.pushGeneralUndo(
                    undoName, [store, rule, before] { store(rule(before)); }, [store, rule, after] { store(rule(after)); });
            });
        onRefresh([field] { field->boundValueChanged(); });
        return field;
    };

    switch (element) {
    case AppearanceElement::streamers:
        // Starts at 0.2, so this slider cannot make streamers fully transparent; the other two
        // opacity sliders start at 0.
        addRow("Opacity",
               percentage("Global streamer opacity", "Change Streamer Opacity", 0.2,
                          [&state] { return state.streamerOpacity(); }, [&state](double v) { state.setStreamerOpacity(v); }),
               "Global streamer opacity");
        break;
    // Punches and flutters are switched separately but share the color, size, opacity and duration
    // below. The braces give the locals their own scope: without them, jumping to a later case
    // would cross their initialization, which C++ rejects.
    case AppearanceElement::punches: {
        auto* punches = toggleSettingRow(
            "Punches",
            undoable<bool>(state, "Change Punch Visibility", [&state] { return state.enablePunches(); },
                           [&state](bool on) { state.setEnablePunches(on); }),
            "Flash at each punch, including the flash at the end of every streamer", true);
        onRefresh([punches] { punches->refresh(); });
        layout->addWidget(punches);
        auto* flutters = toggleSettingRow(
            "Flutters",
            undoable<bool>(state, "Change Flutter Visibility", [&state] { return state.enableFlutters(); },
                           [&state](bool on) { state.setEnableFlutters(on); }),
            "Flutter flash sequences", true);
        onRefresh([flutters] { flutters->refresh(); });
        layout->addWidget(flutters);
        addRow("Color",
               colorWell("Punch and flutter color", "Change Flash Color", [&state] { return state.punchColor(); },
                         [&state](QColor c) { state.setPunchColor(c); }),
               "Color of punch and flutter flashes");
        addRow("Size",
               ruledPercent("Punch size", "Change Flash Size", RenderingConstants::punchRadiusPercentMinimum,
                            RenderingConstants::punchRadiusPercentMaximum, 1, [&state] { return state.punchSize(); },
                            [&state](double v) { state.setPunchSize(v); }, &AppearanceSettingsView::punchSizeFrom),
               QString::fromUtf8("Punch radius as a percentage of content height \u2014 50% touches top and bottom"));
        addRow("Opacity",
               percentage("Punch and flutter opacity", "Change Flash Opacity", 0, [&state] { return state.punchOpacity(); },
                          [&state](double v) { state.setPunchOpacity(v); }),
               "Punch and flutter opacity");
        auto* duration = new InspectorMenu("Flash Duration");
        // A plain binding, because chooseFlashDuration() records its own undo step; wrapping it in
        // undoable() would record a second one for the same choice.
        duration->configure<bool>(Binding<bool>{[&state] { return state.punchDurationMS() > 0; },
                                                [&state](bool custom) { chooseFlashDuration(state, custom); }},
                                  {{"One Project Frame", false}, {"Custom", true}});
        onRefresh([duration] { duration->refresh(); });
        addRow("Duration", duration, QString());
        // The same test is part of shape(), so the row comes and goes with the chosen mode. The
        // two conditions must stay in step.
        if (state.punchDurationMS() > 0) {
            // Starting at 1 ms keeps the length above 0, the value that stands for one project
            // frame, so editing the length cannot switch the mode.
            InspectorNumberField::Options options = stepperOptions(1, 1000, 1, 1, "ms", true);
            auto* length = new InspectorNumberField(
                "Flash Length",
                undoable<double>(state, "Change Flash Length", [&state] { return state.punchDurationMS(); },
                                 shared([&state](double ms) { state.setPunchDurationMS(ms); })),
                options);
            onRefresh([length] { length->boundValueChanged(); });
            addRow("Flash Length", length, QString());
        }
        break;
    }
    case AppearanceElement::strikeZone:
        addRow("Color",
               colorWell("Strike zone color", "Change Strike Zone Color", [&state] { return state.hitZoneColor(); },
                         [&state](QColor c) { state.setHitZoneColor(c); }),
               "Color of the strike zone at the right edge");
        // Uses steps of 0.1 where the punch size uses 1, since the whole range runs only from 0.2
        // to 10 percent. The field's percent limits should agree with the proportion limits in
        // hitZoneWidthFrom(), which has the last word: a shown 12 would be stored as 0.1.
        addRow("Width",
               ruledPercent("Strike zone width", "Change Strike Zone Width", RenderingConstants::hitZoneWidthPercentMinimum,
                            RenderingConstants::hitZoneWidthPercentMaximum, 0.1,
                            [&state] { return state.hitZoneWidth(); }, [&state](double v) { state.setHitZoneWidth(v); },
                            &AppearanceSettingsView::hitZoneWidthFrom),
               "Strike zone width as a percentage of frame width.");
        addRow("Opacity",
               percentage("Strike zone opacity", "Change Strike Zone Opacity", 0, [&state] { return state.hitZoneOpacity(); },
                          [&state](double v) { state.setHitZoneOpacity(v); }),
               "Strike zone opacity");
        break;
    case AppearanceElement::blackBars: {
        using Ratio = AppStateTypes::LetterboxAspectRatio;
        auto* ratio = new InspectorMenu("Aspect Ratio");
        // The menu texts are only labels; the enum value is what is read, stored and restored by
        // undo. A new ratio therefore needs an entry here to be selectable.
        ratio->configure<Ratio>(undoable<Ratio>(state, "Change Black Bars", [&state] { return state.letterboxAspectRatio(); },
                                                [&state](Ratio r) { state.setLetterboxAspectRatio(r); }),
                                {{"16:9", Ratio::sixteenByNine},
                                 {"1.85:1", Ratio::flat},
                                 {"2.35:1", Ratio::scope235},
                                 {"2.39:1", Ratio::scope239}});
        onRefresh([ratio] { ratio->refresh(); });
        addRow("Aspect Ratio", ratio, "Aspect ratio for letterbox bars (16:9, 1.85:1, 2.35:1, 2.39:1)");
        break;
    }
    case AppearanceElement::preview:
        addRow("Background",
               colorWell("Preview background color", "Change Preview Background",
                         [&state] { return state.previewBackgroundColor(); },
                         [&state](QColor c) { state.setPreviewBackgroundColor(c); }),
               "Workspace background; not an exported overlay.");
        break;
    // build() sends the text elements to buildText(), so no rows are needed for them here.
    default:
        break;
    }
}
