// The reference film of each act: finding it, loading the active act's film, attaching a new one
// (with the questions about its rate and start timecode), choosing one, and the act rate change
// that a film's rate may ask for.

#include "CueModel/StoredFormat.h"
#include "Platform/Bookmark.h"
#include "Platform/FileTypes.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "Playback/ConductorWindowController.h"
#include "Playback/ReferenceVideo.h"
#include "Project/DocumentPanels.h"
#include "Show/ShowPackage.h"
#include "Show/ShowTimecode.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QByteArray>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace ShowWorkingCue;

namespace {

// access answers false for a missing file and for an unreadable one alike, so resolvedFilmURL can
// treat both the same and go on to its next source.
bool readable(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK) == 0; }

// "25 fps" for one of the eight rates, else the shortest decimal text ("48.0 fps").
std::string rateLabel(double rate)
{
    if (auto known = AppStateTypes::frameRateFromRawValue(rate))
        return std::string(AppStateTypes::label(*known));
    // The shortest text of a double needs at most a couple of dozen characters, so 64 leave room
    // and the error code of to_chars needs no test.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, rate);
    std::string number(text, written.ptr);
    // to_chars writes 48 as "48", which becomes "48.0"; a text that already has a point or an
    // exponent stays as it is.
    if (number.find_first_of(".e") == std::string::npos)
        number += ".0";
    return number + " fps";
}

// The act's start at a new rate: its hours, minutes and seconds keep their labels, its frames are
// carried onto the new rate's clock (the same count between a rate and its pulldown, the same time
// otherwise) and rounded down to the new grid; drop-frame numbering stays where the new rate has it.
// The label is built, not read back: a drop-frame start read as a non-drop text would slip by the
// frames drop frame skips.
std::optional<std::string> originAtRate(const ShowAct& act, double rate)
{
    // The semicolon that marks drop frame is turned into a colon in this copy, so one split reads
    // both forms. act.origin keeps its own mark for the drop-frame test below.
    std::string text = act.origin;
    std::replace(text.begin(), text.end(), ';', ':');
    std::vector<std::string> pieces;
    // A missing colon is clamped to the text's length, so the last piece ends there and the next
    // start, one past the length, ends the loop. Empty pieces are skipped: "01::02:03:04" gives
    // the same four pieces as "01:02:03:04".
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t colon = std::min(text.find(':', start), text.size());
        if (colon > start)
            pieces.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    // Pieces 0 to 3 are indexed below, so fewer than four must stop here. The start must also read
    // at the act's present rate before its parts are used.
    if (pieces.size() < 4 || !ShowTimecode::seconds(act.origin, act.frameRate))
        return std::nullopt;
    int fields[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::string_view piece = pieces[static_cast<std::size_t>(i)];
        if (piece.starts_with('+'))
            piece.remove_prefix(1); // as the timecode reading allows
        const auto read = std::from_chars(piece.data(), piece.data() + piece.size(), fields[i]);
        // from_chars stops at the first character it can't use and still reports success, so "12x"
        // is caught by comparing the end pointer. A piece that was just "+" is empty by now and
        // fails with an error code.
        if (read.ec != std::errc() || read.ptr != piece.data() + piece.size())
            return std::nullopt;
    }
    std::string_view framePiece = pieces[3];
    if (framePiece.starts_with('+'))
        framePiece.remove_prefix(1);
    // The frame field is read as a double, so a fraction such as "12.5" takes part in the
    // conversion and is dropped by the floor afterwards.
    double frames = 0;
    const auto parsed = std::from_chars(framePiece.data(), framePiece.data() + framePiece.size(), frames);
    if (parsed.ec != std::errc() || parsed.ptr != framePiece.data() + framePiece.size())
        return std::nullopt;
    // Dividing by the reading rate turns the frame number into time, and multiplying by the new
    // rate turns it back into frames. With 24 and 25 as the two rates, frame 12 becomes 12 * 25 /
    // 24 = 12.5, which the next step floors to 12.
    const double carried = frames * ShowTimecode::rate(rate) / ShowTimecode::readingRate(act.frameRate, rate);
    // The small addition keeps a product that falls a hair short of a whole frame, such as
    // 14.999999999, at 15 instead of 14. The cap is the last frame number of a second, 24 at a
    // nominal 25, so the label can't spill into the next second.
    const long long frame = std::min(static_cast<long long>(std::floor(carried + 0.00001)),
                                     ShowTimecode::nominalRate(rate) - 1);
    const bool dropFrame = act.origin.find(';') != std::string::npos && ShowTimecode::supportsDropFrame(rate);
    char label[32];
    std::snprintf(label, sizeof label, "%02d:%02d:%02d%c%02lld", fields[0], fields[1], fields[2], dropFrame ? ';' : ':',
                  frame);
    // The finished label is read once at the new rate, so callers get a start that the timecode
    // reader accepts there, or nothing.
    if (!ShowTimecode::seconds(label, rate))
        return std::nullopt;
    return std::string(label);
}

