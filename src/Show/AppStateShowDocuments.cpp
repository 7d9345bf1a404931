// A show as the open document: making one, opening a show package and saving it.

#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileTypes.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "Project/DocumentPanels.h"
#include "Show/LiveCardArtwork.h"
#include "Show/ShowPackage.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/Log.h"

#include <cerrno>
#include <exception>
#include <string_view>

using namespace ShowWorkingCue;

namespace {

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Nothing when no bookmark can be made; opening or saving a show still succeeds then.
std::optional<std::string> bookmarkOf(const std::filesystem::path& path)
{
    if (auto bytes = Bookmark::make(path))
        return bytes->toStdString();
    return std::nullopt;
}

// A failed show save told by what happened, naming the show the user chose.
std::string showSaveFailure(const std::exception& error, const std::filesystem::path& package)
{
    const std::string show = "The show " + Error::quotedName(package);
    const std::string message = error.what();
    const auto* failure = dynamic_cast<const Error*>(&error);
    // The codes are read only when the error names the package itself. An error about another
    // file, such as a cue's MIDI, keeps its own message, as advice about the show's folder would
    // mislead.
    if (failure && message.find(Error::quotedName(package)) != std::string::npos) {
        const int code = failure->code();
        const bool posix = failure->domain() == Error::Domain::posix;
        const bool file = failure->domain() == Error::Domain::file;
        // A full disk can arrive in either domain, and EDQUOT is a used-up quota. The domain is
        // tested with the code because a number has meaning only within its domain.
        if ((file && code == Error::FileCode::writeOutOfSpace) || (posix && (code == ENOSPC || code == EDQUOT)))
            return show + " could not be saved because the disk is full. Free some space, then try again.";
        if (posix && code == EROFS)
            return show + " could not be saved because its folder is on a read-only disk. Choose a location you can "
                          "write to, then try again.";
        if (posix && (code == EACCES || code == EPERM))
            return show + " could not be saved because you don\u2019t have permission to write to its folder. Check "
                          "the folder\u2019s permissions or choose another location, then try again.";
        if (file && code == Error::FileCode::writeNoPermission)
            return show + " could not be saved because you don\u2019t have permission, or another copy of Velmora is "
                          "using it. Quit the other copy or check the folder\u2019s permissions, then try again.";
        if (file && (code == Error::FileCode::writeUnknown || code == Error::FileCode::noSuchFile))
            return show + " could not be saved. Check that its folder still exists and can be written to, then try "
                          "again.";
    }
    // The size check speaks of "The show" before it knows where the show goes.
    const std::string unnamed = "The show is too large to save";
    // Swaps the first 8 characters, "The show", for the version with the name, so the rest reads
    // on from " is too large to save".
    if (message.starts_with(unnamed))
        return show + message.substr(std::string_view("The show").size());
    // The message already opens with the show's name, and the general sentence below would say it
    // twice.
    if (message.starts_with(show))
        return message;
    return show + " could not be saved. " + message;
}

} // namespace

void AppState::newShow()
{
    if (!confirmReplacingCurrentProject())
        return;
    closeProject();
    ShowProject made("Untitled Show");
    // Taken after closeProject, so the appearance comes from the state that closing leaves, not
    // from the document before it.
    made.appearance = ShowAppearance(VelmoraProject(*this));
    setShow(std::move(made));
    setIsShowPlayback(true);
    // An empty show holds nothing to save until the user changes it.
    setHasUnsavedChanges(false);
}

// The question about replacing the project comes before the panel, so a refusal never opens it.
// The file is loaded from the panel's callback, which must deliver at least one path for front()
// to be valid.
void AppState::newCue()
{
    if (isExporting() || !confirmReplacingCurrentProject())
        return;
    UserInteraction::OpenPanel panel;
    panel.title = "New Cue";
    panel.prompt = "Create Cue";
    panel.fileExtensions = FileTypes::extensions(FileTypes::Kind::midi);
    panel.allowsMultipleSelection = false;
    DocumentPanels::runOpenPanel(*this, std::move(panel), [](AppState& app, const std::vector<Path>& chosen) {
        app.loadMIDI(chosen.front(), false);
    });
}

