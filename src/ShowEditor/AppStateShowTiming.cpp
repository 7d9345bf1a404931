// The timing of an act in the show editor: its frame rate and Match Film, its start timecode, the
// drop-frame numbering of its timecodes, and the open cue's own rate when no show is open.

#include "CueModel/TextTrimming.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowTimecode.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QLocale>
#include <QPointer>

#include <cmath>

using namespace ShowWorkingCue;

namespace {

// Also serves as a mark: setDropFrame compares the shown message with this text to take down its
// own message and leave others standing.
constexpr const char* unreadableNumberingMessage =
    "Correct the existing cue timecodes before changing the timecode numbering.";

bool hasSemicolon(const std::string& text) { return text.find(';') != std::string::npos; }

// The same moment renumbered; an unreadable text is kept as it is.
std::string renumbered(const std::string& text, double rate, bool dropFrame)
{
    // At 29.97, frame 1800 reads 00:01:00:00 without drop frame and 00:01:00;02 with it, since the
    // first two numbers of that minute are skipped.
    const auto seconds = ShowTimecode::seconds(text, rate);
    return seconds ? ShowTimecode::string(*seconds, rate, dropFrame) : text;
}

// A measured rate for the user: up to three fraction digits, in the user's locale.
std::string localeRate(double rate)
{
    const QLocale locale;
    QString text = locale.toString(rate, 'f', 3);
    const QString point = locale.decimalPoint();
    // Zeros are cut only behind the decimal point, then the point itself if nothing follows it:
    // 25.000 becomes 25, 12.500 becomes 12.5 and 23.976 stays.
    if (text.contains(point)) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text.toStdString();
}

} // namespace

// Empty both without a film and for a film whose measured rate is no FrameRate; callers tell the
// two apart by act->video.
std::optional<AppState::FrameRate> AppState::showFilmFrameRate() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act || !act->video)
        return std::nullopt;
    return AppStateTypes::frameRateFromSourceRate(act->video->sourceFrameRate);
}

ShowFrameRateSelection AppState::showFrameRateSelection() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act)
        return ShowFrameRateSelection::manual(24);
    const auto film = showFilmFrameRate();
    // Match Film shows as chosen only while it holds true. An act at 24 whose film is now 25 reads
    // as manual 24, and showFilmRateIssue explains the difference; without a film the wish alone
    // is enough.
    if (wantsToMatchFilmFrameRate() && (!act->video || (film && AppStateTypes::rawValue(*film) == act->frameRate)))
        return ShowFrameRateSelection::matchFilm();
    return ShowFrameRateSelection::manual(act->frameRate);
}

std::string AppState::showMatchFilmLabel() const
{
    if (const auto film = showFilmFrameRate())
        return "Match Film \u00B7 " + std::string(AppStateTypes::label(*film));
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    return act && act->video ? "Match Film (Unavailable)" : "Match Film";
}

std::optional<std::string> AppState::showFilmRateIssue() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act || !act->video)
        return std::nullopt;
    const auto film = showFilmFrameRate();
    if (!film) {
        const auto measured = act->video->sourceFrameRate;
        // A missing, non-finite or non-positive measurement gives no figure to show, so it falls
        // through to the message that the rate could not be read.
        if (measured && std::isfinite(*measured) && *measured > 0)
            return "The film is " + localeRate(*measured) + " fps, which is not available for show timing. Choose a frame rate.";
        return std::string("The film\u2019s frame rate could not be read. Choose a frame rate.");
    }
    if (wantsToMatchFilmFrameRate() && act->frameRate != AppStateTypes::rawValue(*film))
        return "The film is now " + std::string(AppStateTypes::label(*film)) + ". Choose Match Film or a manual frame rate.";
    return std::nullopt;
}

// True means that the selection is in force, also when nothing had to change; false means that it
// was refused, and no undo step is made.
bool AppState::selectShowFrameRate(const ShowFrameRateSelection& selection)
{
    if (isExporting() || isSavingShow() || isPlaying() || referenceVideo().isLoading())
        return false;
    if (!DocumentEditing::requestCommit())
        return false;
    if (!show())
        return false;
    const bool matching = selection.kind == ShowFrameRateSelection::Kind::matchFilm;
    const ShowAct* act = show()->activeAct();
    double target = selection.rate;
    if (matching) {
        // Without a film, Match Film is still accepted: the act keeps its rate and only the wish
        // is stored. A film without a usable rate is refused, as there is nothing to match.
        const auto film = showFilmFrameRate();
        if (act->video && !film)
            return false;
        target = film ? AppStateTypes::rawValue(*film) : act->frameRate;
    }
    if (target == act->frameRate && act->matchFilmFrameRate && *act->matchFilmFrameRate == matching)
        return true;

    captureCurrentCue();
    // The whole act is copied, but restoreShowTiming takes only its timing from it. The second
    // copy, `after`, is made once the match flag is written, so redo brings back rate and flag
    // together.
    const ShowAct before = *show()->activeAct();
    if (!setShowFrameRate(target))
        return false;
    modifyShow([&](std::optional<ShowProject>& open) { activeAct(open)->matchFilmFrameRate = matching; });
    setShowMediaMessage(std::nullopt);
    const ShowAct after = *show()->activeAct();
    const QPointer<AppState> self(this);
    pushGeneralUndo("Change Frame Rate", [self, before] { if (self) self->restoreShowTiming(before); },
                    [self, after] { if (self) self->restoreShowTiming(after); });
    return true;
}

