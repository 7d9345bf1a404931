/*
 * Converts one trigger mapping to a JSON object and back; both directions spell the same four
 * keys, so a key changed in one method must change in the other.
 */
#include "Show/SessionTriggers.h"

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
    // The call passes no range, so no MIDI limit is set here.
    mapping.channel = StoredFormat::requiredClampedInt(json, "channel");
    mapping.number = StoredFormat::requiredClampedInt(json, "number");
    mapping.isControl = StoredFormat::required<bool>(json, "isControl");
    return mapping;
}
