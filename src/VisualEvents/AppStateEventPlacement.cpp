// Placing punches, flutters and streamers at a time, markers as streamers, and removals by time.

#include "CueModel/TextTrimming.h"
#include "ShowEditor/CueEditingLogic.h"
#include "State/AppState.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <cmath>

namespace {

// The comparison is strict: times exactly the tolerance apart are different points.
bool samePoint(double a, double b) { return std::abs(a - b) < CueEditingLogic::placementTolerance; }

} // namespace

// Picks the grid for a new event. Without magnetic snapping the time is kept; in time mode it goes
// to the nearest whole second, so 3.5 becomes 4. Otherwise the bar setting counts only when the
// caller has not asked for beats: punches and flutters ask for them, streamers do not.
double AppState::resolvedPlacementTime(double time, bool snapToBeat)
{
    if (!isMagneticSnappingEnabled())
        return time;
    if (timelineDisplayMode() == TimelineDisplayMode::time)
        return std::round(time); // halves away from zero
    if (!snapToBeat && snapToBarsInBarsAndBeats())
        return snapToNearestBar(time);
    return snapToNearestBeat(time);
}

// Moves the playhead on after an event was placed, in bars-and-beats mode only. Count-in stamps
// are tried first and the MIDI file's own beats or downbeats only when those give no next stamp;
// if neither does, the playhead stays.
void AppState::advancePlayhead(double after, EventEntryStep step)
{
    if (timelineDisplayMode() != TimelineDisplayMode::barsAndBeats)
        return;
    const bool bars = step == EventEntryStep::bar;
    std::optional<double> next = CueEditingLogic::nextStamp(after, countInNavigationStamps(bars));
    if (!next && midiParser())
        next = CueEditingLogic::nextStamp(after, bars ? midiParser()->downbeatTimestamps() : midiParser()->beatTimestamps());
    if (!next)
        return;
    // Set only around the position change, so that code run by setPlayheadPosition can tell this
    // step from other moves.
    isPlayheadStepping = true;
    setPlayheadPosition(*next);
    isPlayheadStepping = false;
}

// Clears the point for a new streamer. At most one streamer goes, the first in list order within
// the tolerance, but every punch there does; flutters stay. No undo step is pushed here or in the
// two removals below, so the caller must push one first.
void AppState::removeContentAtPunchPoint(double time)
{
    auto streamers = activeStreamers();
    auto first = std::find_if(streamers.begin(), streamers.end(), [time](const auto& s) { return samePoint(s.punchTime, time); });
    if (first != streamers.end()) {
        streamers.erase(first);
        setActiveStreamers(std::move(streamers));
    }
    removePunchesAtPunchPoint(time);
}

void AppState::removePunchesAtPunchPoint(double time)
{
    auto punches = activePunches();
    // The edited copy is written back only when something was erased, which spares a needless list
    // change.
    if (std::erase_if(punches, [time](const PunchConfig& p) { return samePoint(p.punchTime, time); }) > 0)
        setActivePunches(std::move(punches));
}

void AppState::removeFluttersAtPoint(double time)
{
    auto flutters = activeFlutters();
    if (std::erase_if(flutters, [time](const FlutterConfig& f) { return samePoint(f.flutterTime, time); }) > 0)
        setActiveFlutters(std::move(flutters));
}

// Writes all three selections, with an empty set for a kind that is not given, so no earlier
// selection of another kind remains beside the new event.
void AppState::selectOnly(const std::optional<Uuid>& streamer, const std::optional<Uuid>& punch,
                          const std::optional<Uuid>& flutter)
{
    auto set = [](const std::optional<Uuid>& id) { return id ? IDSet{*id} : IDSet{}; };
    setSelectedStreamerIDs(set(streamer));
    setSelectedPunchIDs(set(punch));
    setSelectedFlutterIDs(set(flutter));
}

