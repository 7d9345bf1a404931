// The appearance of the overlay elements as the inspector and the placement editor see it:
// visibility, one uniform text style per overlay text, and the undo steps of their edits.

#include "Overlay/OverlayPlacement.h"
#include "Overlay/ShowOverlayRenderer.h"
#include "Project/VelmoraProject.h"
#include "Show/ShowAppearance.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

namespace {

using E = AppearanceElement;

std::string name(AppearanceElement element)
{
    return std::string(toString(element));
}

template <class Alignment>
Alignment alignmentOf(const std::optional<std::string>& text)
{
    // "Center", an unknown text and an absent alignment all centre.
    if (text) {
        if (auto parsed = fromString<Alignment>(*text))
            return *parsed;
    }
    return Alignment::center;
}

template <class Alignment>
std::string textOf(Alignment alignment)
{
    return std::string(toString(alignment));
}

bool sameNumber(double a, double b)
{
    return a == b; // a NaN on either side differs
}

// Two absent values are equal, but an absent one differs from a present 0.
bool sameOptional(const std::optional<double>& a, const std::optional<double>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameNumber(*a, *b);
}

} // namespace

// An empty result means there is no state to report: a show text while no show is open, or the
// preview. setAppearanceVisible does nothing in that case.
std::optional<bool> AppState::appearanceIsVisible(AppearanceElement element) const
{
    switch (element) {
    case E::counter: return enableCounter();
    case E::cueName: return enableCueName();
    case E::timecode: return show() ? std::optional(show()->timecodeStyle.enabled) : std::nullopt;
    case E::nextCue: return show() ? std::optional(show()->nextCueStyle.enabled) : std::nullopt;
    case E::countdown: return show() ? std::optional(show()->countdownStyle.enabled) : std::nullopt;
    case E::streamers: return enableStreamers();
    // One element stands for two flags and counts as visible when either is on. A single bool
    // could not restore both, and hasVisibilitySwitch leaves this element out.
    case E::punches: return enablePunches() || enableFlutters();
    case E::strikeZone: return showHitZone();
    case E::blackBars: return showBlackBars();
    case E::preview: return std::nullopt;
    }
    return std::nullopt;
}

// Switches one element on or off as a single undo step. One closure serves the edit, its undo and
// its redo, so all three take the same path through the setters.
void AppState::setAppearanceVisible(bool visible, AppearanceElement element)
{
    if (!hasVisibilitySwitch(element) || isPlaying() || isExporting())
        return;
    // An element without a state, or one already in the wanted state, must not leave an empty step
    // in the undo history.
    const std::optional<bool> current = appearanceIsVisible(element);
    if (!current || *current == visible)
        return;
    auto apply = [this, element](bool value) {
        if (isText(element)) {
            // The style is read when the closure runs, not when the step is recorded. Replaying
            // the step therefore changes only the enabled flag and keeps the rest of the style as
            // it is at that moment.
            ShowOverlayStyle style = appearanceStyle(element);
            style.enabled = value;
            applyAppearanceStyle(style, element);
            // applyAppearanceStyle has already refreshed the shared appearance, so the text path
            // leaves before the refresh below.
            return;
        }
        if (element == E::streamers)
            setEnableStreamers(value);
        else if (element == E::strikeZone)
            setShowHitZone(value);
        else if (element == E::blackBars)
            setShowBlackBars(value);
        refreshSharedAppearance();
    };
    const bool old = *current;
    // The closures hold plain copies of the flags. Because of the check above, old is the opposite
    // of visible here, so undo really flips the element.
    pushGeneralUndo((visible ? "Show " : "Hide ") + name(element), [apply, old] { apply(old); },
                    [apply, visible] { apply(visible); });
    apply(visible);
}