// The act's cue starts under a new start and rate, each cue keeping its place on the film: its frame
// count from the act's start where the rates differ by the pulldown (they number the same frames),
// else its time from the act's start; written in the new start's numbering and rounded down to the
// new frames.
// Nothing, with the reason in `refusal`, when a start does not read or would leave the timecode labels.
std::optional<std::vector<std::string>> startsKeptOnFilm(const ShowAct& act, const std::string& origin, double rate,
                                                         std::string& refusal)
{
    const auto oldOrigin = ShowTimecode::seconds(act.origin, act.frameRate);
    const auto newOrigin = ShowTimecode::seconds(origin, rate);
    // This exit leaves `refusal` untouched, so an empty text means that a start did not read.
    // setShowFrameRate then stays silent, while attachReferenceVideo puts its own sentence in
    // place.
    if (!oldOrigin || !newOrigin)
        return std::nullopt;
    const bool dropFrame = origin.find(';') != std::string::npos;
    const double limit = ShowTimecode::labelsEnd(rate, dropFrame);
    std::vector<std::string> starts;
    starts.reserve(act.cues.size());
    for (const ShowCue& cue : act.cues) {
        // Cue starts are still in the old rate's numbering and must be read with it. One cue that
        // does not read gives up the whole list, so a caller can't apply half of it.
        const auto start = ShowTimecode::seconds(cue.project.smpteTimecode, act.frameRate);
        if (!start) {
            refusal = "Correct the existing cue timecodes before changing the show frame rate.";
            return std::nullopt;
        }
        // The offset from the old start goes onto the new rate's clock and is then added to the
        // new start. A start of 3600 s, a cue at 3610 s and a new start of 7200 s give 7210 s when
        // the clock leaves the 10 s as they are. A cue ahead of the start has a negative offset,
        // which is accepted while the sum is not below zero.
        const double moved = ShowTimecode::onClockOf(*start - *oldOrigin, act.frameRate, rate) + *newOrigin;
        // Written as a negated range, the test also refuses a NaN, which fails both comparisons.
        // The limit itself is already outside the range.
        if (!(moved >= 0 && moved < limit)) {
            refusal = "This rate change would move a cue outside the 48-hour timecode range. Adjust the film start "
                      "first.";
            return std::nullopt;
        }
        starts.push_back(ShowTimecode::string(moved, rate, dropFrame));
    }
    return starts;
}