// Writes back origin, rate, match flag and cue starts, nothing else of the act. Starts are matched
// by cue id, so a cue added since keeps its own and a removed one does not return.
void AppState::restoreShowTiming(const ShowAct& copy)
{
    if (!show() || !show()->selectingAct(copy.id))
        return;
    setIsPlaying(false);
    std::map<Uuid, std::string> starts;
    for (const ShowCue& cue : copy.cues)
        starts[cue.id] = cue.project.smpteTimecode;
    modifyShow([&](std::optional<ShowProject>& open) {
        for (ShowAct& act : open->acts)
            if (act.id == copy.id) {
                act.origin = copy.origin;
                act.frameRate = copy.frameRate;
                act.matchFilmFrameRate = copy.matchFilmFrameRate;
                for (ShowCue& cue : act.cues)
                    if (auto found = starts.find(cue.id); found != starts.end())
                        cue.project.smpteTimecode = found->second;
            }
    });
    // smpteTimecode is the working copy of the open cue's start; left alone, it would still show
    // the old text beside the restored act. An act in the background needs neither this nor the
    // film moved.
    if (show()->activeAct()->id == copy.id) {
        if (const ShowCue* selected = selectedShowCue())
            smpteTimecode = selected->project.smpteTimecode;
        resynchroniseFilm();
    }
    setShowMediaMessage(std::nullopt);
}

// Reads the position once, so that the film and the listeners of filmTimePublisher get the same
// value.
void AppState::resynchroniseFilm()
{
    const double position = filmTime();
    referenceVideo().synchronize(position, false, true, std::nullopt);
    filmTimePublisher().send(position);
}

// Stores the trimmed text as typed once it reads at the act's rate. Returns false for a refused
// entry or a busy app, true also when the start is already that.
bool AppState::setShowStartTimecode(const std::string& text)
{
    const std::string entry(trimmingAsciiWhitespace(text));
    if (!show())
        return false;
    if (isPlaying() || isExporting() || isSavingShow() || referenceVideo().isLoading())
        return false;
    const ShowAct* act = show()->activeAct();
    if (!ShowTimecode::seconds(entry, act->frameRate))
        return false;
    if (entry == act->origin)
        return true;
    captureCurrentCue();
    const std::string old = show()->activeAct()->origin;
    const Uuid actID = show()->activeAct()->id;
    modifyShow([&](std::optional<ShowProject>& open) {
        // The origin goes first, because conformCueStarts takes the numbering from it: after an
        // origin of 01:00:00;00, a start written 01:00:10:00 is renumbered with a semicolon.
        activeAct(open)->origin = entry;
        conformCueStarts(*activeAct(open));
    });
    if (const ShowCue* selected = selectedShowCue())
        smpteTimecode = selected->project.smpteTimecode;
    setHasUnsavedChanges(true);
    seekFilm(0);
    const QPointer<AppState> self(this);
    pushGeneralUndo("Change Start Timecode", [self, old, actID] { if (self) self->restoreShowStartTimecode(old, actID); },
                    [self, entry, actID] { if (self) self->restoreShowStartTimecode(entry, actID); });
    return true;
}

// Old cue starts are not kept for this step; the present ones are conformed to the restored
// origin, so a start edited since then keeps its frame.
void AppState::restoreShowStartTimecode(const std::string& origin, const Uuid& actID)
{
    if (!show() || !show()->selectingAct(actID))
        return;
    setIsPlaying(false);
    modifyShow([&](std::optional<ShowProject>& open) {
        for (ShowAct& act : open->acts)
            if (act.id == actID) {
                act.origin = origin;
                conformCueStarts(act);
            }
    });
    if (show()->activeAct()->id == actID) {
        if (const ShowCue* selected = selectedShowCue())
            smpteTimecode = selected->project.smpteTimecode;
        if (isShowPlayback()) {
            // Installing the cue in force there empties the history; this step must leave none.
            auto undo = undoStack();
            auto redo = redoStack();
            // Show positions count from the origin, so with another origin a different cue can be
            // in force at the same position.
            updateShowPosition(showPosition);
            setUndoStack(std::move(undo));
            setRedoStack(std::move(redo));
        }
        resynchroniseFilm();
    }
    setHasUnsavedChanges(true);
}

