/*
 * Turns a show into JSON and back, lifts the older single-act layout into a list of acts, and
 * answers look-ups and timing questions about acts and cues. Decoding settles the layout and fills
 * in defaults but leaves duplicate ids, ranges and timecodes unjudged; hasValidStructure checks
 * those, and ShowPackage runs it after reading and again before anything is written. Timecodes are
 * kept as text and only gain a meaning in seconds together with their act's frame rate, so
 * changing a rate can change or invalidate the timecodes beside it.
 */
#include "Show/ShowProject.h"

#include "Platform/Error.h"
#include "Show/ShowTimecode.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

using StoredFormat::optional;
using StoredFormat::put;
using StoredFormat::required;

// Throws Error rather than DecodingError, so ShowPackage::read keeps this code and passes the
// message through Error::naming instead of replacing it.
[[noreturn]] void throwCorruptShow()
{
    throw Error(Error::Domain::file, Error::FileCode::readCorruptFile,
                "The show could not be opened because it is damaged or not in the right format. "
                "Choose another copy of the show, then try again.");
}

// The three default overlays differ only in these arguments; style fields not set here keep their
// own initial values.
ShowOverlayStyle showStyle(double fontSize, double x, double y, const char* alignH, const char* alignV, double offsetY)
{
    ShowOverlayStyle style;
    style.fontSize = fontSize;
    style.x = x;
    style.y = y;
    style.alignH = alignH;
    style.alignV = alignV;
    style.offsetX = 0;
    style.offsetY = offsetY;
    style.backgroundEnabled = true;
    style.backgroundOpacity = 0.6;
    return style;
}

// Each call draws a new random id, so decoding the same single-act show twice gives two different
// act ids until the show is saved with its acts.
ShowAct firstAct()
{
    ShowAct act;
    act.id = Uuid::random();
    act.name = "Act 1";
    return act;
}

// Older single-act live settings: film items and the show's audio now belong to the one act.
void tieLiveSettingsToAct(LiveShowSettings& live, const Uuid& actID)
{
    for (LiveRunItem& item : live.items)
        if (item.kind == LiveItemKind::film)
            item.actID = actID;
    live.audioActID = actID;
    live.storeAudio();
}

// Text is judged together with a rate, never alone.
bool parses(const std::string& timecode, double fps) { return ShowTimecode::seconds(timecode, fps).has_value(); }

} // namespace

// ---- ShowVideo ----

Json ShowVideo::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "name", name);
    put(json, "storage", storage);
    put(json, "sourcePath", sourcePath);
    // Raw bytes go through putBytes and come back through optionalBytes; an unset bookmark adds
    // nothing here.
    if (bookmark)
        StoredFormat::putBytes(json, "bookmark", *bookmark);
    put(json, "relativePath", relativePath);
    put(json, "volume", volume);
    put(json, "audioTrackIndex", audioTrackIndex);
    put(json, "duration", duration);
    put(json, "sourceFrameRate", sourceFrameRate);
    return json;
}

ShowVideo ShowVideo::fromJSON(const Json& json)
{
    ShowVideo video;
    video.id = required<Uuid>(json, "id");
    video.name = required<std::string>(json, "name");
    video.storage = required<VideoStorage>(json, "storage");
    video.sourcePath = required<std::string>(json, "sourcePath");
    video.bookmark = StoredFormat::optionalBytes(json, "bookmark");
    // May be absent even for an embedded film at this stage; ShowPackage::read refuses that case,
    // and a save fills the path in.
    video.relativePath = optional<std::string>(json, "relativePath");
    video.volume = required<float>(json, "volume");
    video.audioTrackIndex = StoredFormat::requiredClampedInt(json, "audioTrackIndex");
    video.duration = required<double>(json, "duration");
    video.sourceFrameRate = optional<double>(json, "sourceFrameRate");
    return video;
}

// ---- ShowCue ----

std::string ShowCue::midiFilename() const { return midiRevision.value_or(id).toString() + ".mid"; }

Json ShowCue::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "name", name);
    put(json, "enabled", enabled);
    put(json, "needsPlacement", needsPlacement);
    put(json, "project", project);
    put(json, "duration", duration);
    put(json, "leadIn", leadIn);
    put(json, "midiRevision", midiRevision);
    return json;
}

ShowCue ShowCue::fromJSON(const Json& json)
{
    ShowCue cue;
    cue.id = required<Uuid>(json, "id");
    cue.name = required<std::string>(json, "name");
    cue.enabled = required<bool>(json, "enabled");
    cue.needsPlacement = optional<bool>(json, "needsPlacement");
    cue.project = required<VelmoraProject>(json, "project");
    cue.duration = required<double>(json, "duration");
    cue.leadIn = required<double>(json, "leadIn");
    // Without a revision midiFilename falls back to the cue's own id. Losing a stored revision
    // would therefore send the cue to "<id>.mid", which may be missing or hold earlier contents.
    cue.midiRevision = optional<Uuid>(json, "midiRevision");
    return cue;
}

// ---- ShowAct ----