// How far the largest move of a cue on the film is when the act takes `rate`: rounding to the new
// frames moves a cue earlier by less than one of them. Zero when every cue stays where it is.
double largestMoveAtRate(const ShowAct& act, double rate, std::size_t* moved)
{
    // This is a trial run through the same two helpers that setShowFrameRate uses, and the act is
    // not changed. If either one refuses, the result is 0 and the count stays as it was, so the
    // question shows no rounding note.
    const auto origin = originAtRate(act, rate);
    std::string refusal;
    const auto starts = origin ? startsKeptOnFilm(act, *origin, rate, refusal) : std::nullopt;
    const auto oldOrigin = ShowTimecode::seconds(act.origin, act.frameRate);
    if (!starts || !oldOrigin)
        return 0;
    const double newOrigin = ShowTimecode::seconds(*origin, rate).value_or(0);
    double largest = 0;
    for (std::size_t i = 0; i < starts->size(); ++i) {
        // Both distances are taken from the act's start on the new rate's clock, so a shifted
        // start does not count as a move. A cue 1.5 s in falls on frame 37.5 at 25 fps, is written
        // as frame 37 or 1.48 s, and so counts as moved by 0.02 s.
        const double before = ShowTimecode::onClockOf(
            ShowTimecode::seconds(act.cues[i].project.smpteTimecode, act.frameRate).value_or(0) - *oldOrigin,
            act.frameRate, rate);
        const double after = ShowTimecode::seconds((*starts)[i], rate).value_or(0) - newOrigin;
        // Differences below a microsecond are the arithmetic's, not a move.
        if (std::abs(before - after) >= 1e-6) {
            largest = std::max(largest, std::abs(before - after));
            // The count is added to, not set, so the caller has to pass in a zero.
            ++*moved;
        }
    }
    return largest;
}

// What the rate question adds when matching moves cues: how many, and by up to how much.
std::string roundingNote(const ShowAct& act, double rate)
{
    std::size_t moved = 0;
    const double largest = largestMoveAtRate(act, rate, &moved);
    if (moved == 0)
        return {};
    char text[128];
    // The text begins with a space because it is appended to a finished sentence. For three cues
    // and 0.02 s it reads " Rounding moves 3 cues up to 20.0 ms earlier."
    std::snprintf(text, sizeof text, " Rounding moves %zu %s up to %.1f ms earlier.", moved, moved == 1 ? "cue" : "cues",
                  largest * 1000);
    return text;
}

} // namespace

// Sources are tried from the nearest to the least certain: the copy inside the package, the path
// known in this session, the bookmark, then the recorded path. That last path is returned without
// a look at the disk, so a film that is gone shows up as a failed load. Nothing is returned just
// when the act has no film.
std::optional<AppState::Path> AppState::resolvedFilmURL(const ShowAct& act) const
{
    if (!act.video)
        return std::nullopt;
    const ShowVideo& film = *act.video;
    if (film.storage == VideoStorage::embedded && film.relativePath && showPackageURL) {
        try {
            // A path that makes assetURL throw and a copy that can't be read are handled alike:
            // the search goes on with the sources below.
            const Path copy = ShowPackage::assetURL(*film.relativePath, *showPackageURL);
            if (readable(copy))
                return copy;
        } catch (const std::exception&) {
        }
    }
    if (auto known = actFilmURLs.find(act.id); known != actFilmURLs.end())
        return known->second;
    if (auto resolved = Bookmark::resolvedPath(film.bookmark))
        return *resolved;
    return Path(film.sourcePath);
}

// The player and its message are cleared first, so an act without a film leaves nothing of the
// previous one behind. The rest happens in the load's callback, which may find another act, film
// or show and then does nothing. selectAct passes `allowDuringExport` when it restores the act
// around an export.
void AppState::loadActiveActFilm(bool allowDuringExport)
{
    referenceVideo().clear();
    setShowMediaMessage(std::nullopt);
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act || !act->video)
        return;
    // Identifiers are copied because the show can be changed before the load reports back. The
    // callback looks the act up again instead of keeping `act`.
    const Uuid actID = act->id;
    const Uuid filmID = act->video->id;
    const Uuid token = importGeneration;
    const std::optional<Path> url = resolvedFilmURL(*act);
    const float volume = act->video->volume;
    const int track = act->video->audioTrackIndex;
    const QPointer<AppState> self(this);
    // One test serves three places: before the load, inside it, and in its callback. selectAct
    // renews importGeneration, so a load begun for an earlier act fails here even if the user has
    // since come back to that act.
    auto current = [self, actID, filmID, token, allowDuringExport] {
        if (!self || self->importGeneration != token || self->isSavingShow()
            || (!allowDuringExport && self->isExporting()) || !self->show())
            return false;
        const ShowAct* active = self->show()->activeAct();
        return active && active->id == actID && active->video && active->video->id == filmID;
    };
    if (!current() || !url)
        return;
    referenceVideo().load(*url, volume, track, current, [self, current, actID, url](bool installed) {
        if (!self || !current())
            return;
        AppState& app = *self;
        if (!installed) {
            app.setShowMediaMessage(app.referenceVideo().error().value_or("Film unavailable. Relink it in Show Editor."));
            return;
        }
        // The path is remembered after the film has opened, so a failed load does not put its path
        // ahead of the bookmark in resolvedFilmURL.
        app.actFilmURLs[actID] = *url;
        const double rate = app.referenceVideo().frameRate();
        const double length = app.referenceVideo().duration();
        app.modifyShow([&](std::optional<ShowProject>& open) {
            // The unchecked dereferences rest on current(), which has just confirmed an active act
            // with this film.
            ShowVideo& film = *activeAct(open)->video;
            // A rate no timecode can use is not stored: the show must stay writable and readable.
            if (std::isfinite(rate) && rate > 0)
                film.sourceFrameRate = rate;
            film.duration = length;
        });
        app.referenceVideo().synchronize(app.filmTime(), false, true, std::nullopt);
    });
}

