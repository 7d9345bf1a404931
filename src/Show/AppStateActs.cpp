// The acts of a show: switching, adding, renaming, reordering and removing them, and the switch
// between film mode and cue mode.

#include "CueModel/StoredFormat.h"
#include "CueModel/TextTrimming.h"
#include "Platform/UserInteraction.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <set>

using namespace ShowWorkingCue;

namespace {

// Posts the editors' commit request; a refusal beeps (once: the request does).
bool commitEditors()
{
    return DocumentEditing::requestCommit();
}

} // namespace

// What belongs to the outgoing act is saved before selectedActID changes: its edits, its cue and
// its film position. True means that the act is active at the end, including when it already was
// and nothing had to be done.
bool AppState::selectAct(const Uuid& actID, bool restoringExport)
{
    // An export makes the state busy, yet the act has to be put back around it, so
    // `restoringExport` lets this one case through unless a save is running.
    if (busy(*this) && !(restoringExport && isExporting() && !isSavingShow()))
        return false;
    if (!show() || std::none_of(show()->acts.begin(), show()->acts.end(), [&](const ShowAct& a) { return a.id == actID; }))
        return false;
    if (show()->activeAct()->id == actID)
        return true;
    if (!commitEditors())
        return false;
    setIsPlaying(false);
    captureCurrentCue();
    // filmTime has to be read while the outgoing act is still selected, as it is filed under that
    // act's identifier.
    actPositions[show()->activeAct()->id] = filmTime();
    // A new token makes film loads and film choices begun for the outgoing act fail their checks.
    importGeneration = Uuid::random();
    modifyShow([&](std::optional<ShowProject>& open) { open->selectedActID = actID; });
    const auto remembered = actPositions.find(actID);
    showPosition = remembered == actPositions.end() ? 0.0 : remembered->second;
    // The old cue's working state is emptied before another is installed, so an act without cues
    // starts blank.
    clearCueForActSwitch();

    const ShowAct* act = show()->activeAct();
    // The act's remembered cue is taken first, then its first cue. With neither, the act opens in
    // film mode at its remembered position.
    std::optional<Uuid> cue = act->selectedCueID;
    if (!cue && !act->cues.empty())
        cue = act->cues.front().id;
    if (!cue)
        setIsShowPlayback(true);
    else
        installShowCue(*cue, false);
    if (isShowPlayback())
        seekFilm(showPosition);
    else
        setPlayheadPosition(startPosition(*this));
    loadActiveActFilm(restoringExport);
    filmTimePublisher().send(filmTime());
    return true;
}

void AppState::clearCueForActSwitch()
{
    setMidiParser(nullptr);
    setMidiFileURL(std::nullopt);
    setEmbeddedMarkers({});
    setActiveStreamers({});
    setActivePunches({});
    ++flashRevision;
    setActiveFlutters({});
    ++flashRevision;
    setSelectedStreamerIDs({});
    setSelectedPunchIDs({});
    setSelectedFlutterIDs({});
    streamerSelection = {};
    punchSelection = {};
    flutterSelection = {};
    setClickEvents(std::nullopt);
    refreshClickOut();
    setClickOutEnabled(false);
    refreshClickOut();
    setSelectedClickEventID(std::nullopt);
    setCueName(std::string());
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    smpteTimecode = act ? act->origin : "01:00:00:00";
    setPlayheadPosition(0);
    playheadTime = 0;
    // The steps recorded so far go with the switch, so undo can't reach back into the act that was
    // left.
    setUndoStack({});
    setRedoStack({});
}

std::optional<Uuid> AppState::addAct()
{
    if (busy(*this) || !commitEditors())
        return std::nullopt;
    ensureShow();
    captureCurrentCue();
    ShowAct act;
    act.id = Uuid::random();
    // The new act takes its rate from the act that is active now, so this must be read before
    // selectAct moves on.
    act.frameRate = show()->activeAct()->frameRate;
    std::set<std::string> names;
    for (const ShowAct& existing : show()->acts)
        names.insert(existing.name);
    // The search starts at the count plus one and climbs past names in use: with "Act 1" and "Act
    // 3", it tries 3, finds it taken and settles on "Act 4".
    std::size_t number = show()->acts.size() + 1;
    while (names.contains("Act " + std::to_string(number)))
        ++number;
    act.name = "Act " + std::to_string(number);
    const Uuid id = act.id;
    modifyShow([&](std::optional<ShowProject>& open) { open->acts.push_back(std::move(act)); });
    selectAct(id, false);
    setIsShowPlayback(true);
    setHasUnsavedChanges(true);
    return id;
}

// renameAct and both of its undo closures come through here. An act that no longer exists is left
// alone, so an old step does nothing.
void AppState::applyActName(const Uuid& actID, const std::string& name)
{
    if (!show())
        return;
    const auto& acts = show()->acts;
    if (std::none_of(acts.begin(), acts.end(), [&](const ShowAct& a) { return a.id == actID; }))
        return;
    modifyShow([&](std::optional<ShowProject>& open) {
        for (ShowAct& act : open->acts)
            if (act.id == actID)
                act.name = StoredFormat::validUTF8(name);
    });
    setHasUnsavedChanges(true);
}

void AppState::renameAct(const std::string& name)
{
    if (busy(*this) || !show())
        return;
    const std::string clean(trimmingAsciiWhitespace(name));
    const ShowAct* act = show()->activeAct();
    // A name that is blank after trimming or the same as before is dropped, so it adds no undo
    // step.
    if (clean.empty() || act->name == clean)
        return;
    const Uuid id = act->id;
    const std::string old = act->name;
    const QPointer<AppState> self(this);
    pushGeneralUndo("Rename Act", [self, id, old] { if (self) self->applyActName(id, old); },
                    [self, id, clean] { if (self) self->applyActName(id, clean); });
    applyActName(id, clean);
}

