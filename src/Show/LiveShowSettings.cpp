/*
 * Converts a show's live settings and their parts to and from JSON, and keeps a separate audio
 * setup for each act. The sources, stems, generatedClick and clickGain held directly in the
 * settings are the working setup of the act named by audioActID, while actAudio holds the stored
 * setups by act. Changing the act files the working setup under the old id before loading the new
 * one, and removing an act relies on that same exchange. Decoding errors gain the index or key of
 * each level they pass through in the map, so they tell where the bad value sits.
 */
#include "Show/LiveShowSettings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

using StoredFormat::optional;
using StoredFormat::put;
using StoredFormat::required;

// Sets only the name and the kind; the other members keep the defaults of LiveAudioBus.
LiveAudioBus bus(const char* name, LiveBusKind kind)
{
    LiveAudioBus result;
    result.name = name;
    result.kind = kind;
    return result;
}

// Clamps in 64 bits before narrowing, so a large number ends at the limit instead of wrapping.
// Both limits must themselves fit an int, and low must not exceed high.
int clampedInt(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return static_cast<int>(std::clamp(value, low, high));
}

// Decodes one map part, naming where it sits (an index or a key) in any error.
template <class T, class Where>
T decodeAt(const Json& value, Where where)
{
    try {
        return StoredFormat::decode<T>(value);
    } catch (const DecodingError& error) {
        // Rethrown with its position added: a bad record at index 3 of the array form is reported
        // as lying within 3.
        throw error.within(where);
    }
}

} // namespace

// ---- LiveRunItem ----

Json LiveRunItem::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "name", name);
    put(json, "kind", kind);
    put(json, "actID", actID);
    put(json, "start", start);
    put(json, "end", end);
    put(json, "cardText", cardText);
    put(json, "cardStyle", cardStyle);
    put(json, "artwork", artwork);
    put(json, "artworkFit", artworkFit);
    put(json, "fadeIn", fadeIn);
    put(json, "fadeOut", fadeOut);
    put(json, "cardDuration", cardDuration);
    put(json, "transition", transition);
    return json;
}

// The act, style, artwork, fit and fades may be absent and then stay empty instead of being given
// a value here. For the act this matters later: removeAct treats a film item without an actID as
// belonging to the first act.
LiveRunItem LiveRunItem::fromJSON(const Json& json)
{
    LiveRunItem item;
    item.id = required<Uuid>(json, "id");
    item.name = required<std::string>(json, "name");
    item.kind = required<LiveItemKind>(json, "kind");
    item.actID = optional<Uuid>(json, "actID");
    item.start = required<double>(json, "start");
    item.end = required<double>(json, "end");
    item.cardText = required<std::string>(json, "cardText");
    item.cardStyle = optional<ShowOverlayStyle>(json, "cardStyle");
    item.artwork = optional<LiveCardArtwork>(json, "artwork");
    item.artworkFit = optional<LiveArtworkFit>(json, "artworkFit");
    item.fadeIn = optional<double>(json, "fadeIn");
    item.fadeOut = optional<double>(json, "fadeOut");
    item.cardDuration = required<double>(json, "cardDuration");
    item.transition = required<LiveTransition>(json, "transition");
    return item;
}

// ---- LiveAudioBus ----

Json LiveAudioBus::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "name", name);
    put(json, "kind", kind);
    put(json, "channel", channel);
    return json;
}

LiveAudioBus LiveAudioBus::fromJSON(const Json& json)
{
    LiveAudioBus result;
    result.id = required<Uuid>(json, "id");
    result.name = required<std::string>(json, "name");
    result.kind = required<LiveBusKind>(json, "kind");
    // Read as 64 bits and clamped, so a number beyond the range of int becomes the nearest int. An
    // absent channel leaves the default in place.
    if (auto channel = optional<std::int64_t>(json, "channel"))
        result.channel = clampedInt(*channel, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return result;
}

// ---- LiveAudioSource ----

Json LiveAudioSource::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "name", name);
    put(json, "role", role);
    put(json, "sends", sends);
    put(json, "gain", gain);
    return json;
}