// Takes its look from the last streamer in list order, which need not be the latest in time. A
// forced colour wins over that streamer's, then comes the palette's first, then white. ID, time
// and label are left to the caller.
StreamerConfig AppState::newStreamerTemplate(const std::optional<PaletteColor>& forcedColor) const
{
    StreamerConfig streamer;
    streamer.duration = 2.5;
    streamer.widthProportion = 0.1;
    streamer.opacity = 1.0;
    const StreamerConfig* last = activeStreamers().empty() ? nullptr : &activeStreamers().back();
    if (last) {
        streamer.duration = last->duration;
        streamer.widthProportion = last->widthProportion;
        streamer.opacity = last->opacity;
    }
    if (forcedColor)
        streamer.color = *forcedColor;
    else if (last)
        streamer.color = last->color;
    else if (!colorPalette().empty())
        streamer.color = colorPalette().front();
    else
        streamer.color = PaletteColor("White", "#FFFFFF");
    return streamer;
}

std::optional<double> AppState::placeableTime(double at, bool snapToBeat)
{
    // Snapping would turn a time that is not a number into some beat.
    if (isEditingLocked() || !std::isfinite(at))
        return std::nullopt;
    const double time = resolvedPlacementTime(at, snapToBeat);
    // Tested after snapping, which can move a time back over the start: with a start of 10.2 in
    // time mode, 10.4 becomes 10 and is refused.
    if (!(time >= timelineStartTime()))
        return std::nullopt;
    return time;
}

void AppState::addPunch(double at)
{
    const auto placed = placeableTime(at, true);
    if (!placed)
        return;
    const double time = *placed;
    // Pushed before the removal, so replacing a punch and adding the new one are undone together.
    // The callers' shared order is undo, remove, add, select, advance.
    pushUndo("Add Punch");
    removePunchesAtPunchPoint(time);
    PunchConfig punch;
    punch.id = Uuid::random();
    punch.punchTime = time;
    modifyActivePunches([&punch](std::vector<PunchConfig>& punches) { punches.push_back(punch); });
    selectOnly(std::nullopt, punch.id, std::nullopt);
    advancePlayhead(time, EventEntryStep::beat);
}

void AppState::addFlutter(double at)
{
    const auto placed = placeableTime(at, true);
    if (!placed)
        return;
    const double time = *placed;
    pushUndo("Add Flutter");
    // Only flutters give way here; a punch or streamer at the same point stays.
    removeFluttersAtPoint(time);
    FlutterConfig flutter;
    flutter.id = Uuid::random();
    flutter.flutterTime = time;
    flutter.numFlashes = 4;
    flutter.interval = 0.08;
    modifyActiveFlutters([&flutter](std::vector<FlutterConfig>& flutters) { flutters.push_back(flutter); });
    selectOnly(std::nullopt, std::nullopt, flutter.id);
    advancePlayhead(time, EventEntryStep::beat);
}

void AppState::addNewStreamer(double at, const std::optional<PaletteColor>& forcedColor)
{
    StreamerConfig streamer = newStreamerTemplate(forcedColor);
    const auto placed = placeableTime(at, false);
    if (!placed)
        return;
    const double time = *placed;
    pushUndo("Add Streamer");
    removeContentAtPunchPoint(time);
    streamer.id = Uuid::random();
    streamer.punchTime = time;
    modifyActiveStreamers([&streamer](std::vector<StreamerConfig>& streamers) { streamers.push_back(streamer); });
    selectOnly(streamer.id, std::nullopt, std::nullopt);
    // Steps by a bar where punches and flutters step by a beat, and starts from the snapped time,
    // not the requested one.
    advancePlayhead(time, EventEntryStep::bar);
}

