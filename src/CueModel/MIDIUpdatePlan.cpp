// Planning a replacement of the cue's MIDI file, and the temporary files its revisions live in.
#include "CueModel/MIDIUpdatePlan.h"

#include "CueModel/VisualEventTiming.h"
#include "Project/TemporaryMIDICopy.h"
#include "Show/LiveFailure.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <system_error>

namespace {

// Slack just under the first beat past the bar. In a bar of 4, beat 4.9999995 counts as beat 5 and
// is refused, while 4.99 still fits.
constexpr double meterTolerance = 0.000001;
// Beats assumed for a bar that no meter of the new file covers.
constexpr int unmeteredBeats = 4;

// The numerator of the last meter of `meters` whose first bar is at or before `bar`; none before all.
std::optional<int> numeratorAtBar(const std::vector<TimeSignatureEvent>& meters, std::int64_t bar)
{
    // The backward scan takes the first hit, so `meters` must be ordered by starting bar. With
    // meters starting at bars 1 and 5, bar 7 gives the second and bar 4 the first.
    for (auto it = meters.rbegin(); it != meters.rend(); ++it)
        if (it->barNumberAtStart <= bar)
            return it->numerator;
    return std::nullopt;
}

// Beats count from 1 up to the numerator: in 3/4, beat 3 fits and beat 4 does not. A beat below 1
// passes whatever the meter, a bar below 1 is judged as bar 1, and a numerator below 1 is treated
// as 1.
bool clickEventFits(const ClickEvent& event, const MIDIParser& newParser)
{
    if (event.beat < 1)
        return true;
    const std::int64_t bar = event.bar < 1 ? 1 : event.bar;
    const std::optional<int> numerator = numeratorAtBar(newParser.timeSignatures(), bar);
    if (!numerator)
        return event.beat <= unmeteredBeats;
    return event.beat <= (*numerator >= 1 ? *numerator : 1);
}

std::string displayBar(std::int64_t bar, int startingBar)
{
    // Bar 1 is shown as `startingBar`: with a starting bar of 101, bar 5 reads 105.
    return std::to_string(bar + startingBar - 1);
}

void checkClickEvents(const std::vector<ClickEvent>& events, const MIDIParser& newParser, int startingBar)
{
    for (const ClickEvent& event : events)
        if (!clickEventFits(event, newParser))
            throw LiveFailure(std::string(event.title()) + " at bar " + displayBar(event.bar, startingBar) + ", beat "
                              + std::to_string(event.beat)
                              + " is outside the new meter. Move that click event before updating MIDI.");
}

// The member pointer lets one template serve types that name their time differently: `punchTime`
// for streamers and punches, `flutterTime` for flutters.
template <class Event>
void collectMusicLocked(const std::vector<Event>& events, double Event::*time, std::vector<double>& times)
{
    for (const Event& event : events)
        if (event.timingLock == VisualTimingLock::music)
            times.push_back(event.*time);
}

void checkMusicLockedEvents(const MIDIUpdatePlan::Inputs& inputs)
{
    std::vector<double> times;
    collectMusicLocked(inputs.streamers, &StreamerConfig::punchTime, times);
    collectMusicLocked(inputs.punches, &PunchConfig::punchTime, times);
    collectMusicLocked(inputs.flutters, &FlutterConfig::flutterTime, times);
    // Times stay in the order collected, streamers, punches, then flutters, so the event reported
    // is the first failure in that order and not necessarily the earliest in the cue.
    for (double t : times) {
        // Before the music (and a time that is no number at all) nothing can fall outside a bar.
        if (!(t >= 0) || !std::isfinite(t))
            continue;
        // The bar and beat come from the old analysis but the meter from the new one. An event at
        // bar 3, beat 4.5 of an old 4/4 fails against a new 3/4, because 4.5 is not below 3 + 1 -
        // 0.000001.
        const BarBeatPosition position = inputs.oldParser->position(t);
        const int numerator = numeratorAtBar(inputs.newParser->timeSignatures(), position.bar).value_or(unmeteredBeats);
        if (position.beat < numerator + 1 - meterTolerance)
            continue;
        // A NaN beat also fails the comparison above and gets here. Converting a non-finite value
        // to an integer is undefined, so the message shows 0 instead.
        const double beat = std::isfinite(position.beat) ? std::trunc(position.beat) : 0;
        throw LiveFailure("An event at bar " + displayBar(position.bar, inputs.startingBar) + ", beat "
                          + std::to_string(static_cast<std::int64_t>(beat))
                          + " is outside the new meter. Move it or lock it to Picture before updating MIDI.");
    }
}

// Entries are paired by index, so `after` must keep the order of `before`. The identifier and name
// come from the old entry.
template <class Event>
void listChanges(const std::vector<Event>& before, const std::vector<Event>& after, double Event::*time,
                 const std::function<std::string(const Event&)>& name, std::vector<MIDIUpdatePlan::Change>& changes)
{
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (std::abs(after[i].*time - before[i].*time) > MIDIUpdatePlan::changeTolerance)
            changes.push_back({before[i].id, name(before[i]), before[i].*time, after[i].*time});
}

} // namespace

MIDIUpdatePlan MIDIUpdatePlan::make(Inputs inputs)
{
    // Both parsers must be non-null; they are dereferenced here without a test.
    const MIDIParser& oldParser = *inputs.oldParser;
    const MIDIParser& newParser = *inputs.newParser;
    // Both checks run before anything is built, so a refused update yields no plan at all.
    checkClickEvents(inputs.clickEvents, newParser, inputs.startingBar);
    checkMusicLockedEvents(inputs);

    MIDIUpdatePlan plan;
    // A fresh identifier for each plan lets MIDIUpdatePresenter tell a replacement plan from the
    // one its sheet already shows.
    plan.id = Uuid::random();
    plan.generation = inputs.generation;
    plan.cueID = inputs.cueID;
    // Only the path and the bytes are moved out. The event lists in `inputs` must stay intact,
    // since they are retimed and then compared as the old state below.
    plan.url = std::move(inputs.url);
    plan.data = std::move(inputs.data);
    plan.parser = inputs.newParser;
    plan.streamers = VisualEventRetime::streamers(inputs.streamers, oldParser, newParser);
    plan.punches = VisualEventRetime::punches(inputs.punches, oldParser, newParser);
    plan.flutters = VisualEventRetime::flutters(inputs.flutters, oldParser, newParser);

    // The event type is spelled out because a lambda cannot be deduced as a std::function. Changes
    // are listed by kind, not by time.
    listChanges<StreamerConfig>(inputs.streamers, plan.streamers, &StreamerConfig::punchTime,
                                [](const StreamerConfig& s) { return s.label.value_or("Streamer"); }, plan.changes);
    listChanges<PunchConfig>(inputs.punches, plan.punches, &PunchConfig::punchTime,
                             [](const PunchConfig&) { return std::string("Punch"); }, plan.changes);
    listChanges<FlutterConfig>(inputs.flutters, plan.flutters, &FlutterConfig::flutterTime,
                               [](const FlutterConfig&) { return std::string("Flutter"); }, plan.changes);
    return plan;
}

MIDIRevisionFile::MIDIRevisionFile(std::string_view data, const std::filesystem::path& chosen)
    : folder_(TemporaryMIDICopy::makeFolder("MIDI"))
{
    // A path that ends in a separator has an empty filename, and "." and ".." name folders, so
    // none of these can be used for the file.
    std::string name = chosen.filename().string();
    if (name.empty() || name == "." || name == "..")
        name = "track.mid";
    url_ = folder_->add(data, name);
}

MIDIRevisionFile::~MIDIRevisionFile() = default;
