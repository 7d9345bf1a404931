/*
 * Works out how far a streamer has travelled, when a flutter's flashes fall and which identity
 * each flash has, and turns the cue records into JSON and back. CueFlashes builds drawable lists
 * from these records: punches are copied and followed by one flash per streamer, while flutters
 * are expanded through expandedFlashCount, flashTime and flashID. The overloads that return a list
 * call the ones that fill a caller's list, so both give the same entries.
 */
#include "CueModel/StreamerConfig.h"

#include <algorithm>

using namespace StoredFormat;

// With punchTime 10 and duration 2 this holds from 8 to 10. A negative duration puts the start
// after the end, and a NaN fails the comparisons, so neither is ever visible.
bool StreamerConfig::isVisible(double at) const { return punchTime - duration <= at && at <= punchTime; }

double StreamerConfig::progress(double at) const
{
    if (duration > 0) {
        // With punchTime 10 and duration 4 the travel starts at 6, so at 7 the result is 1 / 4 =
        // 0.25.
        double q = (at - (punchTime - duration)) / duration;
        // The negated test also catches a NaN quotient, which q < 0 would let through to the
        // return below.
        if (!(q >= 0))
            return 0;
        return q >= 1 ? 1 : q;
    }
    // Without a positive duration there is nothing to divide by, so progress jumps from 0 to 1 at
    // punchTime.
    return punchTime <= at ? 1 : 0;
}

// startTime is left out because it follows from punchTime and duration. The keys must stay the
// same as those fromJSON reads.
Json StreamerConfig::toJSON() const
{
    Json json = Json::object();
    put(json, "sourceID", sourceID);
    put(json, "id", id);
    put(json, "punchTime", punchTime);
    put(json, "duration", duration);
    put(json, "widthProportion", widthProportion);
    put(json, "color", color);
    put(json, "label", label);
    put(json, "opacity", opacity);
    put(json, "timingLock", timingLock);
    put(json, "travel", travel);
    return json;
}

StreamerConfig StreamerConfig::fromJSON(const Json& json)
{
    StreamerConfig s;
    s.sourceID = optional<std::string>(json, "sourceID");
    s.id = required<Uuid>(json, "id");
    s.punchTime = required<double>(json, "punchTime");
    s.duration = required<double>(json, "duration");
    s.widthProportion = required<double>(json, "widthProportion");
    s.color = required<PaletteColor>(json, "color");
    s.label = optional<std::string>(json, "label");
    s.opacity = required<double>(json, "opacity");
    s.timingLock = optional<VisualTimingLock>(json, "timingLock");
    s.travel = optional<StreamerTravel>(json, "travel");
    return s;
}

Json PunchConfig::toJSON() const
{
    Json json = Json::object();
    put(json, "sourceID", sourceID);
    put(json, "label", label);
    put(json, "id", id);
    put(json, "punchTime", punchTime);
    put(json, "streamerID", streamerID);
    put(json, "timingLock", timingLock);
    return json;
}

PunchConfig PunchConfig::fromJSON(const Json& json)
{
    PunchConfig p;
    p.sourceID = optional<std::string>(json, "sourceID");
    p.label = optional<std::string>(json, "label");
    p.id = required<Uuid>(json, "id");
    p.punchTime = required<double>(json, "punchTime");
    p.streamerID = optional<Uuid>(json, "streamerID");
    p.timingLock = optional<VisualTimingLock>(json, "timingLock");
    return p;
}

std::int64_t FlutterConfig::expandedFlashCount() const
{
    // The result is never negative, which the casts to std::size_t in flashTimes and
    // CueFlashes::flutters rely on.
    return std::clamp<std::int64_t>(numFlashes, 0, maximumExpandedFlashes);
}

std::vector<double> FlutterConfig::flashTimes() const
{
    std::vector<double> times;
    auto count = expandedFlashCount();
    times.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k)
        times.push_back(flashTime(k));
    return times;
}

std::optional<double> FlutterConfig::earliestFlashTime() const
{
    if (numFlashes <= 0)
        return std::nullopt;
    // Flash times change linearly with k, so the extremes are the first and last flash. A negative
    // interval swaps them: flutterTime 5, interval -0.5 and 3 flashes run from 5 down to 4, and 4
    // is returned.
    return std::min(flashTime(0), flashTime(numFlashes - 1));
}

std::optional<double> FlutterConfig::latestFlashTime() const
{
    if (numFlashes <= 0)
        return std::nullopt;
    return std::max(flashTime(0), flashTime(numFlashes - 1));
}

