/*
 * Converts click events to and from stored JSON, and turns a cue's stored events into the list of
 * beats that sound. For sound, applying passes the events through normalized, gives each gate a
 * time in seconds, then walks beats and gates forward together once. Pulse changes are normalized
 * with the rest but open and close nothing there. No function keeps state between calls.
 */
#include "Click/ClickEvents.h"

#include "Click/ClickTiming.h"

#include <algorithm>
#include <memory_resource>
#include <unordered_set>

std::string_view title(ClickEvent::Kind kind)
{
    switch (kind) {
    case ClickEvent::Kind::clickOut: return "Click Out";
    case ClickEvent::Kind::clickIn: return "Click In";
    case ClickEvent::Kind::pulse: return "Pulse";
    }
    // Reached only by a value outside the enumeration, which gives an empty label.
    return {};
}

std::string_view ClickEvent::title() const
{
    if (kind != Kind::pulse)
        return ::title(kind);
    return ::title(pulse.value_or(ClickPulse::automatic));
}

Json ClickEvent::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "id", id);
    StoredFormat::put(json, "bar", bar);
    StoredFormat::put(json, "beat", beat);
    StoredFormat::put(json, "kind", kind);
    StoredFormat::put(json, "pulse", pulse);
    return json;
}

ClickEvent ClickEvent::fromJSON(const Json& json)
{
    ClickEvent event;
    event.id = StoredFormat::required<Uuid>(json, "id");
    event.bar = StoredFormat::required<std::int64_t>(json, "bar");
    event.beat = StoredFormat::required<std::int64_t>(json, "beat");
    event.kind = StoredFormat::required<Kind>(json, "kind");
    event.pulse = StoredFormat::optional<ClickPulse>(json, "pulse");
    return event;
}

namespace ClickAutomation {

const Uuid legacyID = *Uuid::fromString("00000000-0000-0000-0000-000000000001");

std::vector<ClickEvent> normalized(const std::vector<ClickEvent>& events)
{
    constexpr std::int64_t lowest = 1;
    constexpr std::int64_t highest = 1000000;
    struct Slot {
        std::int64_t bar;
        std::int64_t beat;
        bool gate;
        bool operator==(const Slot&) const = default;
    };
    struct SlotHash {
        std::size_t operator()(const Slot& slot) const noexcept
        {
            // No two slots share a number: a beat is at most 1,000,000, so beat * 2 + gate stays
            // at or below 2,000,001, under the bar's factor. Bar 1, beat 1 with a gate gives
            // 2,000,006. The caller checks the ranges first, so the product cannot overflow.
            return std::hash<std::int64_t>()(slot.bar * 2000003 + slot.beat * 2 + slot.gate);
        }
    };
    // One block for both sets: a cue's thousands of events would otherwise cost two allocations each.
    std::pmr::monotonic_buffer_resource arena(std::max<std::size_t>(1, events.size()) * 2 * (sizeof(Slot) + sizeof(Uuid) + 4 * sizeof(void*)));
    // Both sets take their memory from the arena, so they must be declared after it and destroyed
    // before it.
    std::pmr::unordered_set<Slot, SlotHash> slots(&arena);
    std::pmr::unordered_set<Uuid> ids(&arena);
    slots.reserve(events.size());
    ids.reserve(events.size());
    std::vector<ClickEvent> result;
    result.reserve(events.size());
    // Walking backwards makes the first event kept at a slot the latest stored: of a click-out and
    // a later click-in at bar 4, beat 1, only the click-in stays.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->bar < lowest || it->bar > highest || it->beat < lowest || it->beat > highest)
            continue;
        // A skipped event claims neither its slot nor its identifier, so it cannot push out an
        // earlier stored one.
        if (slots.contains({it->bar, it->beat, it->isGate()}) || ids.contains(it->id))
            continue;
        slots.insert({it->bar, it->beat, it->isGate()});
        ids.insert(it->id);
        result.push_back(*it);
    }
    // Two events left on the same beat are one gate and one pulse change, so this order has no
    // ties and the reversed walk does not show in the result.
    std::stable_sort(result.begin(), result.end(), [](const ClickEvent& a, const ClickEvent& b) {
        if (a.bar != b.bar)
            return a.bar < b.bar;
        if (a.beat != b.beat)
            return a.beat < b.beat;
        return a.isGate() && !b.isGate();
    });
    return result;
}

double time(const ClickEvent& event, const MIDIParser& parser)
{
    const double seconds = ClickTiming::seconds(parser, ClickTiming::quarterPosition(parser, event.bar, event.beat));
    const double end = parser.trueDurationInSeconds();
    // Written as a negation because every comparison with NaN is false; seconds <= 0 would let NaN
    // through.
    if (!(seconds > 0))
        return 0; // negative or undefined
    return seconds > end ? end : seconds;
}

std::vector<ClickBeat> applying(const std::vector<ClickBeat>& beats, const std::vector<ClickEvent>& events,
                                const MIDIParser& parser, std::optional<double> stopAt)
{
    struct Gate {
        double time;
        bool opens;
    };
    std::vector<Gate> gates;
    for (const auto& event : normalized(events)) {
        if (event.isGate())
            gates.push_back({time(event, parser), event.kind == ClickEvent::Kind::clickIn});
    }

    std::vector<ClickBeat> result;
    result.reserve(beats.size());
    // Beats before the first gate sound, so a cue without gates keeps its clicks up to the stop
    // time.
    bool on = true;
    std::size_t next = 0;
    for (const auto& beat : beats) {
        // The 1e-7 lets a gate act on its own beat despite rounding. With a click-out at 4.0 and a
        // click-in at 8.0, the beat at 4.0 is dropped and the one at 8.0 sounds. Of several gates
        // passed at once, the last decides.
        for (; next < gates.size() && gates[next].time <= beat.time + 1e-7; ++next)
            on = gates[next].opens;
        // The stop time is exclusive: with a stop at 10.0, the beat at 10.0 is dropped.
        if (on && (!stopAt || beat.time < *stopAt - 1e-7))
            result.push_back(beat);
    }
    return result;
}

} // namespace ClickAutomation