// Turns the open single cue into the first cue of a new show, or does nothing if a show is open.
// Without a loaded MIDI file the act stays empty. addShowCues relies on this before it appends to
// the active act.
void AppState::ensureShow()
{
    if (show())
        return;
    ShowProject made("Untitled Show");
    made.acts[0].frameRate = AppStateTypes::rawValue(projectFrameRate());
    // The act counts in the open cue's numbering, so its start and the act's origin agree.
    if (smpteTimecode.find(';') != std::string::npos && ShowTimecode::supportsDropFrame(made.acts[0].frameRate))
        made.acts[0].origin = "01:00:00;00";
    made.clickMuted = isClickMuted();
    VelmoraProject project(*this);
    made.appearance = ShowAppearance(project);
    if (!cueName().empty())
        made.name = cueName();
    if (midiFileURL() && midiParser()) {
        // The cue finds its MIDI through cueMIDIURLs, so its project keeps no path or bookmark of
        // its own.
        project.midiFilePath.reset();
        project.midiFileBookmarkData.reset();
        ShowCue cue;
        cue.id = Uuid::random();
        cue.name = cueName();
        cue.enabled = true;
        // The start is the one the cue already had, not one worked out for it as in addShowCues,
        // so there is nothing to confirm.
        cue.needsPlacement = false;
        cue.project = project;
        cue.duration = ShowWorkingCue::duration(*this);
        cue.leadIn = ShowWorkingCue::leadIn(*this);
        made.acts[0].cues = {cue};
        made.acts[0].selectedCueID = cue.id;
        // Both maps are filled before setShow, so the cue can be installed as soon as the show is
        // visible. installShowCue refuses a cue missing from either.
        cueParsers[cue.id] = midiParser();
        cueMIDIURLs[cue.id] = *midiFileURL();
    }
    setShow(std::move(made));
    setHasUnsavedChanges(true);
}

// Reads everything into locals first, so a package or a single cue that cannot be read returns
// false with the open document untouched.
bool AppState::readShow(const Path& url)
{
    ShowProject read;
    std::map<Uuid, ParserRef> parsers;
    std::map<Uuid, Path> urls;
    try {
        read = ShowPackage::read(url);
        // Every cue's MIDI is analysed before anything of the open document changes.
        for (const ShowCue& cue : read.allCues()) {
            // The inner catch only rewraps the failure with its cue; the outer one then reports it
            // and gives up the whole show.
            try {
                const Path file = ShowPackage::assetURL("Cues/" + cue.midiFilename(), url);
                parsers[cue.id] = std::make_shared<const MIDIParser>(file, url);
                urls[cue.id] = file;
            } catch (const std::exception& failure) {
                throw ShowPackage::unreadableCueError(cue, url, failure);
            }
        }
    } catch (const std::exception& error) {
        setLoadError("The show could not be opened. " + std::string(error.what()));
        return false;
    }

    // From here on the open cannot fail: the old document is closed and the locals take its place.
    closeProject();
    // Remembered only if access started, because clearShow stops whatever showPackageScope holds.
    if (Bookmark::startAccessing(qPath(url)))
        showPackageScope = url;
    showPackageURL = url;
    // Must be read before `read` is moved into setShow.
    const bool muted = read.clickMuted.value_or(false);
    setShow(std::move(read));
    cueParsers = std::move(parsers);
    cueMIDIURLs = std::move(urls);
    setIsClickMuted(muted);

    // The stored selection wins if it is in the act and has a parser, otherwise the first cue is
    // installed. An act without cues still gets the show's appearance, laid over the current
    // state.
    const ShowAct* act = show()->activeAct();
    if (act->selectedCueID && cueParsers.contains(*act->selectedCueID) && findCue(act, *act->selectedCueID)) {
        installShowCue(*act->selectedCueID, false);
    } else if (!act->cues.empty()) {
        installShowCue(act->cues.front().id, false);
    } else if (const auto& appearance = show()->appearance) {
        appearance->applying(VelmoraProject(*this)).apply(*this);
    }
    setIsShowPlayback(true);
    seekFilm(0);

    currentProjectBookmarkData = bookmarkOf(url);
    // Cleared after the installs and the seek, so that opening a show does not leave it marked as
    // changed.
    setHasUnsavedChanges(false);
    addRecentProject(url);
    if (show()->activeAct()->video)
        loadActiveActFilm(false);
    return true;
}