Uuid FlutterConfig::flashID(std::int64_t k) const
{
    auto bytes = id.bytes();
    // For k = 258 (0x0102) byte 14 is XORed with 1 and byte 15 with 2. Identities repeat after
    // 65,536 flashes, far beyond maximumExpandedFlashes, so the expanded flashes of one flutter
    // stay distinct.
    bytes[14] ^= static_cast<std::uint8_t>((k >> 8) & 0xFF);
    bytes[15] ^= static_cast<std::uint8_t>(k & 0xFF);
    return Uuid(bytes);
}

Json FlutterConfig::toJSON() const
{
    Json json = Json::object();
    put(json, "sourceID", sourceID);
    put(json, "label", label);
    put(json, "id", id);
    put(json, "flutterTime", flutterTime);
    put(json, "numFlashes", numFlashes);
    put(json, "interval", interval);
    put(json, "timingLock", timingLock);
    return json;
}

FlutterConfig FlutterConfig::fromJSON(const Json& json)
{
    FlutterConfig f;
    f.sourceID = optional<std::string>(json, "sourceID");
    f.label = optional<std::string>(json, "label");
    f.id = required<Uuid>(json, "id");
    f.flutterTime = required<double>(json, "flutterTime");
    // Kept as read, even when negative or huge. The bound applies only on expansion, so toJSON
    // writes the same count back.
    f.numFlashes = required<std::int64_t>(json, "numFlashes");
    f.interval = required<double>(json, "interval");
    f.timingLock = optional<VisualTimingLock>(json, "timingLock");
    return f;
}

StreamerClipboardPayload::StreamerClipboardPayload(const StreamerConfig& streamer)
    : duration(streamer.duration), widthProportion(streamer.widthProportion), color(streamer.color),
      label(streamer.label), opacity(streamer.opacity), timingLock(streamer.timingLock), travel(streamer.travel)
{
}

StreamerConfig StreamerClipboardPayload::makeStreamer(double punchTime) const
{
    StreamerConfig streamer;
    streamer.id = Uuid::random();
    streamer.punchTime = punchTime;
    // Copied as it was, even when travel is set; nothing here recomputes it for the new punchTime.
    streamer.duration = duration;
    streamer.widthProportion = widthProportion;
    streamer.color = color;
    streamer.label = label;
    streamer.opacity = opacity;
    streamer.timingLock = timingLock;
    streamer.travel = travel;
    return streamer;
}

namespace CueFlashes {

namespace {

// A flash of `id` at `time` where `flash` stands, carrying nothing else.
void setFlash(PunchConfig& flash, const Uuid& id, double time)
{
    // Only an entry that held a punch carries more than an identity and a time.
    if (flash.sourceID || flash.label || flash.streamerID || flash.timingLock)
        flash = PunchConfig{};
    // With the four optional fields empty, these two assignments settle the whole record, so a
    // reused entry equals a fresh one.
    flash.id = id;
    flash.punchTime = time;
}

} // namespace

void punches(const std::vector<PunchConfig>& punches, const std::vector<StreamerConfig>& streamers,
             std::vector<PunchConfig>& flashes)
{
    // The list gets its exact final size first, and every entry is then overwritten. It must not
    // be the same vector as the punches passed in, which this would resize before they are copied.
    flashes.resize(punches.size() + streamers.size());
    // std::copy returns the position after the last punch, where the streamer flashes begin.
    auto flash = std::copy(punches.begin(), punches.end(), flashes.begin());
    for (const StreamerConfig& streamer : streamers)
        setFlash(*flash++, streamer.id, streamer.punchTime);
}

void flutters(const std::vector<FlutterConfig>& flutters, std::vector<PunchConfig>& flashes)
{
    std::size_t count = 0;
    for (const FlutterConfig& flutter : flutters)
        count += static_cast<std::size_t>(flutter.expandedFlashCount());
    // A stored flash count is outside input: the whole list stays bounded.
    flashes.resize(std::min(count, maximumFlutterFlashes));
    auto flash = flashes.begin();
    for (const FlutterConfig& flutter : flutters) {
        const std::int64_t each = flutter.expandedFlashCount();
        // The end test cuts the list off in flutter order: two flutters of 6,000 flashes give all
        // of the first and 4,000 of the second.
        for (std::int64_t k = 0; k < each && flash != flashes.end(); ++k)
            setFlash(*flash++, flutter.flashID(k), flutter.flashTime(k));
    }
}

std::vector<PunchConfig> punches(const std::vector<PunchConfig>& punches, const std::vector<StreamerConfig>& streamers)
{
    std::vector<PunchConfig> flashes;
    // The parameter hides the function of the same name, so the call has to be qualified.
    CueFlashes::punches(punches, streamers, flashes);
    return flashes;
}

std::vector<PunchConfig> flutters(const std::vector<FlutterConfig>& flutters)
{
    std::vector<PunchConfig> flashes;
    CueFlashes::flutters(flutters, flashes);
    return flashes;
}

} // namespace CueFlashes