// A stored choice decides. Without one, an act that has no film yet wants matching, so its first
// film can set the rate. An act that has a film counts as matching when the two rates already
// agree: a 25 fps film in a 24 fps act gives false.
bool AppState::wantsToMatchFilmFrameRate() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act)
        return false;
    if (act->matchFilmFrameRate)
        return *act->matchFilmFrameRate;
    if (!act->video)
        return true;
    const auto film = AppStateTypes::frameRateFromSourceRate(act->video->sourceFrameRate);
    return film && AppStateTypes::rawValue(*film) == act->frameRate;
}

// The start and the cues are converted on a copy that replaces the show once everything has
// succeeded, so a refusal leaves no act with mixed rates. Playback is stopped and the open cue
// captured before that, even when the conversion then refuses.
bool AppState::setShowFrameRate(double rate)
{
    if (busy(*this) || !show())
        return false;
    const ShowAct* active = show()->activeAct();
    // Having the rate already counts as success, and attachReferenceVideo relies on this to record
    // the act as matched when nothing had to be converted.
    if (rate == active->frameRate)
        return true;
    if (!AppStateTypes::frameRateFromRawValue(rate))
        return false;
    if (!ShowTimecode::seconds(active->origin, active->frameRate))
        return false;
    setIsPlaying(false);
    // The capture has to come before the copy, as what it writes to the show would otherwise be
    // missing from the copy that is installed below.
    captureCurrentCue();
    std::optional<ShowProject> copy = show();
    ShowAct& act = *activeAct(copy);

    const auto originText = originAtRate(act, rate);
    if (!originText)
        return false;
    std::string refusal;
    const auto starts = startsKeptOnFilm(act, *originText, rate, refusal);
    if (!starts) {
        if (!refusal.empty())
            setShowMediaMessage(refusal);
        return false;
    }
    act.origin = *originText;
    for (std::size_t i = 0; i < act.cues.size(); ++i)
        act.cues[i].project.smpteTimecode = (*starts)[i];
    // Both conversions above read act.frameRate as the old rate, so it changes after them.
    act.frameRate = rate;
    setShow(std::move(copy));
    // The working timecode is held apart from the show and has to be fetched again, or it would
    // keep the label from the old numbering.
    if (const ShowCue* selected = selectedShowCue())
        smpteTimecode = selected->project.smpteTimecode;
    setShowMediaMessage(std::nullopt);
    setHasUnsavedChanges(true);
    // The position is read once the new show is in place, and the film and the listeners are given
    // the same value.
    const double position = filmTime();
    referenceVideo().synchronize(position, false, true, std::nullopt);
    filmTimePublisher().send(position);
    return true;
}