// Saves the show and moves the open document to `url`. False means a save or film load was under
// way, no show was open, or the write failed; the document then keeps its former package. A failed
// write is logged even when reportErrors is false.
bool AppState::writeShow(const Path& url, bool reportErrors)
{
    if (isSavingShow() || referenceVideo().isLoading()) {
        if (reportErrors)
            setSaveError("Wait for the reference film to finish loading or copying, then save again.");
        return false;
    }
    // Blocks a second save until this one ends, so each return below has to clear it.
    setIsSavingShow(true);
    captureCurrentCue();
    if (!show()) {
        setIsSavingShow(false);
        return false;
    }
    modifyShow([&](std::optional<ShowProject>& open) { open->clickMuted = isClickMuted(); });

    // A snapshot for the write, kept to the end to be compared with what was saved.
    const ShowProject input = *show();
    ShowPackage::Sources sources;
    // Holds only films whose access really started, so endAccess stops exactly those, after a
    // failure as well as at the end of a good save.
    std::vector<Path> accessed;
    for (const ShowAct& act : input.acts)
        if (auto film = resolvedFilmURL(act)) {
            sources.videoURLs[act.id] = *film;
            if (Bookmark::startAccessing(qPath(*film)))
                accessed.push_back(*film);
        }
    sources.midiURLs = cueMIDIURLs;
    for (const auto& [id, parser] : cueParsers)
        if (parser)
            sources.midiData[id] = parser->sourceData();
    // Still the package last opened or saved, as showPackageURL moves to `url` only after the
    // write. Saving to a new place therefore passes the old package as the source of the artwork.
    sources.artworkPackage = showPackageURL;
    auto endAccess = [&] {
        for (const Path& film : accessed)
            Bookmark::stopAccessing(qPath(film));
    };

    ShowProject saved;
    std::map<Uuid, Path> midiLocations;
    std::optional<Path> activeFilm;
    try {
        // Only a save that has to copy media stops playback and goes through ShowSaveProgress; the
        // direct write leaves the transport running.
        if (usesUserEnvironment && ShowSaveProgress::requiresMediaCopy(input, url)) {
            setIsPlaying(false);
            saved = ShowSaveProgress::write(input, sources, url);
        } else {
            saved = ShowPackage::write(input, sources, url);
        }
        // Taken from the saved show, whose file names are the ones in the package, and inside the
        // try, so that a failure here still counts as a failed save and leaves the open document
        // alone.
        for (const ShowCue& cue : saved.allCues())
            midiLocations[cue.id] = ShowPackage::assetURL("Cues/" + cue.midiFilename(), url);
        const ShowAct& act = saved.acts[saved.activeIndex()];
        if (act.video && act.video->relativePath)
            activeFilm = ShowPackage::assetURL(*act.video->relativePath, url);
    } catch (const std::exception& error) {
        endAccess();
        qCWarning(Log::project(), "Failed to save show package: %s", error.what());
        if (reportErrors)
            setSaveError(showSaveFailure(error, url));
        setIsSavingShow(false);
        return false;
    }

    // The former scope is kept until the player has been handed the film in the new package, which
    // may replace one it is playing from the old.
    const std::optional<Path> oldScope = showPackageScope;
    showPackageScope = Bookmark::startAccessing(qPath(url)) ? std::optional<Path>(url) : std::nullopt;
    showPackageURL = url;
    setShow(saved);
    // Embedded films now play from the package; acts with other storage keep the entry they had.
    for (const ShowAct& act : saved.acts)
        if (act.video && act.video->storage == VideoStorage::embedded && act.video->relativePath)
            actFilmURLs[act.id] = ShowPackage::assetURL(*act.video->relativePath, url);
    cueMIDIURLs = midiLocations;
    // The working cue's own file moves along with the map, so both name the copy in the package.
    if (const auto& selected = saved.acts[saved.activeIndex()].selectedCueID) {
        const auto location = midiLocations.find(*selected);
        setMidiFileURL(location == midiLocations.end() ? std::nullopt : std::optional<Path>(location->second));
    }

    const ShowAct& act = saved.acts[saved.activeIndex()];
    if (act.video && act.video->storage == VideoStorage::embedded && activeFilm) {
        const auto& playing = referenceVideo().url();
        if (playing == activeFilm && referenceVideo().duration() > 0) {
            // Already playing the package copy: reloading would stop the picture under a running
            // transport at every save (autosave included).
        } else if (playing != activeFilm && referenceVideo().duration() > 0) {
            // The player moves to the package copy without interrupting what it shows.
            const double host = transportNow();
            double time = 0;
            if (isPlaying())
                time = playbackFilmStart + host - playbackHostStart;
            else
                time = filmTime();
            referenceVideo().relocateSource(*activeFilm, time, isPlaying(), host);
        } else {
            // With no duration the player has no film to carry on with, so an ordinary load does.
            loadActiveActFilm(false);
        }
    }
    if (oldScope && oldScope != showPackageScope)
        Bookmark::stopAccessing(qPath(*oldScope));

    currentProjectBookmarkData = bookmarkOf(url);
    setHasUnsavedChanges(false);
    setAutosaveNeedsAttention(false);
    setSaveError(std::nullopt);
    addRecentProject(url);
    endAccess();
    // A card whose stored image could not be carried is named once: the open show has no image
    // for it any more, so later saves do not meet it again.
    if (auto leftOut = leftOutCardImagesMessage(ShowPackage::cardImagesLeftOut(input, saved)))
        setShowMediaMessage(std::move(leftOut));
    // Cleared last, so a save asked for by one of the steps above is still refused.
    setIsSavingShow(false);
    return true;
}
