// The open cue's frame rate, timecode texts, count-in, cached click map and mapping, and durations.

#include "State/AppState.h"

#include "Click/ClickMap.h"
#include "Platform/FrameGrid.h"
#include "Show/ShowTimecode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr double cueLengthWithoutMIDI = 60;
constexpr double longestTimecode = 172800; // 48 hours, where the timecode service stops counting
// The timecode service counts a frame this close below its boundary as the next frame already.

bool isDropFrame(std::string_view text) { return text.find(';') != std::string_view::npos; }

// Null both without a show and without an active act; callers then fall back to the cue's own
// timecode and frame rate.
const ShowAct* activeAct(const AppState& state) { return state.show() ? state.show()->activeAct() : nullptr; }

// A stored key matches only when it has the same length and equal elements.
template <class T, std::size_t N>
bool sameKey(const std::vector<T>& stored, const std::array<T, N>& key)
{
    // The length is compared first because std::equal reads as many stored elements as the key
    // has, and a key not yet filled is shorter. In a key of doubles an element that is not a
    // number never equals itself, so such a key rebuilds on each read.
    return stored.size() == N && std::equal(key.begin(), key.end(), stored.begin());
}

// The same parser object: shared ownership compared without touching the reference counts.
bool sameParser(const std::weak_ptr<const MIDIParser>& cached, const AppState::ParserRef& current)
{
    // Neither owner ordering before the other means both share one control block. The weak
    // reference keeps that block from being reused, so a new parser at an old parser's address is
    // not taken for the cached one.
    return current && !cached.owner_before(current) && !current.owner_before(cached);
}

// The latest of a kind's times; 0 for none, and a time that is not a number counts as missing.
template <class Events, class Time>
double latestOf(const Events& events, Time time)
{
    // Starting from 0 means times before zero never count, so the result is not negative.
    double latest = 0;
    for (const auto& event : events)
        if (const std::optional<double> t = time(event); t && std::isfinite(*t) && *t > latest)
            latest = *t;
    return latest;
}

std::string twoDigits(long long value)
{
    // Two digits are the minimum: 5 becomes 05, while 123 is printed whole.
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%02lld", value);
    return text.data();
}

// A moment as the timecode service counts it: never below 0 nor past where it stops counting.
double countedMoment(double absolute)
{
    // Infinity fails the finite test as well and counts as 0, not as the upper limit.
    return std::isfinite(absolute) && absolute > 0 ? std::min(absolute, longestTimecode) : 0;
}

// The hundredths of a frame a moment lies past the frame its text names, so they never run past it.
long long hundredthsPast(double absolute, double fps)
{
    // The moment is bounded before it is split, so that the fraction belongs to the frame the text
    // shows. At a rate of 24, 1.0625 seconds is 25.5 frames: 50 hundredths past frame 25.
    const double moment = countedMoment(absolute);
    const double frames = ShowTimecode::rate(fps) * moment;
    const double fraction = frames - static_cast<double>(FrameGrid::frameAt(moment, ShowTimecode::rate(fps)));
    // Rounding could give 100 just before the next frame, and a moment already counted as the next
    // frame gives a negative fraction; the clamp makes these 99 and 0.
    return std::clamp(std::llround(fraction * 100), 0LL, 99LL);
}

} // namespace

// ---- Frame rate and timecode texts ----

AppState::FrameRate AppState::projectFrameRate() const
{
    // The active act decides first, then the cue, then the MIDI file, and 24 comes last. A stored
    // value that matches no known frame rate does not end the search but falls through to the next
    // source.
    if (const ShowAct* act = activeAct(*this))
        if (auto rate = AppStateTypes::frameRateFromRawValue(act->frameRate))
            return *rate;
    if (cueFrameRate())
        if (auto rate = AppStateTypes::frameRateFromRawValue(*cueFrameRate()))
            return *rate;
    if (midiParser() && midiParser()->fps())
        if (auto rate = AppStateTypes::frameRateFromRawValue(*midiParser()->fps()))
            return *rate;
    return FrameRate::twentyFour;
}

double AppState::showOriginSeconds() const
{
    // An origin that cannot be read counts as 0; without an act the origin is one hour at 24
    // frames.
    if (const ShowAct* act = activeAct(*this))
        return ShowTimecode::seconds(act->origin, act->frameRate).value_or(0);
    return ShowTimecode::seconds("01:00:00:00", 24).value_or(0);
}

