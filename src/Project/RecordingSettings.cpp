/*
 * Carries recording settings to and from a JSON object. Both directions spell the same four keys,
 * so a key changed in one must change in the other, or stored values no longer come back.
 */
#include "Project/RecordingSettings.h"

Json RecordingSettings::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "pictureAdvanceMS", pictureAdvanceMS);
    StoredFormat::put(json, "halfRateMTC", halfRateMTC);
    StoredFormat::put(json, "triggerMappings", triggerMappings);
    StoredFormat::put(json, "triggerTravelSeconds", triggerTravelSeconds);
    return json;
}

RecordingSettings RecordingSettings::fromJSON(const Json& json)
{
    RecordingSettings settings;
    settings.pictureAdvanceMS = StoredFormat::required<double>(json, "pictureAdvanceMS");
    settings.halfRateMTC = StoredFormat::required<bool>(json, "halfRateMTC");
    // Read as optional so a record without the key stays distinct from one with an empty list.
    settings.triggerMappings = StoredFormat::optional<std::vector<SessionTriggerMapping>>(json, "triggerMappings");
    settings.triggerTravelSeconds = StoredFormat::optional<double>(json, "triggerTravelSeconds");
    return settings;
}
