/*
 * Converts the remembered export choices to and from a JSON object with one key per field, so both
 * directions must keep the same keys and types.
 */
#include "Export/ShowExportSettings.h"

Json ShowExportSettings::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "matchSource", matchSource);
    StoredFormat::put(json, "frameRate", frameRate);
    StoredFormat::put(json, "resolution", resolution);
    StoredFormat::put(json, "codec", codec);
    StoredFormat::put(json, "clickPreset", clickPreset);
    StoredFormat::put(json, "filmCodec", filmCodec);
    StoredFormat::put(json, "filmAudioTrack", filmAudioTrack);
    return json;
}

ShowExportSettings ShowExportSettings::fromJSON(const Json& json)
{
    using namespace StoredFormat;
    ShowExportSettings settings;
    // Each of these five replaces the struct's default, so a default such as 24 frames per second
    // serves new settings and never fills in for a stored value.
    settings.matchSource = required<bool>(json, "matchSource");
    settings.frameRate = required<double>(json, "frameRate");
    settings.resolution = required<std::string>(json, "resolution");
    settings.codec = required<std::string>(json, "codec");
    settings.clickPreset = required<std::string>(json, "clickPreset");
    settings.filmCodec = optional<std::string>(json, "filmCodec");
    settings.filmAudioTrack = optional<int>(json, "filmAudioTrack");
    return settings;
}