double AppState::selectedCueFilmStart() const
{
    const ShowAct* act = activeAct(*this);
    if (!act)
        return 0;
    const double origin = showOriginSeconds();
    // Falling back to the origin makes an unreadable cue timecode start the cue at film time 0.
    // With the origin at 01:00:00:00 and the cue at 01:02:00:00 the result is 120 seconds at 24
    // frames; a cue before the origin gives a negative one.
    return ShowTimecode::seconds(smpteTimecode, act->frameRate).value_or(origin) - origin;
}

std::string AppState::smpteString(double forProjectTime) const
{
    // Within an act the text ends at the frame; only the form without an act, below, adds
    // hundredths after a dot.
    if (const ShowAct* act = activeAct(*this))
        return ShowTimecode::string(forProjectTime + showOriginSeconds() + selectedCueFilmStart(), act->frameRate,
                                    isDropFrame(act->origin));

    const double fps = AppStateTypes::rawValue(projectFrameRate());
    const double absolute = countedMoment(forProjectTime + ShowTimecode::seconds(smpteTimecode, fps).value_or(0));
    return ShowTimecode::string(absolute, fps, isDropFrame(smpteTimecode)) + "." + twoDigits(hundredthsPast(absolute, fps));
}

// Writes the typed fields out as a timecode text and has ShowTimecode read it, so that typed and
// stored timecodes go through the same conversion. The result is relative to the cue's timecode,
// not to the show's origin.
double AppState::projectTime(int fromSMPTE, int m, int s, int f, int subFrame)
{
    const double fps = AppStateTypes::rawValue(projectFrameRate());
    const ShowAct* act = activeAct(*this);
    std::array<char, 96> text{};
    // A semicolon before the frames marks drop-frame counting, so the text has to follow the
    // notation of the origin or cue timecode in use.
    if (isDropFrame(act ? act->origin : smpteTimecode))
        std::snprintf(text.data(), text.size(), "%02d:%02d:%02d;%02d.%02d", fromSMPTE, m, s, f, subFrame);
    else
        std::snprintf(text.data(), text.size(), "%02d:%02d:%02d:%02d.%02d", fromSMPTE, m, s, f, subFrame);
    const auto entry = ShowTimecode::seconds(text.data(), fps);
    const auto origin = ShowTimecode::seconds(smpteTimecode, fps);
    // If either text cannot be read, the playhead's present position is returned, so a caller that
    // moves there stays in place.
    if (!entry || !origin)
        return playheadPosition();
    // Entries before the lead-in stop at the start of the timeline; there is no upper bound here.
    return std::max(*entry - *origin, timelineStartTime());
}

std::string AppState::playheadSMPTEFormatted() const
{
    const ShowAct* act = activeAct(*this);
    if (!act)
        return smpteString(playheadPosition());
    // During show playback the position is already film time; otherwise the playhead counts from
    // the cue's start, which has to be added. playheadSubFrames makes the same choice, so that its
    // hundredths belong to the frame shown here.
    const double filmTime = isShowPlayback() ? showPosition : selectedCueFilmStart() + playheadPosition();
    return ShowTimecode::string(showOriginSeconds() + filmTime, act->frameRate, isDropFrame(act->origin));
}

int AppState::playheadSubFrames() const
{
    if (const ShowAct* act = activeAct(*this)) {
        const double filmTime = isShowPlayback() ? showPosition : selectedCueFilmStart() + playheadPosition();
        return static_cast<int>(hundredthsPast(showOriginSeconds() + filmTime, act->frameRate));
    }
    const double fps = AppStateTypes::rawValue(projectFrameRate());
    return static_cast<int>(hundredthsPast(playheadPosition() + ShowTimecode::seconds(smpteTimecode, fps).value_or(0), fps));
}