LiveAudioSource LiveAudioSource::fromJSON(const Json& json)
{
    LiveAudioSource source;
    source.id = required<std::string>(json, "id");
    source.name = required<std::string>(json, "name");
    source.role = required<LiveAudioRole>(json, "role");
    source.sends = required<std::vector<Uuid>>(json, "sends");
    source.gain = required<double>(json, "gain");
    return source;
}

// ---- LiveStem ----

Json LiveStem::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "name", name);
    put(json, "path", path);
    // The bookmark is raw bytes, which a JSON string cannot hold as they are, so it goes through
    // the byte helper and is read back with its counterpart.
    if (bookmark)
        StoredFormat::putBytes(json, "bookmark", *bookmark);
    put(json, "offset", offset);
    put(json, "relativePath", relativePath);
    return json;
}

LiveStem LiveStem::fromJSON(const Json& json)
{
    LiveStem stem;
    stem.id = required<Uuid>(json, "id");
    stem.name = required<std::string>(json, "name");
    stem.path = required<std::string>(json, "path");
    stem.bookmark = StoredFormat::optionalBytes(json, "bookmark");
    stem.offset = required<double>(json, "offset");
    stem.relativePath = optional<std::string>(json, "relativePath");
    return stem;
}

// ---- LiveDelay ----

Json LiveDelay::toJSON() const
{
    Json json = Json::object();
    put(json, "audienceMS", audienceMS);
    put(json, "conductorMS", conductorMS);
    put(json, "audioMS", audioMS);
    put(json, "clickLeadMS", clickLeadMS);
    put(json, "measurementNotes", measurementNotes);
    return json;
}

LiveDelay LiveDelay::fromJSON(const Json& json)
{
    LiveDelay delay;
    delay.audienceMS = required<double>(json, "audienceMS");
    delay.conductorMS = required<double>(json, "conductorMS");
    delay.audioMS = required<double>(json, "audioMS");
    delay.clickLeadMS = required<double>(json, "clickLeadMS");
    delay.measurementNotes = required<std::string>(json, "measurementNotes");
    return delay;
}

// ---- LiveActAudio ----

Json LiveActAudio::toJSON() const
{
    Json json = Json::object();
    put(json, "sources", sources);
    put(json, "stems", stems);
    put(json, "generatedClick", generatedClick);
    put(json, "clickGain", clickGain);
    return json;
}

LiveActAudio LiveActAudio::fromJSON(const Json& json)
{
    LiveActAudio audio;
    audio.sources = required<std::vector<LiveAudioSource>>(json, "sources");
    audio.stems = required<std::vector<LiveStem>>(json, "stems");
    audio.generatedClick = required<bool>(json, "generatedClick");
    audio.clickGain = required<double>(json, "clickGain");
    return audio;
}

// ---- LiveSyncMeasurement ----

Json LiveSyncMeasurement::toJSON() const
{
    Json json = Json::object();
    put(json, "recordedAt", recordedAt);
    put(json, "fingerprint", fingerprint);
    put(json, "notes", notes);
    return json;
}

LiveSyncMeasurement LiveSyncMeasurement::fromJSON(const Json& json)
{
    LiveSyncMeasurement measurement;
    measurement.recordedAt = required<double>(json, "recordedAt");
    measurement.fingerprint = required<std::string>(json, "fingerprint");
    measurement.notes = required<std::string>(json, "notes");
    return measurement;
}

// ---- LiveActAudioMap ----

const LiveActAudio* LiveActAudioMap::find(const Uuid& actID) const
{
    // The result points into entries, so it must not be kept across a set that adds an act or
    // across an erase.
    for (const auto& [id, audio] : entries)
        if (id == actID)
            return &audio;
    return nullptr;
}

// Replaces the act's record where it stands, or appends a new one. Going through here keeps each
// act to one entry, which find and the comparison below rely on.
void LiveActAudioMap::set(const Uuid& actID, LiveActAudio audio)
{
    for (auto& [id, stored] : entries)
        if (id == actID) {
            stored = std::move(audio);
            return;
        }
    entries.emplace_back(actID, std::move(audio));
}

// Does nothing when the act has no entry.
void LiveActAudioMap::erase(const Uuid& actID)
{
    std::erase_if(entries, [&](const auto& entry) { return entry.first == actID; });
}

