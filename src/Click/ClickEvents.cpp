#include "Click/ClickEvents.h"

#include "Click/ClickTiming.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace {

struct KindInfo {
    std::string_view raw;
    std::string_view title;
};

constexpr KindInfo kindInfos[] = {{"clickOut", "Click Out"}, {"clickIn", "Click In"}, {"pulse", "Pulse"}};

template <class Json> void write(Json& json, const ClickEvent& event)
{
    json = Json::object();
    json["id"] = event.id.toString();
    json["bar"] = event.bar;
    json["beat"] = event.beat;
    json["kind"] = std::string(toString(event.kind));
    if (event.pulse)
        json["pulse"] = std::string(toString(*event.pulse));
}

template <class Json> std::int64_t readInteger(const Json& json, const char* key)
{
    const Json& value = json.at(key);
    const bool fits = value.is_number_integer()
        && !(value.is_number_unsigned()
             && value.template get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits)
        throw Json::type_error::create(302, std::string("\"") + key + "\" is not a whole number", &value);
    return value.template get<std::int64_t>();
}

template <class E, class Json> E readRaw(const Json& json, const char* key)
{
    const Json& value = json.at(key);
    if (!value.is_string())
        throw Json::type_error::create(302, std::string("\"") + key + "\" is not text", &value);
    const auto parsed = fromString<E>(value.template get_ref<const std::string&>());
    if (!parsed)
        throw Json::other_error::create(501, std::string("unknown \"") + key + "\" value", &value);
    return *parsed;
}

template <class Json> void read(const Json& json, ClickEvent& event)
{
    const Json& idValue = json.at("id");
    if (!idValue.is_string())
        throw Json::type_error::create(302, "\"id\" is not text", &idValue);
    const auto id = Uuid::fromString(idValue.template get_ref<const std::string&>());
    if (!id)
        throw Json::other_error::create(501, "\"id\" is not an identifier", &idValue);
    ClickEvent result;
    result.id = *id;
    result.bar = readInteger(json, "bar");
    result.beat = readInteger(json, "beat");
    result.kind = readRaw<ClickEvent::Kind>(json, "kind");
    if (json.contains("pulse"))
        result.pulse = readRaw<ClickPulse>(json, "pulse");
    event = result;
}

} // namespace

std::string_view toString(ClickEvent::Kind kind) { return kindInfos[static_cast<int>(kind)].raw; }

template <> std::optional<ClickEvent::Kind> fromString<ClickEvent::Kind>(std::string_view text)
{
    for (auto kind : allClickEventKinds) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

std::string_view title(ClickEvent::Kind kind) { return kindInfos[static_cast<int>(kind)].title; }

std::string_view ClickEvent::title() const
{
    if (kind != Kind::pulse)
        return ::title(kind);
    return ::title(pulse.value_or(ClickPulse::automatic));
}

void to_json(nlohmann::json& json, const ClickEvent& event) { write(json, event); }
void to_json(nlohmann::ordered_json& json, const ClickEvent& event) { write(json, event); }
void from_json(const nlohmann::json& json, ClickEvent& event) { read(json, event); }
void from_json(const nlohmann::ordered_json& json, ClickEvent& event) { read(json, event); }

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
            return std::hash<std::int64_t>()(slot.bar * 2000003 + slot.beat * 2 + slot.gate);
        }
    };
    std::unordered_set<Slot, SlotHash> slots;
    std::unordered_set<Uuid> ids;
    std::vector<ClickEvent> result;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->bar < lowest || it->bar > highest || it->beat < lowest || it->beat > highest)
            continue;
        if (slots.contains({it->bar, it->beat, it->isGate()}) || ids.contains(it->id))
            continue;
        slots.insert({it->bar, it->beat, it->isGate()});
        ids.insert(it->id);
        result.push_back(*it);
    }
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
    bool on = true;
    std::size_t next = 0;
    for (const auto& beat : beats) {
        for (; next < gates.size() && gates[next].time <= beat.time + 1e-7; ++next)
            on = gates[next].opens;
        if (on && (!stopAt || beat.time < *stopAt - 1e-7))
            result.push_back(beat);
    }
    return result;
}

} // namespace ClickAutomation