std::string AppState::playheadTimeFormatted() const
{
    const double position = std::isfinite(playheadPosition()) ? playheadPosition() : 0;
    // The sign is taken off first and printed separately, because -0.5 has whole part 0 and would
    // lose it. The cap keeps the conversion to an integer within range.
    const double magnitude = std::min(std::abs(position), 9e15);
    const auto whole = static_cast<long long>(magnitude);
    // Truncated, but a position stored as 1.15 (1.1499999...) still reads 15 hundredths.
    const auto hundredths = static_cast<long long>((magnitude - static_cast<double>(whole)) * 100 + 1e-6);
    std::array<char, 64> text{};
    // Minutes are not split into hours: 3725.5 seconds reads 62:05.50.
    std::snprintf(text.data(), text.size(), "%s%lld:%02lld.%02lld", position < 0 ? "-" : "", whole / 60, whole % 60,
                  hundredths);
    return text.data();
}

// ---- Count-in, timeline extent, click map and mapping ----

const CountInPlan& AppState::countInPlan()
{
    static const CountInPlan none;
    const ParserRef& parser = midiParser();
    if (!parser)
        return none;
    // The click pulse and the click events are not in the key; the click revision stands for them.
    // A change to either that does not advance the revision leaves the old plan in use.
    const std::array<std::int64_t, 3> key{countInBeats(), startingBar(), static_cast<std::int64_t>(clickRevision)};
    if (cachedCountInPlan && sameKey(cachedCountInKey, key) && sameParser(cachedCountInParser, parser))
        return *cachedCountInPlan;
    // The largest count-in that can be requested also bounds what a stray value makes.
    cachedCountInPlan = CountInPlan(std::min<std::int64_t>(countInBeats(), maxCountInBeats), *parser, clickPulse(),
                                    resolvedClickEvents(), startingBar());
    cachedCountInKey.assign(key.begin(), key.end());
    cachedCountInParser = parser;
    ++timingCacheBuilds.countInPlan;
    return *cachedCountInPlan;
}

void AppState::watchWritesForTiming()
{
    // This count is the key of the cached earliest content time, so the connection has to be in
    // place before that cache is relied on. Any published change retires the cached value, whether
    // or not it touched an event.
    connect(this, &AppState::objectWillChange, this, [this] { ++publishedWrites_; });
}

double AppState::earliestContentStartTime() const
{
    if (cachedEarliestContent_ && cachedEarliestContent_->first == publishedWrites_)
        return cachedEarliestContent_->second;
    double earliest = 0;
    // Only finite times below the earliest so far are taken, so the result is 0 or negative and a
    // time that is not a number cannot spoil it.
    auto take = [&earliest](double time) {
        if (std::isfinite(time) && time < earliest)
            earliest = time;
    };
    for (const auto& streamer : activeStreamers())
        take(streamer.startTime());
    for (const auto& punch : activePunches())
        take(punch.punchTime);
    // A flutter without a first flash gives no time and is passed over.
    for (const auto& flutter : activeFlutters())
        if (const auto first = flutter.earliestFlashTime())
            take(*first);
    cachedEarliestContent_.emplace(publishedWrites_, earliest);
    return earliest;
}

double AppState::timelineStartTime() { return -leadInDuration(); }

double AppState::leadInDuration()
{
    const double earliest = std::min(earliestContentStartTime(), countInPlan().startTime());
    // Rounding up to whole seconds keeps time 0 a whole number of seconds from the timeline's
    // start: content at -2.3 gives a lead-in of 3, and the timeline starts at -3.
    return earliest < 0 ? std::ceil(-earliest) : 0;
}

double AppState::cueTimelineDuration() const
{
    return midiParser() ? midiParser()->trueDurationInSeconds() : cueLengthWithoutMIDI;
}

const std::vector<ClickBeat>& AppState::clickMap()
{
    static const std::vector<ClickBeat> none;
    const ParserRef& parser = midiParser();
    if (!parser)
        return none;
    const double duration = cueTimelineDuration();
    // The duration is part of the key because the map is built only up to it. As with the count-in
    // plan, the click revision stands for the pulse and the events.
    const std::array<double, 4> key{static_cast<double>(countInBeats()), duration, static_cast<double>(clickRevision),
                                    static_cast<double>(startingBar())};
    if (cachedClickMap && sameKey(cachedClickMapKey, key) && sameParser(cachedClickMapParser, parser))
        return *cachedClickMap;
    // The events are resolved once, so the building of the map and the automation applied to it
    // work from the same list.
    const auto events = resolvedClickEvents();
    cachedClickMap = ClickAutomation::applying(ClickMap::build(*parser, countInPlan(), duration, clickPulse(), events),
                                               events, *parser, duration);
    cachedClickMapKey.assign(key.begin(), key.end());
    cachedClickMapParser = parser;
    ++timingCacheBuilds.clickMap;
    return *cachedClickMap;
}