Json LiveActAudioMap::toJSON() const
{
    // Written as an object keyed by the act's identifier text; the array form that fromJSON also
    // takes is not produced here.
    Json json = Json::object();
    for (const auto& [id, audio] : entries)
        put(json, id.toString(), audio);
    return json;
}

// Takes two layouts: an object with act identifiers as keys, or a flat array that alternates
// identifier and record, such as [A, audio of A, B, audio of B]. An empty array or object gives an
// empty map.
LiveActAudioMap LiveActAudioMap::fromJSON(const Json& json)
{
    LiveActAudioMap map;
    if (json.is_array()) {
        // An even count guarantees that the loop below finds a record at i + 1 for each identifier
        // at i.
        if (json.size() % 2 != 0)
            throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                                "An act's stored audio has an identifier without its record.");
        for (std::size_t i = 0; i < json.size(); i += 2) {
            const Uuid id = decodeAt<Uuid>(json[i], i); // the identifier's error comes first
            // Goes through set, so if an identifier comes twice the later record wins.
            map.set(id, decodeAt<LiveActAudio>(json[i + 1], i + 1));
        }
        return map;
    }
    for (const auto& [key, value] : json.items()) {
        const auto id = Uuid::fromString(key);
        // One bad key fails the whole map; it is not skipped, as that would silently lose the
        // act's audio at the next save.
        if (!id)
            throw DecodingError(DecodingError::Kind::dataCorrupted, key, "The act identifier is not valid.");
        map.set(*id, decodeAt<LiveActAudio>(value, std::string_view(key)));
    }
    return map;
}

bool LiveActAudioMap::operator==(const LiveActAudioMap& other) const
{
    // The order of the entries does not count. Because each act has one entry, equal sizes plus
    // finding each entry on the other side are enough, and no second pass the other way is needed.
    if (entries.size() != other.entries.size())
        return false;
    return std::all_of(entries.begin(), entries.end(), [&](const auto& entry) {
        const LiveActAudio* audio = other.find(entry.first);
        return audio && *audio == entry.second;
    });
}

// ---- LiveShowSettings ----

std::vector<LiveAudioBus> LiveShowSettings::initialBuses()
{
    return {bus("House Left", LiveBusKind::house), bus("House Right", LiveBusKind::house),
            bus("Orchestra Click", LiveBusKind::monitor)};
}

// Lists the working stems first, then those of each stored act. The selected act's entry stays in
// the map while its setup is being worked on, so its stems can appear twice: once as they are now
// and once as last stored.
std::vector<LiveStem> LiveShowSettings::allStems() const
{
    std::vector<LiveStem> all = stems;
    if (actAudio)
        for (const auto& entry : actAudio->entries)
            all.insert(all.end(), entry.second.stems.begin(), entry.second.stems.end());
    return all;
}

void LiveShowSettings::storeAudio()
{
    // Without an act the working setup has no owner to be filed under, so nothing is stored.
    if (!audioActID)
        return;
    if (!actAudio)
        actAudio = LiveActAudioMap{};
    // The values are given by position, so their order must match the member order of
    // LiveActAudio.
    actAudio->set(*audioActID, LiveActAudio{sources, stems, generatedClick, clickGain});
}

// Swaps the working setup to another act. Going from A to B files the current values under A,
// loads what is stored for B and then records B as the owner. An act with nothing stored starts
// from a default LiveActAudio.
void LiveShowSettings::selectAudioAct(const Uuid& actID, const Uuid& defaultActID)
{
    // Until an act has been selected, the working values count as the default act's. Naming it now
    // lets storeAudio file them; otherwise it would return early and they would be overwritten
    // below.
    if (!audioActID)
        audioActID = defaultActID;
    // Must come before the lookup. It can append to the map and so move the entries a pointer
    // refers to, and when the same act is selected again the lookup has to find the values just
    // stored.
    storeAudio();
    const LiveActAudio* stored = actAudio ? actAudio->find(actID) : nullptr;
    const LiveActAudio audio = stored ? *stored : LiveActAudio{};
    sources = audio.sources;
    stems = audio.stems;
    generatedClick = audio.generatedClick;
    clickGain = audio.clickGain;
    // Set last, because storeAudio above still needs the old id.
    audioActID = actID;
}

