#include "Show/SessionTriggers.h"

#include <algorithm>
#include <limits>

namespace {

// A stored integer beyond the range of a mapping's fields is held to it rather than refused.
int saturated(std::int64_t value)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

Json SessionTriggerMapping::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "kind", kind);
    StoredFormat::put(json, "channel", channel);
    StoredFormat::put(json, "number", number);
    StoredFormat::put(json, "isControl", isControl);
    return json;
}

SessionTriggerMapping SessionTriggerMapping::fromJSON(const Json& json)
{
    SessionTriggerMapping mapping;
    mapping.kind = StoredFormat::required<SessionTriggerKind>(json, "kind");
    mapping.channel = saturated(StoredFormat::required<std::int64_t>(json, "channel"));
    mapping.number = saturated(StoredFormat::required<std::int64_t>(json, "number"));
    mapping.isControl = StoredFormat::required<bool>(json, "isControl");
    return mapping;
}