void AppState::setDropFrame(bool dropFrame)
{
    if (isPlaying() || isExporting())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    const double rate = AppStateTypes::rawValue(projectFrameRate());
    if (!ShowTimecode::supportsDropFrame(rate))
        return;
    const bool current = hasSemicolon(show() ? show()->activeAct()->origin : smpteTimecode);
    if (current == dropFrame)
        return;
    // Every text must read at the rate, or none is renumbered: an act never mixes its numberings.
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    bool readable = act ? ShowTimecode::seconds(act->origin, rate).has_value()
                        : ShowTimecode::seconds(smpteTimecode, rate).has_value();
    if (act)
        for (const ShowCue& cue : act->cues)
            readable = readable && ShowTimecode::seconds(cue.project.smpteTimecode, rate).has_value();
    if (!readable) {
        UserInteraction::current().beep();
        if (act)
            setShowMediaMessage(std::string(unreadableNumberingMessage));
        return;
    }
    captureCurrentCue();
    // Undo and redo write back only the texts renumbered here, never a copy of the whole show.
    struct Numbering {
        std::string origin;
        std::map<Uuid, std::string> starts;
        std::string workingStart;
    };
    // Taken once before and once after the change; the starts are keyed by cue id, so cues may be
    // added, removed or moved between undo and redo.
    auto numbering = [this] {
        Numbering taken{{}, {}, smpteTimecode};
        if (const ShowAct* current = show() ? show()->activeAct() : nullptr) {
            taken.origin = current->origin;
            for (const ShowCue& cue : current->cues)
                taken.starts[cue.id] = cue.project.smpteTimecode;
        }
        return taken;
    };
    // Empty stands for a change made without a show. The undo step below does nothing when a show
    // is open now and none was then, or the other way round, as the texts would belong elsewhere.
    const std::optional<Uuid> actID = act ? std::optional<Uuid>(act->id) : std::nullopt;
    const Numbering before = numbering();
    if (show())
        modifyShow([&](std::optional<ShowProject>& open) {
            ShowAct& active = *activeAct(open);
            active.origin = renumbered(active.origin, rate, dropFrame);
            for (ShowCue& cue : active.cues)
                cue.project.smpteTimecode = renumbered(cue.project.smpteTimecode, rate, dropFrame);
        });
    // The working start is a copy apart from the stored cues, so it is renumbered on its own, with
    // a show as well as without.
    smpteTimecode = renumbered(smpteTimecode, rate, dropFrame);
    if (showMediaMessage() == std::optional<std::string>(unreadableNumberingMessage))
        setShowMediaMessage(std::nullopt);
    setHasUnsavedChanges(true);
    const Numbering after = numbering();
    const QPointer<AppState> self(this);
    auto apply = [self, actID](const Numbering& state) {
        if (!self || self->show().has_value() != actID.has_value())
            return;
        AppState& app = *self;
        if (!actID) {
            app.smpteTimecode = state.workingStart;
            app.setHasUnsavedChanges(true);
            return;
        }
        if (!app.show()->selectingAct(*actID))
            return;
        app.setIsPlaying(false);
        app.modifyShow([&](std::optional<ShowProject>& open) {
            for (ShowAct& act : open->acts)
                if (act.id == *actID) {
                    act.origin = state.origin;
                    for (ShowCue& cue : act.cues)
                        if (auto found = state.starts.find(cue.id); found != state.starts.end())
                            cue.project.smpteTimecode = found->second;
                }
        });
        if (app.show()->activeAct()->id == *actID)
            if (const ShowCue* selected = app.selectedShowCue())
                app.smpteTimecode = selected->project.smpteTimecode;
        app.setHasUnsavedChanges(true);
    };
    pushGeneralUndo("Change Show Timebase", [apply, before] { apply(before); }, [apply, after] { apply(after); });
}

// For a cue on its own: with a show open it does nothing, nor for a rate that is no FrameRate or a
// start that does not read at the present rate.
void AppState::changeCueFrameRate(double rate)
{
    if (show() || isPlaying() || isExporting() || !AppStateTypes::frameRateFromRawValue(rate))
        return;
    // Read at the old rate, then written at the new one. From 24 to 30, 00:00:01:12 is 1.5 s and
    // becomes 00:00:01:15; from 24 to 23.976, 01:00:00:00 keeps its 86400 frames and its text,
    // though it now falls at 3603.6 s.
    const auto seconds = ShowTimecode::seconds(smpteTimecode, AppStateTypes::rawValue(projectFrameRate()));
    if (!seconds)
        return;
    // The optional may be empty, and undo brings back that state too. Both steps store finished
    // texts instead of converting again, so repeated undo and redo cannot drift by rounding.
    const std::optional<double> oldRate = cueFrameRate();
    const std::string oldStart = smpteTimecode;
    // The start keeps its frame between a rate and its pulldown, its moment between other rates.
    const std::string newStart = ShowTimecode::string(
        ShowTimecode::onClockOf(*seconds, AppStateTypes::rawValue(projectFrameRate()), rate), rate, hasSemicolon(oldStart));
    setCueFrameRate(std::optional<double>(rate));
    smpteTimecode = newStart;
    setHasUnsavedChanges(true);
    const QPointer<AppState> self(this);
    pushGeneralUndo(
        "Change Cue Frame Rate",
        [self, oldRate, oldStart] {
            if (!self)
                return;
            self->setCueFrameRate(oldRate);
            self->smpteTimecode = oldStart;
        },
        [self, rate, newStart] {
            if (!self)
                return;
            self->setCueFrameRate(std::optional<double>(rate));
            self->smpteTimecode = newStart;
        });
}