// The film is loaded first and the act changes in the callback, so a film that does not open
// leaves the act's own film entry alone. `completion` runs on the refusals and failures too and
// carries no result, so a caller that needs the outcome must look at the state.
void AppState::attachReferenceVideo(const Path& url, VideoStorage storage, FrameRateConfirmation confirmRateChange,
                                    std::function<void()> completion)
{
    const Uuid token = importGeneration;
    const QPointer<AppState> self(this);
    // No act is compared here. A switch of acts shows in importGeneration, which selectAct renews.
    auto current = [self, token] {
        return self && self->importGeneration == token && !self->isExporting() && !self->isSavingShow();
    };
    auto finish = [completion] {
        if (completion)
            completion();
    };
    if (!current()) {
        finish();
        return;
    }
    if (!DocumentEditing::requestCommit()) { // the refusal has beeped
        finish();
        return;
    }
    setIsPlaying(false);
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    // A replacement takes over the volume and audio track of the film before it; a first film
    // starts at 0.8 and track 0.
    const float volume = act && act->video ? act->video->volume : 0.8f;
    const int track = act && act->video ? act->video->audioTrackIndex : 0;
    referenceVideo().load(url, volume, track, current, [self, current, url, storage, volume, track,
                                                        confirm = std::move(confirmRateChange), finish](bool ok) {
        if (!current()) {
            finish();
            return;
        }
        AppState& app = *self;
        if (!ok) {
            app.setShowMediaMessage(app.referenceVideo().error());
            finish();
            return;
        }
        app.ensureShow();
        const bool hadFilm = app.show()->activeAct()->video.has_value();
        // The act as it was, for the undo step that attaching records.
        const ShowAct previous = *app.show()->activeAct();
        const auto previousURL = app.actFilmURLs.find(previous.id);
        // The absence of a known path is kept as an empty optional, so undo can tell it from a
        // path to put back.
        const std::optional<Path> previousFilmURL =
            previousURL == app.actFilmURLs.end() ? std::nullopt : std::optional<Path>(previousURL->second);
        // The act is read when this is called, not here, so calling it after the last change puts
        // film, rate, start and cues into one undo step. If another act is active by then, nothing
        // is recorded.
        auto recordStep = [&app, hadFilm, previous, previousFilmURL, url] {
            const ShowAct* act = app.show() ? app.show()->activeAct() : nullptr;
            if (!act || act->id != previous.id)
                return;
            const QPointer<AppState> state(&app);
            const ShowAct attached = *act;
            app.pushGeneralUndo(
                hadFilm ? "Replace Film" : "Attach Film",
                [state, previous, previousFilmURL] { if (state) state->restoreActFilm(previous, previousFilmURL); },
                [state, attached, url] { if (state) state->restoreActFilm(attached, url); });
        };
        // This must be asked before the new film is stored. Without a stored choice the answer
        // rests on the act's present film, and afterwards it would judge the new one.
        const bool wants = app.wantsToMatchFilmFrameRate();
        const double measured = app.referenceVideo().frameRate();
        const auto filmRate = AppStateTypes::frameRateFromSourceRate(measured);
        const double actRate = app.show()->activeAct()->frameRate;
        // A first film is matched without a question. A replacement raises one when its rate is
        // recognised and differs from the act's: the caller's `confirm` answers if given, else the
        // alert, and with neither the act keeps its rate.
        bool match = wants && !hadFilm;
        if (wants && hadFilm) {
            match = true;
            if (filmRate && AppStateTypes::rawValue(*filmRate) != actRate) {
                if (confirm) {
                    match = confirm(actRate, *filmRate);
                } else if (app.usesUserEnvironment) {
                    UserInteraction::Alert alert;
                    const std::string current = rateLabel(actRate);
                    const std::string source(AppStateTypes::label(*filmRate));
                    alert.title = "Match the Replacement Film?";
                    alert.message = "The film is " + source + "; this act uses " + current
                                    + ". Matching keeps cues at the same positions in the film, rounded to the new "
                                      "frame grid."
                                    + roundingNote(*app.show()->activeAct(), AppStateTypes::rawValue(*filmRate));
                    alert.buttons = {"Match " + source, "Keep " + current};
                    alert.defaultButton = 0; // matching is the answer the replacement asks for
                    // The result is the button's index, so 0 is "Match" and another answer keeps
                    // the act's rate.
                    match = UserInteraction::current().runAlert(alert) == 0;
                } else {
                    match = false;
                }
                // The act or show may have changed while the question was open. The new film is
                // not stored yet, so leaving here keeps the act's old one.
                if (!current()) {
                    finish();
                    return;
                }
            }
        }

        ShowVideo film;
        // The fresh identifier makes a pending loadActiveActFilm for the replaced film fail its
        // comparison, even when both come from the same path.
        film.id = Uuid::random();
        film.name = StoredFormat::validUTF8(url.filename().string());
        film.storage = storage;
        film.sourcePath = url.string();
        if (auto bookmark = Bookmark::make(url))
            film.bookmark = bookmark->toStdString();
        film.volume = volume;
        film.audioTrackIndex = track;
        film.duration = app.referenceVideo().duration();
        if (std::isfinite(measured) && measured > 0)
            film.sourceFrameRate = measured;
        const Uuid actID = app.show()->activeAct()->id;
        app.modifyShow([&](std::optional<ShowProject>& open) { activeAct(open)->video = film; });
        // No relativePath is set on the new film, so resolvedFilmURL finds it through this entry,
        // an embedded one included.
        app.actFilmURLs[actID] = url;
        // The message is cleared before the rate change, because setShowFrameRate may leave a
        // refusal there that the user should still see.
        app.setShowMediaMessage(std::nullopt);
        // The order of the conditions matters: an unrecognised film rate ends the test before it
        // is dereferenced, and the act is converted just when matching was chosen.
        const bool matched = filmRate && match && app.setShowFrameRate(AppStateTypes::rawValue(*filmRate));
        // What is stored is the outcome, not the wish. After "Keep" or a refused conversion it is
        // false, so wantsToMatchFilmFrameRate says no and the next replacement raises no rate
        // question.
        app.modifyShow([&](std::optional<ShowProject>& open) { activeAct(open)->matchFilmFrameRate = matched; });

        if (app.usesUserEnvironment)
            if (const auto& timecode = app.referenceVideo().embeddedTimecode()) {
                const double rate = app.show()->activeAct()->frameRate;
                // The film's start is offered when both rates run at the same speed. 23.976 and 24
                // differ by about 0.024, well over the 0.001 allowed, so such a film raises no
                // question.
                if (std::abs(ShowTimecode::rate(rate) - ShowTimecode::rate(timecode->frameRate)) < 0.001) {
                    // The film's own label: its rate and numbering, as its burnt-in timecode reads.
                    const std::string start = ShowTimecode::string(timecode->seconds, timecode->frameRate, timecode->dropFrame);
                    std::string refusal;
                    // The cue starts are worked out before the question, so its text can say
                    // whether they change. The same list is written if the user agrees.
                    const auto starts = startsKeptOnFilm(*app.show()->activeAct(), start, rate, refusal);
                    // With no list this is false and the loop does not run; an act without cues
                    // has an empty list and counts as unchanged.
                    bool unchanged = starts.has_value();
                    for (std::size_t i = 0; starts && i < starts->size(); ++i)
                        unchanged = unchanged && (*starts)[i] == app.show()->activeAct()->cues[i].project.smpteTimecode;
                    UserInteraction::Alert alert;
                    alert.title = "Use Film Start Timecode?";
                    alert.message = film.name + " starts at " + start
                                    + (unchanged ? ". Existing cue start timecodes will stay unchanged."
                                                 : ". Cues keep their places in the film, so their start timecodes "
                                                   "move with the act's start.");
                    alert.buttons = {"Use " + start, "Keep Current Start"};
                    const bool use = UserInteraction::current().runAlert(alert) == 0;
                    if (!current()) {
                        recordStep();
                        finish();
                        return;
                    }
                    // A start that can't be used is reported after the user has asked for it; with
                    // "Keep Current Start" the refusal stays unseen.
                    if (use && !starts) {
                        app.setShowMediaMessage(refusal.empty() ? std::string("The film's start timecode does not read "
                                                                              "at the act's frame rate.")
                                                                : refusal);
                    } else if (use) {
                        // The act's start and its cues change in one step, since a new start with
                        // old cue labels would shift the cues on the film.
                        app.modifyShow([&](std::optional<ShowProject>& open) {
                            ShowAct& act = *activeAct(open);
                            act.origin = start;
                            for (std::size_t i = 0; i < act.cues.size(); ++i)
                                act.cues[i].project.smpteTimecode = (*starts)[i];
                        });
                        if (const ShowCue* selected = app.selectedShowCue())
                            app.smpteTimecode = selected->project.smpteTimecode;
                    }
                }
            }
        app.setHasUnsavedChanges(true);
        recordStep();
        app.referenceVideo().synchronize(app.filmTime(), false, true, std::nullopt);
        finish();
    });
}