Json ShowAct::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "name", name);
    put(json, "origin", origin);
    put(json, "frameRate", frameRate);
    put(json, "matchFilmFrameRate", matchFilmFrameRate);
    put(json, "video", video);
    put(json, "cues", cues);
    put(json, "selectedCueID", selectedCueID);
    put(json, "exportSettings", exportSettings);
    put(json, "cueBatchExportSettings", cueBatchExportSettings);
    return json;
}

ShowAct ShowAct::fromJSON(const Json& json)
{
    ShowAct act;
    act.id = required<Uuid>(json, "id");
    act.name = required<std::string>(json, "name");
    act.origin = required<std::string>(json, "origin");
    act.frameRate = required<double>(json, "frameRate");
    act.matchFilmFrameRate = optional<bool>(json, "matchFilmFrameRate");
    act.video = optional<ShowVideo>(json, "video");
    act.cues = required<std::vector<ShowCue>>(json, "cues");
    act.selectedCueID = optional<Uuid>(json, "selectedCueID");
    act.exportSettings = optional<ShowExportSettings>(json, "exportSettings");
    act.cueBatchExportSettings = optional<ShowExportSettings>(json, "cueBatchExportSettings");
    return act;
}

// ---- ShowProject ----

ShowProject::ShowProject(std::string name) : name(std::move(name)), acts{firstAct()} {}

ShowOverlayStyle ShowProject::defaultTimecodeStyle() { return showStyle(96, 0.17, 0.055, "Left", "Top", 0); }
ShowOverlayStyle ShowProject::defaultNextCueStyle() { return showStyle(48, 0.4, 0.84, "Left", "Bottom", -5); }
ShowOverlayStyle ShowProject::defaultCountdownStyle() { return showStyle(48, 0.73, 0.84, "Right", "Bottom", -5); }

// Zero also stands for no selection, a selected id that no act has, and an empty list, so check
// that acts is not empty before indexing with it. With acts A, B, C and C selected the result is
// 2.
std::size_t ShowProject::activeIndex() const
{
    for (std::size_t i = 0; selectedActID && i < acts.size(); ++i)
        if (acts[i].id == *selectedActID)
            return i;
    return 0;
}

// Works on a full copy and leaves this show as it was. An unknown id gives nullopt, which keeps
// the rule that a selected act exists.
std::optional<ShowProject> ShowProject::selectingAct(const Uuid& actID) const
{
    if (std::none_of(acts.begin(), acts.end(), [&](const ShowAct& act) { return act.id == actID; }))
        return std::nullopt;
    ShowProject copy = *this;
    copy.selectedActID = actID;
    return copy;
}

// Returns copies, in act order and then cue order; editing them does not change the show.
std::vector<ShowCue> ShowProject::allCues() const
{
    std::vector<ShowCue> cues;
    for (const ShowAct& act : acts)
        cues.insert(cues.end(), act.cues.begin(), act.cues.end());
    return cues;
}

// Relies on cue ids being unique across the acts; with a duplicate the first act holding it would
// win.
std::optional<Uuid> ShowProject::actID(const Uuid& containingCue) const
{
    for (const ShowAct& act : acts)
        for (const ShowCue& cue : act.cues)
            if (cue.id == containingCue)
                return act.id;
    return std::nullopt;
}

// Rows cover the active act only, in stored cue order rather than by time, with disabled cues
// included. Starts are seconds after the act's origin: at 25 fps, an origin of 01:00:00:00 and a
// cue at 01:00:10:00 give 3610 - 3600 = 10. A cue placed before the origin gets a negative start.
std::vector<ShowCueTiming> ShowProject::timings() const
{
    std::vector<ShowCueTiming> rows;
    const ShowAct* act = activeAct();
    if (!act)
        return rows;
    const double origin = ShowTimecode::seconds(act->origin, act->frameRate).value_or(0);
    rows.reserve(act->cues.size());
    for (const ShowCue& cue : act->cues) {
        const auto start = ShowTimecode::seconds(cue.project.smpteTimecode, act->frameRate);
        // An unreadable cue timecode puts the row at the origin itself, so the origin is not
        // subtracted in that case.
        rows.push_back(ShowCueTiming{cue.id, cue.name, start ? *start - origin : 0.0, cue.duration, cue.leadIn,
                                     cue.enabled, cue.project.additionalVideoTime});
    }
    return rows;
}