// Adds a streamer for each marker whose point is still free, as one undo step. Marker times are
// used as they stand, without snapping, and existing streamers are kept, unlike in addNewStreamer,
// which replaces one.
void AppState::convertAllMarkersToStreamers()
{
    if (isEditingLocked() || embeddedMarkers().empty())
        return;
    // The punch times taken so far, kept sorted: a file may hold many thousands of markers.
    std::multiset<double> taken;
    for (const StreamerConfig& streamer : activeStreamers())
        taken.insert(streamer.punchTime);
    auto isTaken = [&taken](double at) {
        // The first time above the lower edge is the only one to test, as later ones lie further
        // off. Were the tolerance 0.01, a marker at 5 would look past 4.99 and clash only with a
        // time under 5.01.
        const auto nearest = taken.upper_bound(at - CueEditingLogic::placementTolerance);
        return nearest != taken.end() && *nearest - at < CueEditingLogic::placementTolerance;
    };
    std::vector<MIDIMarker> chosen;
    for (const MIDIMarker& marker : embeddedMarkers()) {
        if (isTaken(marker.timeInSeconds))
            continue;
        chosen.push_back(marker);
        // Recorded at once, so of several markers at one point only the first in list order
        // becomes a streamer.
        taken.insert(marker.timeInSeconds);
    }
    // Leaves before pushUndo, so a run that finds no free marker adds no undo step.
    if (chosen.empty())
        return;
    pushUndo("Convert Markers to Streamers");
    const StreamerConfig look = newStreamerTemplate(std::nullopt);
    std::vector<StreamerConfig> added;
    added.reserve(chosen.size());
    for (const MIDIMarker& marker : chosen) {
        StreamerConfig streamer = look;
        streamer.id = Uuid::random();
        streamer.punchTime = marker.timeInSeconds;
        const std::string_view label = trimmingWhitespace(marker.text);
        if (!label.empty())
            streamer.label = std::string(label);
        added.push_back(std::move(streamer));
    }
    // Punches at the new streamers' points go, then the streamers come, each list changed once.
    std::vector<double> points;
    points.reserve(added.size());
    for (const StreamerConfig& streamer : added)
        points.push_back(streamer.punchTime);
    // The binary search below needs ascending order, which the markers' own order does not
    // guarantee.
    std::sort(points.begin(), points.end());
    auto punches = activePunches();
    const auto removed = std::erase_if(punches, [&points](const PunchConfig& punch) {
        // The same neighbour test as isTaken, seen from the punch: it goes when a new streamer
        // lies within the tolerance on either side.
        const auto nearest = std::upper_bound(points.begin(), points.end(),
                                              punch.punchTime - CueEditingLogic::placementTolerance);
        return nearest != points.end() && *nearest - punch.punchTime < CueEditingLogic::placementTolerance;
    });
    if (removed > 0)
        setActivePunches(std::move(punches));
    // Copied before the elements are moved into the cue's list. Only this last streamer ends up
    // selected.
    const Uuid lastID = added.back().id;
    modifyActiveStreamers([&added](std::vector<StreamerConfig>& streamers) {
        streamers.insert(streamers.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    });
    selectOnly(lastID, std::nullopt, std::nullopt);
}

// Takes the IDs out of the selection as well, so it does not go on naming deleted streamers. The
// lock check and undo step are the caller's task.
void AppState::removeStreamers(const IDSet& removed)
{
    const UuidLookup ids(removed);
    auto streamers = activeStreamers();
    std::erase_if(streamers, [&ids](const StreamerConfig& s) { return ids.contains(s.id); });
    setActiveStreamers(std::move(streamers));
    IDSet selection = selectedStreamerIDs();
    if (std::erase_if(selection, [&ids](const Uuid& id) { return ids.contains(id); }) > 0)
        setSelectedStreamerIDs(std::move(selection));
}

void AppState::removeStreamer(const Uuid& id) { removeStreamers({id}); }

// The excluded ID keeps a streamer from being reported as a clash with itself.
bool AppState::streamerExistsAtPunchPoint(double time, const std::optional<Uuid>& excludingID) const
{
    return std::any_of(activeStreamers().begin(), activeStreamers().end(), [&](const StreamerConfig& s) {
        return !(excludingID && s.id == *excludingID) && samePoint(s.punchTime, time);
    });
}

// Adds the lock check and the undo step that removeStreamer leaves out.
void AppState::deleteListedStreamer(const Uuid& id)
{
    if (isEditingLocked())
        return;
    pushUndo("Delete Streamer");
    removeStreamers({id});
}