void AppState::applyActOrder(const std::vector<Uuid>& order)
{
    if (!show())
        return;
    std::set<Uuid> wanted(order.begin(), order.end());
    std::set<Uuid> present;
    for (const ShowAct& act : show()->acts)
        present.insert(act.id);
    // The sizes are compared as well because a set hides duplicates: A, A, B has the same set as
    // A, B but would put A into the show twice.
    if (wanted != present || order.size() != show()->acts.size())
        return;
    modifyShow([&](std::optional<ShowProject>& open) {
        // The active act is pinned by its identifier before the list is rebuilt, so the selection
        // follows the act and not its place.
        open->selectedActID = open->activeAct()->id;
        std::vector<ShowAct> reordered;
        for (const Uuid& id : order)
            for (const ShowAct& act : open->acts)
                if (act.id == id)
                    reordered.push_back(act);
        open->acts = std::move(reordered);
    });
    setHasUnsavedChanges(true);
}

void AppState::moveAct(int offset)
{
    if (busy(*this) || !show() || !commitEditors())
        return;
    const auto i = static_cast<std::ptrdiff_t>(show()->activeIndex());
    // The target is signed so that moving the first act by -1 gives -1 and is refused, not wrapped
    // to a huge index. The two acts swap places, and acts between them stay where they are.
    const std::ptrdiff_t t = i + offset;
    if (t < 0 || t >= static_cast<std::ptrdiff_t>(show()->acts.size()))
        return;
    std::vector<Uuid> before;
    for (const ShowAct& act : show()->acts)
        before.push_back(act.id);
    std::vector<Uuid> after = before;
    std::swap(after[std::size_t(i)], after[std::size_t(t)]);
    const QPointer<AppState> self(this);
    pushGeneralUndo("Reorder Acts", [self, before] { if (self) self->applyActOrder(before); },
                    [self, after] { if (self) self->applyActOrder(after); });
    applyActOrder(after);
}

void AppState::removeActiveAct()
{
    if (busy(*this) || !show() || show()->acts.size() < 2)
        return;
    const ShowAct* act = show()->activeAct();
    UserInteraction::Alert alert;
    alert.title = "Remove " + act->name + "?";
    alert.message = "Its cues and running-order film segments will be removed from this show. Original media will not "
                    "be changed.";
    alert.buttons = {"Cancel", "Remove Act"};
    const Uuid id = act->id;
    // "Cancel" is button 0, so just the answer 1 removes the act; commitActRemoval then repeats
    // the checks, as the show may have changed during the question.
    if (UserInteraction::current().runAlert(alert) == 1)
        commitActRemoval(id);
}

bool AppState::commitActRemoval(const Uuid& actID)
{
    if (busy(*this) || !show() || show()->acts.size() < 2)
        return false;
    const auto& acts = show()->acts;
    const auto removed = std::find_if(acts.begin(), acts.end(), [&](const ShowAct& a) { return a.id == actID; });
    if (removed == acts.end())
        return false;
    const bool wasFirst = removed == acts.begin();
    // These identifiers are copied, and the act is looked up again below, because selectAct
    // modifies the show and `acts` and `removed` should not be relied on after it.
    const Uuid firstActID = acts.front().id;
    const Uuid replacement = wasFirst ? acts[1].id : acts.front().id;
    // An active act is left before it is removed. If that switch is refused, for instance by an
    // editor that won't commit, nothing has been removed yet.
    if (show()->activeAct()->id == actID && !selectAct(replacement, false))
        return false;

    const ShowAct gone = *std::find_if(show()->acts.begin(), show()->acts.end(), [&](const ShowAct& a) { return a.id == actID; });
    modifyShow([&](std::optional<ShowProject>& open) {
        if (auto& live = open->liveSettings) {
            if (live->audioActID == actID)
                live->selectAudioAct(replacement, firstActID);
            std::erase_if(live->items, [&](const LiveRunItem& item) {
                // A film item without an act identifier is tied to the first act, so it goes when
                // that act is the one removed.
                return item.actID == actID || (wasFirst && item.kind == LiveItemKind::film && !item.actID);
            });
            if (live->actAudio)
                live->actAudio->erase(actID);
        }
        std::erase_if(open->acts, [&](const ShowAct& a) { return a.id == actID; });
    });
    // The cue identifiers come from the copy taken above, as the act itself is already out of the
    // show.
    for (const ShowCue& cue : gone.cues) {
        cueParsers.erase(cue.id);
        cueMIDIURLs.erase(cue.id);
    }
    actFilmURLs.erase(actID);
    // selectAct may have just filed a position for this act while leaving it, so the entry is
    // erased after the switch.
    actPositions.erase(actID);
    setHasUnsavedChanges(true);
    return true;
}

void AppState::setFilmMode(bool on)
{
    if (on == isShowPlayback())
        return;
    // The film position is read before the mode changes and carried over, so the switch keeps the
    // user's place.
    const double time = filmTime();
    setIsPlaying(false);
    captureCurrentCue();
    setIsShowPlayback(on);
    if (on) {
        seekFilm(time);
        return;
    }
    // Film time becomes time within the cue: 95 s on the film with a cue that starts at 90 s gives
    // 5 s. At 80 s the result is -10 s, which is raised to the cue's start position; a place past
    // the end is lowered to the total duration.
    double position = time - selectedCueFilmStart();
    position = std::max(position, startPosition(*this));
    position = std::min(position, totalVideoDuration());
    setPlayheadPosition(position);
}