// Gathers a text's look into one style value, the counterpart of applyAppearanceStyle. The three
// show texts come whole from the open show, or from the defaults when there is none, while the
// counter and the cue name are assembled from separate AppState properties. A field added to one
// side for those two must be added to the other, or edits to it are lost.
ShowOverlayStyle AppState::appearanceStyle(AppearanceElement element) const
{
    switch (element) {
    case E::timecode: return show() ? show()->timecodeStyle : ShowProject::defaultTimecodeStyle();
    case E::nextCue: return show() ? show()->nextCueStyle : ShowProject::defaultNextCueStyle();
    case E::countdown: return show() ? show()->countdownStyle : ShowProject::defaultCountdownStyle();
    default: break;
    }
    ShowOverlayStyle style;
    // Opacity and the anchor are constants for the counter and the cue name. applyAppearanceStyle
    // does not store them for these two, so only the offsets can carry a change of position.
    style.opacity = 1.0;
    style.x = 0.5;
    style.y = 0.94;
    if (element == E::counter) {
        style.enabled = enableCounter();
        style.fontName = textFontName();
        style.fontSize = counterFontSizePt();
        style.bold = counterFontBold();
        style.italic = counterFontItalic();
        style.underline = counterFontUnderline();
        style.colorHex = VelmoraProject::hexString(textColor());
        style.alignH = textOf(counterAlignH());
        style.alignV = textOf(counterAlignV());
        style.offsetX = counterX();
        style.offsetY = counterY();
        style.backgroundEnabled = counterBackgroundEnabled();
        style.backgroundHex = VelmoraProject::hexString(counterBackgroundColor());
        style.backgroundOpacity = counterBackgroundOpacity();
        return style;
    }
    // Every other element reads as the cue name.
    style.enabled = enableCueName();
    style.fontName = cueNameFontName();
    style.fontSize = cueNameFontSizePt();
    style.bold = cueNameFontBold();
    style.italic = cueNameFontItalic();
    style.underline = cueNameFontUnderline();
    style.colorHex = VelmoraProject::hexString(cueNameTextColor());
    style.alignH = textOf(cueNameAlignH());
    style.alignV = textOf(cueNameAlignV());
    style.offsetX = cueNameX();
    style.offsetY = cueNameY();
    style.backgroundEnabled = cueNameBackgroundEnabled();
    style.backgroundHex = VelmoraProject::hexString(cueNameBackgroundColor());
    style.backgroundOpacity = cueNameBackgroundOpacity();
    return style;
}

// Writes a style to wherever the element keeps it and records no undo step, which is left to the
// callers; undo closures can therefore call it without adding to the history. An element that is
// not a text, or a show text with no show open, stores nothing but still reaches the refresh at
// the end.
void AppState::applyAppearanceStyle(const ShowOverlayStyle& style, AppearanceElement element)
{
    // Colours go through sRGB both ways, so an unrelated edit never shifts them.
    if (element == E::counter) {
        setEnableCounter(style.enabled);
        setTextFontName(style.fontName);
        setCounterFontSizePt(style.fontSize);
        setCounterFontBold(style.bold);
        setCounterFontItalic(style.italic);
        setCounterFontUnderline(style.underline);
        setTextColor(ShowOverlayRenderer::color(style.colorHex));
        setCounterAlignH(alignmentOf<TextHorizontalAlignment>(style.alignH));
        setCounterAlignV(alignmentOf<TextVerticalAlignment>(style.alignV));
        // These properties have no absent state, so a missing offset is stored as 0 and reads back
        // as a present 0.
        setCounterX(style.offsetX.value_or(0));
        setCounterY(style.offsetY.value_or(0));
        setCounterBackgroundEnabled(style.backgroundEnabled);
        setCounterBackgroundColor(ShowOverlayRenderer::color(style.backgroundHex));
        setCounterBackgroundOpacity(style.backgroundOpacity);
    } else if (element == E::cueName) {
        setEnableCueName(style.enabled);
        setCueNameFontName(style.fontName);
        setCueNameFontSizePt(style.fontSize);
        setCueNameFontBold(style.bold);
        setCueNameFontItalic(style.italic);
        setCueNameFontUnderline(style.underline);
        setCueNameTextColor(ShowOverlayRenderer::color(style.colorHex));
        setCueNameAlignH(alignmentOf<TextHorizontalAlignment>(style.alignH));
        setCueNameAlignV(alignmentOf<TextVerticalAlignment>(style.alignV));
        setCueNameX(style.offsetX.value_or(0));
        setCueNameY(style.offsetY.value_or(0));
        setCueNameBackgroundEnabled(style.backgroundEnabled);
        setCueNameBackgroundColor(ShowOverlayRenderer::color(style.backgroundHex));
        setCueNameBackgroundOpacity(style.backgroundOpacity);
    } else if (show() && needsShow(element)) {
        modifyShow([&](std::optional<ShowProject>& project) {
            // needsShow admits just three elements, so the last branch can only be the countdown.
            // An element added to needsShow needs its own branch here, or it would overwrite the
            // countdown's style.
            ShowOverlayStyle& target = element == E::timecode  ? project->timecodeStyle
                                       : element == E::nextCue ? project->nextCueStyle
                                                               : project->countdownStyle;
            target = style;
        });
    }
    refreshSharedAppearance();
}