// Drops the act's run items and its audio. firstActBefore is the first act as it was before the
// removal, since it decides who owns the film items that name no act.
void LiveShowSettings::removeAct(const Uuid& removedActID, const Uuid& firstActBefore, const Uuid& firstRemainingActID)
{
    const bool wasFirst = removedActID == firstActBefore;
    std::erase_if(items, [&](const LiveRunItem& item) {
        if (item.actID)
            return *item.actID == removedActID;
        // With acts A and B, removing A also drops film items without an actID, while removing B
        // leaves them. Items of other kinds without an actID stay in both cases.
        return wasFirst && item.kind == LiveItemKind::film;
    });
    // The working setup is moved to a remaining act first. That step files the removed act's audio
    // in the map once more, so the erase has to come after it; the other way round the entry would
    // return.
    if (audioActID == removedActID)
        selectAudioAct(firstRemainingActID, firstActBefore);
    if (actAudio)
        actAudio->erase(removedActID);
}

// Writes the working setup and the map as they stand, without calling storeAudio. The selected
// act's entry in the map may therefore be older than the values beside it.
Json LiveShowSettings::toJSON() const
{
    Json json = Json::object();
    put(json, "syncMeasurement", syncMeasurement);
    put(json, "items", items);
    put(json, "deviceUID", deviceUID);
    put(json, "auditionDeviceUID", auditionDeviceUID);
    put(json, "audienceDisplay", audienceDisplay);
    put(json, "conductorDisplay", conductorDisplay);
    put(json, "buses", buses);
    put(json, "sources", sources);
    put(json, "stems", stems);
    put(json, "generatedClick", generatedClick);
    put(json, "clickGain", clickGain);
    put(json, "audioActID", audioActID);
    put(json, "actAudio", actAudio);
    put(json, "delay", delay);
    put(json, "remoteEnabled", remoteEnabled);
    put(json, "remotePort", remotePort);
    put(json, "remoteToken", remoteToken);
    put(json, "doubleGOInterval", doubleGOInterval);
    return json;
}

LiveShowSettings LiveShowSettings::fromJSON(const Json& json)
{
    LiveShowSettings settings;
    settings.syncMeasurement = optional<LiveSyncMeasurement>(json, "syncMeasurement");
    settings.items = required<std::vector<LiveRunItem>>(json, "items");
    settings.deviceUID = required<std::string>(json, "deviceUID");
    settings.auditionDeviceUID = required<std::string>(json, "auditionDeviceUID");
    settings.audienceDisplay = required<std::string>(json, "audienceDisplay");
    settings.conductorDisplay = required<std::string>(json, "conductorDisplay");
    settings.buses = required<std::vector<LiveAudioBus>>(json, "buses");
    settings.sources = required<std::vector<LiveAudioSource>>(json, "sources");
    settings.stems = required<std::vector<LiveStem>>(json, "stems");
    settings.generatedClick = required<bool>(json, "generatedClick");
    settings.clickGain = required<double>(json, "clickGain");
    settings.audioActID = optional<Uuid>(json, "audioActID");
    // A missing key leaves actAudio absent, which the other methods treat as no act having stored
    // audio.
    if (const Json* actAudio = StoredFormat::find(json, "actAudio")) {
        // LiveActAudioMap::fromJSON takes whatever is not an array for an object, so other kinds
        // of value are refused before it is called.
        if (!actAudio->is_object() && !actAudio->is_array())
            throw DecodingError(DecodingError::Kind::typeMismatch, "actAudio", "Expected an object or an array.");
        try {
            settings.actAudio = LiveActAudioMap::fromJSON(*actAudio);
        } catch (const DecodingError& error) {
            // Puts the key in front of the index or identifier already noted inside the map, so
            // the error names the full way down.
            throw error.within("actAudio");
        }
    }
    settings.delay = required<LiveDelay>(json, "delay");
    settings.remoteEnabled = required<bool>(json, "remoteEnabled");
    // Brought into the range of a port number instead of failing the load: 70000 becomes 65535 and
    // -1 becomes 0.
    settings.remotePort = clampedInt(required<std::int64_t>(json, "remotePort"), 0, 65535);
    settings.remoteToken = required<std::string>(json, "remoteToken");
    settings.doubleGOInterval = required<double>(json, "doubleGOInterval");
    return settings;
}