const TimelineMapping& AppState::timelineMapping()
{
    const ParserRef& parser = midiParser();
    const double duration = cueTimelineDuration();
    // Reading the start also brings the count-in plan up to date. As part of the key, the start
    // makes the mapping follow content that moves far enough before zero to change the lead-in.
    const double start = timelineStartTime();
    const bool barsAndBeats = timelineDisplayMode() == TimelineDisplayMode::barsAndBeats;
    const std::array<double, 4> key{duration, static_cast<double>(countInBeats()), barsAndBeats ? 1.0 : 0.0, start};
    // A mapping made without a MIDI file serves while there is none.
    const bool parserMatches = parser ? sameParser(cachedMappingParser, parser) : cachedMappingParser.expired();
    if (cachedMapping && sameKey(cachedMappingKey, key) && parserMatches)
        return *cachedMapping;
    cachedMapping.emplace(countInPlan(), start, duration, barsAndBeats, parser);
    cachedMappingKey.assign(key.begin(), key.end());
    cachedMappingParser = parser;
    ++timingCacheBuilds.timelineMapping;
    return *cachedMapping;
}

// ---- Durations and export timecodes ----

double AppState::totalVideoDuration() const
{
    const auto optional = [](double t) { return std::optional<double>(t); };
    // Content may lie past the end of the MIDI file and then extends the video. With a 90-second
    // file, a punch at 95.5 and 4 additional seconds, the total is 99.5.
    const double latest = std::max({cueTimelineDuration(),
                                    latestOf(activeStreamers(), [&](const auto& s) { return optional(s.punchTime); }),
                                    latestOf(activePunches(), [&](const auto& p) { return optional(p.punchTime); }),
                                    latestOf(activeFlutters(), [](const auto& f) { return f.latestFlashTime(); })});
    return latest + additionalVideoTime();
}

double AppState::countInDuration() { return countInPlan().duration(); }

double AppState::totalDurationWithCountIn() { return totalVideoDuration() + countInDuration(); }

std::int64_t AppState::estimatedExportSizeBytes() const
{
    const double duration = totalVideoDuration();
    // Written as a negation so that a duration that is not a number is turned away too.
    if (!(duration > 0))
        return 0;
    const double frames = duration * AppStateTypes::rawValue(selectedFrameRate());
    if (!(frames > 0))
        return 0;
    const double pixels = selectedResolution() == ExportResolution::hd ? 2'073'600 : 8'294'400;
    const double bitsPerPixel = selectedExportCodec() == ExportCodec::proRes4444 ? 0.3 : 0.004;
    // The factor 0.125 turns bits into bytes. For 100 seconds of HD at 24 frames in a codec other
    // than ProRes 4444: 2,073,600 * 0.004 * 2400 * 0.125 = 2,488,320 bytes. The estimate stays
    // between a million and a trillion bytes.
    const double bytes = std::clamp(pixels * bitsPerPixel * frames * 0.125, 1e6, 1e12);
    return static_cast<std::int64_t>(bytes);
}

std::string AppState::exportStartTimecode() { return smpteString(timelineStartTime()); }

std::string AppState::barOneTimecode() const { return smpteString(0); }

std::string AppState::exportEndTimecode() const { return smpteString(totalVideoDuration()); }

std::string AppState::exportStartTimecodeForFilename()
{
    std::string text = exportStartTimecode();
    // Drops the hundredths that smpteString adds without an act; a text without a dot is kept
    // whole, since find then returns npos. 00:59:57:00.00 ends up as 00-59-57-00, while a
    // drop-frame semicolon is left in place.
    text = text.substr(0, text.find('.'));
    std::replace(text.begin(), text.end(), ':', '-');
    return text.empty() ? "00-00-00-00" : text;
}

bool AppState::exportStartTimecodeHasChanged()
{
    // False as long as no exported start is recorded. The full text is compared, so without an act
    // a shift of a few hundredths of a frame counts as a change.
    return lastExportedStartTimecode() && *lastExportedStartTimecode() != exportStartTimecode();
}