// Returns false at the first broken rule and never looks at schemaVersion, which callers check
// themselves. No selected act is allowed, since activeIndex then falls back to the first.
bool ShowProject::hasValidStructure() const
{
    if (acts.empty())
        return false;
    std::unordered_set<Uuid> actIDs;
    for (const ShowAct& act : acts)
        if (!actIDs.insert(act.id).second)
            return false;
    if (selectedActID && !actIDs.contains(*selectedActID))
        return false;
    // One set spans the whole show: actID and the maps a save uses for MIDI look up a cue by its
    // id alone, so the same id in two acts would mix them up.
    std::unordered_set<Uuid> cueIDs;
    for (const ShowAct& act : acts)
        for (const ShowCue& cue : act.cues)
            if (!cueIDs.insert(cue.id).second)
                return false;
    for (const ShowAct& act : acts) {
        // The match is exact, so a rate must be one of the table's own values and not a rounded
        // form of it. NaN equals nothing and is refused too.
        if (std::find(std::begin(actFrameRates), std::end(actFrameRates), act.frameRate) == std::end(actFrameRates))
            return false;
        if (!parses(act.origin, act.frameRate))
            return false;
        if (act.selectedCueID && std::none_of(act.cues.begin(), act.cues.end(),
                                              [&](const ShowCue& cue) { return cue.id == *act.selectedCueID; }))
            return false;
        // The isfinite tests are needed because NaN <= 0 and NaN < 0 are both false, so NaN would
        // pass the range checks. A lead-in of 0 is valid, a duration of 0 is not.
        for (const ShowCue& cue : act.cues)
            if (!std::isfinite(cue.duration) || cue.duration <= 0 || !std::isfinite(cue.leadIn) || cue.leadIn < 0 ||
                !parses(cue.project.smpteTimecode, act.frameRate))
                return false;
    }
    return true;
}

Json ShowProject::toJSON() const
{
    Json json = Json::object();
    // Writes the current version, not the member, because the layout below is the current one
    // whatever version the show was read from.
    put(json, "schemaVersion", currentSchemaVersion);
    put(json, "acts", acts);
    put(json, "selectedActID", selectedActID);
    put(json, "name", name);
    put(json, "timecodeStyle", timecodeStyle);
    put(json, "nextCueStyle", nextCueStyle);
    put(json, "countdownStyle", countdownStyle);
    put(json, "nextCueOnlyInGaps", nextCueOnlyInGaps);
    put(json, "nextCuePrefix", nextCuePrefix);
    put(json, "countdownPrefix", countdownPrefix);
    put(json, "clickMuted", clickMuted);
    put(json, "appearance", appearance);
    put(json, "liveSettings", liveSettings);
    put(json, "recordingSettings", recordingSettings);
    return json;
}

ShowProject ShowProject::fromJSON(const Json& json)
{
    // Supplies the values that missing keys leave in place. Its placeholder act is replaced on
    // both paths that return.
    ShowProject show("Untitled Show");
    // Not range-checked here; ShowPackage::read refuses versions below 1 or above the current one
    // once decoding has succeeded.
    show.schemaVersion = required<std::int64_t>(json, "schemaVersion");
    if (auto name = optional<std::string>(json, "name"))
        show.name = std::move(*name);
    if (auto style = optional<ShowOverlayStyle>(json, "timecodeStyle"))
        show.timecodeStyle = std::move(*style);
    if (auto style = optional<ShowOverlayStyle>(json, "nextCueStyle"))
        show.nextCueStyle = std::move(*style);
    if (auto style = optional<ShowOverlayStyle>(json, "countdownStyle"))
        show.countdownStyle = std::move(*style);
    show.nextCueOnlyInGaps = optional<bool>(json, "nextCueOnlyInGaps").value_or(true);
    show.nextCuePrefix = optional<std::string>(json, "nextCuePrefix").value_or("Next Cue:");
    show.countdownPrefix = optional<std::string>(json, "countdownPrefix");
    show.clickMuted = optional<bool>(json, "clickMuted");
    show.appearance = optional<ShowAppearance>(json, "appearance");
    show.liveSettings = optional<LiveShowSettings>(json, "liveSettings");
    show.recordingSettings = optional<RecordingSettings>(json, "recordingSettings");

    // The presence of "acts", not the version number, selects the layout. The selected id is taken
    // as stored and checked later by hasValidStructure.
    if (auto acts = optional<std::vector<ShowAct>>(json, "acts")) {
        if (acts->empty())
            throwCorruptShow();
        show.acts = std::move(*acts);
        show.selectedActID = optional<Uuid>(json, "selectedActID");
        return show;
    }
    // From this version on a show must carry its acts, so a missing list means damage and must not
    // be read as the older layout.
    if (show.schemaVersion >= firstMultiActVersion)
        throwCorruptShow();

    // The older layout keeps the single act's fields at the top level of the show, so they are
    // read from the same object.
    ShowAct act = firstAct();
    act.origin = required<std::string>(json, "origin");
    act.frameRate = required<double>(json, "frameRate");
    act.video = optional<ShowVideo>(json, "video");
    act.cues = required<std::vector<ShowCue>>(json, "cues");
    act.selectedCueID = optional<Uuid>(json, "selectedCueID");
    act.exportSettings = optional<ShowExportSettings>(json, "exportSettings");
    act.cueBatchExportSettings = optional<ShowExportSettings>(json, "cueBatchExportSettings");
    // The new act's id has to reach the selection and the live settings before the act is moved
    // into the list.
    show.selectedActID = act.id;
    if (show.liveSettings)
        tieLiveSettingsToAct(*show.liveSettings, act.id);
    show.acts = {std::move(act)};
    return show;
}