// The token is taken before the panel opens and compared when the queued call runs, so a film
// chosen for an act or show that has since been left is dropped. Passing no `confirm` leaves the
// rate question to the alert in attachReferenceVideo.
void AppState::chooseReferenceVideo(VideoStorage storage)
{
    if (busy(*this))
        return;
    if (!DocumentEditing::requestCommit())
        return; // the refusal has beeped
    const Uuid token = importGeneration;
    UserInteraction::OpenPanel panel;
    const bool linked = storage == VideoStorage::linked;
    panel.title = linked ? "Link Reference Film" : "Import Reference Film";
    panel.message = linked ? "Uses the original film without copying it. Keep the source file available."
                          : "Copies the film into the show when saved. All cues share one copy.";
    panel.fileExtensions = FileTypes::extensions(FileTypes::Kind::movie);
    DocumentPanels::runOpenPanel(*this, std::move(panel), [token, storage](AppState& app, const std::vector<Path>& chosen) {
        MainQueue::deliver(QPointer<AppState>(&app), [token, storage, url = chosen.front()](AppState& state) {
            if (state.importGeneration == token && !busy(state))
                state.attachReferenceVideo(url, storage, nullptr, {});
        });
    });
}

// A display that is open or minimised is brought forward, and the `screen`, `floating` and
// `fullscreen` asked for are then not applied. A controller whose window was closed is still held,
// and a new one takes its place.
void AppState::openDisplay(bool audience, QScreen* screen, bool floating, bool fullscreen)
{
    if ((!show() && !midiParser()) || isExporting())
        return;
    std::shared_ptr<ConductorWindowController>& kept = audience ? audienceWindow : conductorWindow;
    if (kept)
        if (QWidget* window = kept->window(); window && (window->isVisible() || window->isMinimized())) {
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
            return;
        }
    const auto output = audience ? ReferenceVideo::Output::audience : ReferenceVideo::Output::conductor;
    referenceVideo().enableOutput(output);
    // With no screen asked for, the second window opens beside the first rather than over it.
    QWidget* other = nullptr;
    // isDisplayOpen has just confirmed that the other controller and its window exist, so both can
    // be dereferenced.
    if (!screen && isDisplayOpen(!audience))
        other = (audience ? conductorWindow : audienceWindow)->window();
    kept = std::make_shared<ConductorWindowController>(*this, screen, floating, fullscreen, output, other);
    // The playing state is passed on here, where the other calls pass false, so a window opened
    // during playback joins the running film.
    referenceVideo().synchronize(filmTime(), isPlaying(), false, std::nullopt);
}

// A minimised window counts as open, which lets openDisplay restore it and closeDisplay close it.
bool AppState::isDisplayOpen(bool audience) const
{
    const std::shared_ptr<ConductorWindowController>& kept = audience ? audienceWindow : conductorWindow;
    const QWidget* window = kept ? kept->window() : nullptr;
    return window && (window->isVisible() || window->isMinimized());
}

void AppState::closeDisplay(bool audience)
{
    // This test also guards the dereferences below, and it makes closing a display that is not
    // open do nothing.
    if (!isDisplayOpen(audience))
        return;
    // The window's close ends its output on the film owner.
    (audience ? audienceWindow : conductorWindow)->window()->close();
}