// Copies the current look into the open show and marks the document as changed. Call it after the
// setters: the appearance is built from the state as it stands, so an earlier call would store the
// old look.
void AppState::refreshSharedAppearance()
{
    if (show()) {
        ShowAppearance appearance{VelmoraProject(*this)};
        modifyShow([&](std::optional<ShowProject>& project) { project->appearance = std::move(appearance); });
    }
    setHasUnsavedChanges(true);
}

// Both functions and the undo closures they create hold a bare this, so the AppState must outlive
// the binding and its undo steps.
AppearanceBinding AppState::appearanceBinding(AppearanceElement element)
{
    AppearanceBinding binding;
    binding.get = [this, element] { return appearanceStyle(element); };
    binding.set = [this, element](const ShowOverlayStyle& style) {
        const ShowOverlayStyle old = appearanceStyle(element);
        // Editors may write back an unchanged value, and that must not create an undo step.
        if (old == style)
            return;
        auto apply = [this, element](const ShowOverlayStyle& value) {
            applyAppearanceStyle(value, element);
            // Sent on undo and redo only. The direct edit below calls applyAppearanceStyle itself,
            // so a listener hears of changes that come from the history and not of the editor's
            // own writes.
            historyAppearance().send(element);
        };
        // Both complete styles are captured by value, so undo puts back every stored field and not
        // just the one named in the title.
        pushGeneralUndo(appearanceAction(old, style, element), [apply, old] { apply(old); },
                        [apply, style] { apply(style); });
        applyAppearanceStyle(style, element);
    };
    return binding;
}

// Names the undo step after the first difference found in a fixed order, so a change of both font
// and colour on the counter reads "Change Counter Font". A difference that no test covers, such as
// the enabled flag, ends as "Appearance".
std::string AppState::appearanceAction(const ShowOverlayStyle& from, const ShowOverlayStyle& to,
                                       AppearanceElement element)
{
    const std::string change = "Change " + name(element) + " ";
    if (from.fontName != to.fontName)
        return change + "Font";
    if (!sameNumber(from.fontSize, to.fontSize))
        return change + "Font Size";
    if (from.bold != to.bold || from.italic != to.italic || from.underline != to.underline)
        return change + "Font Style";
    if (from.alignH != to.alignH || from.alignV != to.alignV)
        return change + "Alignment";
    if (!sameOptional(from.offsetX, to.offsetX) || !sameOptional(from.offsetY, to.offsetY) ||
        !sameNumber(from.x, to.x) || !sameNumber(from.y, to.y))
        return "Move " + name(element);
    if (from.colorHex != to.colorHex)
        return change + "Color";
    if (from.backgroundEnabled != to.backgroundEnabled || from.backgroundHex != to.backgroundHex ||
        !sameNumber(from.backgroundOpacity, to.backgroundOpacity))
        return change + "Background";
    return change + "Appearance";
}

// Moves an overlay text by a step as one undo entry; other elements are ignored, as is any call
// during playback or export.
void AppState::nudgeOverlay(AppearanceElement element, double x, double y)
{
    if (!isText(element) || isPlaying() || isExporting())
        return;
    // Must come before the style is read. A pending edit committed later would be missing from
    // old, and undoing the move would then wipe it out. If the commit is refused, the move is
    // dropped.
    if (!DocumentEditing::requestCommit())
        return;
    const ShowOverlayStyle old = appearanceStyle(element);
    const ShowOverlayStyle moved = OverlayPlacement::shift(old, x, y, 1);
    // A shift that ends where it began leaves no undo step.
    if (moved == old)
        return;
    pushGeneralUndo("Move " + name(element), [this, element, old] { applyAppearanceStyle(old, element); },
                    [this, element, moved] { applyAppearanceStyle(moved, element); });
    applyAppearanceStyle(moved, element);
}
