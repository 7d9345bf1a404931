/*
 * Converts recovery versions, file references, snapshots and the per-document index to and from
 * JSON, and judges whether a decoded snapshot is consistent. Decoding and judging are separate
 * steps: the fromJSON functions test presence and type, while validate() compares versions,
 * identifiers and the MIDI assets with the cues they belong to. A caller that decodes a snapshot
 * must therefore run validate() before it builds a path from an asset ID or opens the content. A
 * show stays raw JSON in the snapshot and becomes a model for the length of the check only.
 */
#include "Recovery/ProjectRecovery.h"

#include "Platform/Error.h"
#include "Show/ShowProject.h"

#include <set>

namespace {

using namespace StoredFormat;

// Inconsistencies share this one error, so the message does not tell which check failed. Being
// noreturn, it lets callers use it as a guard and dereference the tested value on the next line.
[[noreturn]] void throwCorruptSnapshot()
{
    throw Error(Error::Domain::file, Error::FileCode::readCorruptFile,
                "The recovered version could not be read because it is damaged or not in the right format. "
                "Choose an earlier version.");
}

// An object keyed by UUID text; equal maps give equal objects because the writer sorts keys.
template <class Value, class Encode>
Json encodeUuidMap(const std::map<Uuid, Value>& map, Encode encodeValue)
{
    // Starting from an object writes an empty map as {} rather than null, which decodeUuidMap
    // would refuse.
    Json object = Json::object();
    for (const auto& [key, value] : map)
        object[key.toString()] = encodeValue(value);
    return object;
}

// The field must be present, though it may be an empty object. Errors are wrapped from the inside
// out, first with the entry's own key and then with the field's, so a bad path in a film reference
// is reported under both.
template <class Value>
std::map<Uuid, Value> decodeUuidMap(const Json& object, std::string_view key)
{
    // The lookup stands outside the try block because the missing-key error is already given the
    // key; inside, it would be wrapped with the same key again.
    const Json& value = *[&] {
        const Json* found = find(object, key);
        if (!found)
            detail::throwKeyNotFound(key);
        return found;
    }();
    std::map<Uuid, Value> result;
    try {
        if (!value.is_object())
            detail::throwTypeMismatch(value, "an object");
        for (const auto& [text, item] : value.items()) {
            auto id = Uuid::fromString(text);
            if (!id)
                throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The key " + text + " is not a UUID.");
            try {
                // Should two texts parse to the same UUID, emplace keeps the first entry and drops
                // the later one.
                result.emplace(*id, decode<Value>(item));
            } catch (const DecodingError& error) {
                throw error.within(text);
            }
        }
    } catch (const DecodingError& error) {
        throw error.within(key);
    }
    return result;
}

// Works like decodeUuidMap but takes the keys as they are. Whether a role is "track" or the UUID
// of a real cue is settled in validate().
std::map<std::string, std::string> decodeStringMap(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        detail::throwKeyNotFound(key);
    std::map<std::string, std::string> result;
    try {
        if (!value->is_object())
            detail::throwTypeMismatch(*value, "an object");
        for (const auto& [text, item] : value->items()) {
            try {
                result.emplace(text, decode<std::string>(item));
            } catch (const DecodingError& error) {
                throw error.within(text);
            }
        }
    } catch (const DecodingError& error) {
        throw error.within(key);
    }
    return result;
}

// A schema version stored in a show or cue object: below 1 is damage, above the newest is newer.
void checkSchemaVersion(const Json& record, bool lowerBound)
{
    const Json* value = record.is_object() ? find(record, "schemaVersion") : nullptr;
    if (!value)
        return;
    // A record without the number passes, but a number stored as 8.5 or as the text "8" counts as
    // damage.
    if (!value->is_number_integer())
        throwCorruptSnapshot();
    const auto version = value->get<std::int64_t>();
    // With the newest schema at 8, a stored 8 passes and a 9 is reported as newer rather than as
    // damaged. The order matters little here, but the two errors tell the user different things.
    if (version > ProjectRecoverySnapshot::newestDocumentSchema)
        throw ProjectCompatibilityError(ProjectCompatibilityError::Kind::newerVersion);
    if (lowerBound && version < 1)
        throwCorruptSnapshot();
}

// A missing field, a value that is not text and text that is no UUID all give the same empty
// result, so callers need one test.
std::optional<Uuid> uuidField(const Json& object, std::string_view key)
{
    const Json* value = object.is_object() ? find(object, key) : nullptr;
    if (!value || !value->is_string())
        return std::nullopt;
    // get_ref throws on any other JSON type, which is why is_string() is tested first.
    return Uuid::fromString(value->get_ref<const std::string&>());
}

// The cues of a show in its stored form, acts in order; nothing when its structure is unsound.
std::optional<std::vector<const Json*>> validShowCues(const Json& show)
{
    const Json* acts = show.is_object() ? find(show, "acts") : nullptr;
    if (!acts || !acts->is_array() || acts->empty())
        return std::nullopt;
    // Act and cue identifiers are kept in separate sets. A cue's must be unique across the whole
    // show, not just its act, because midiAssets is keyed by it.
    std::set<Uuid> actIDs, cueIDs;
    std::vector<const Json*> cues;
    for (const Json& act : *acts) {
        auto actID = uuidField(act, "id");
        if (!actID || !actIDs.insert(*actID).second)
            return std::nullopt;
        // uuidField has already shown that the act is an object. An act without a "cues" field
        // counts as empty, while one whose field is not an array makes the show unsound.
        const Json* actCues = find(act, "cues");
        if (!actCues)
            continue;
        if (!actCues->is_array())
            return std::nullopt;
        for (const Json& cue : *actCues) {
            auto cueID = uuidField(cue, "id");
            if (!cueID || !cueIDs.insert(*cueID).second)
                return std::nullopt;
            // The pointers lead into the caller's JSON and hold only while that show is left
            // unchanged.
            cues.push_back(&cue);
        }
    }
    // Tested after the loop, when actIDs is complete; the selection may be absent, but it may not
    // name an unknown act.
    if (find(show, "selectedActID")) {
        auto selected = uuidField(show, "selectedActID");
        if (!selected || !actIDs.count(*selected))
            return std::nullopt;
    }
    return cues;
}

} // namespace

// Upper-case digits are refused because the ID is compared with lower-case digests and used as a
// file name. The alphabet has no dot or slash, so an ID is a single plain path component.
bool isRecoveryAssetID(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

Json ProjectRecoveryVersion::toJSON() const
{
    Json json = Json::object();
    put(json, "id", id);
    put(json, "sessionID", sessionID);
    put(json, "documentID", documentID);
    put(json, "date", date);
    put(json, "title", title);
    put(json, "isShow", isShow);
    put(json, "sourcePath", sourcePath);
    if (sourceBookmark)
        putBytes(json, "sourceBookmark", *sourceBookmark);
    put(json, "reason", reason);
    put(json, "digest", digest);
    return json;
}

// Apart from the source path and bookmark, each field must be present. One damaged entry therefore
// makes the whole index that holds it undecodable.
ProjectRecoveryVersion ProjectRecoveryVersion::fromJSON(const Json& json)
{
    ProjectRecoveryVersion version;
    version.id = required<Uuid>(json, "id");
    version.sessionID = required<Uuid>(json, "sessionID");
    version.documentID = required<Uuid>(json, "documentID");
    version.date = required<double>(json, "date");
    version.title = required<std::string>(json, "title");
    version.isShow = required<bool>(json, "isShow");
    version.sourcePath = optional<std::string>(json, "sourcePath");
    version.sourceBookmark = optionalBytes(json, "sourceBookmark");
    version.reason = required<ProjectRecoveryReason>(json, "reason");
    version.digest = required<std::string>(json, "digest");
    return version;
}

Json RecoveryFileReference::toJSON() const
{
    Json json = Json::object();
    put(json, "path", path);
    if (bookmark)
        putBytes(json, "bookmark", *bookmark);
    return json;
}

RecoveryFileReference RecoveryFileReference::fromJSON(const Json& json)
{
    return RecoveryFileReference{required<std::string>(json, "path"), optionalBytes(json, "bookmark")};
}

// A version's digest is taken over the encoded form of this object, and write() records nothing
// new when it equals the last one. A value added here that changes between equal captures would
// defeat that comparison.
Json ProjectRecoverySnapshot::toJSON() const
{
    Json json = Json::object();
    put(json, "version", version);
    if (show)
        json["show"] = *show;
    put(json, "cue", cue);
    Json midi = Json::object();
    for (const auto& [role, asset] : midiAssets)
        midi[role] = asset;
    json["midiAssets"] = std::move(midi);
    json["artworkAssets"] = encodeUuidMap(artworkAssets, [](const std::string& asset) { return Json(asset); });
    // encodeUuidMap does not know which field it fills, so the field's name is added to the error
    // here.
    try {
        json["filmReferences"] =
            encodeUuidMap(filmReferences, [](const RecoveryFileReference& file) { return file.toJSON(); });
    } catch (const EncodingError& error) {
        throw error.within("filmReferences");
    }
    put(json, "sourcePackage", sourcePackage);
    put(json, "sourceProject", sourceProject);
    return json;
}

ProjectRecoverySnapshot ProjectRecoverySnapshot::fromJSON(const Json& json)
{
    ProjectRecoverySnapshot snapshot;
    snapshot.version = required<std::int64_t>(json, "version");
    if (const Json* show = find(json, "show")) {
        // The show is taken over unparsed, so being an object is the one thing tested; its content
        // is left to validate().
        if (!show->is_object())
            throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object.").within("show");
        snapshot.show = *show;
    }
    snapshot.cue = optional<VelmoraProject>(json, "cue");
    snapshot.midiAssets = decodeStringMap(json, "midiAssets");
    snapshot.artworkAssets = decodeUuidMap<std::string>(json, "artworkAssets");
    snapshot.filmReferences = decodeUuidMap<RecoveryFileReference>(json, "filmReferences");
    snapshot.sourcePackage = optional<RecoveryFileReference>(json, "sourcePackage");
    snapshot.sourceProject = optional<RecoveryFileReference>(json, "sourceProject");
    return snapshot;
}

// The order of the checks decides which error the user sees. The version comes first, because the
// later rules describe the current layout only.
void ProjectRecoverySnapshot::validate() const
{
    if (version > currentVersion)
        throw ProjectCompatibilityError(ProjectCompatibilityError::Kind::newerVersion);
    if (version < currentVersion)
        throwCorruptSnapshot();
    // Exactly one of the two must be present: both or neither gives equal flags and is refused.
    if (show.has_value() == cue.has_value())
        throwCorruptSnapshot();
    if (cue) {
        cue->validateFormatVersion();
        if (midiAssets.size() != 1 || !midiAssets.count("track"))
            throwCorruptSnapshot();
    } else {
        checkSchemaVersion(*show, false);
        auto cues = validShowCues(*show);
        if (!cues)
            throwCorruptSnapshot();
        // The show must read back as a sound show model: every field, rate, origin and cue length.
        std::optional<ShowProject> model;
        // A compatibility error leaves the model empty instead of ending the check, so that
        // checkSchemaVersion can report the newer cue after the structure and asset keys have been
        // compared.
        try {
            model = ShowProject::fromJSON(*show);
        } catch (const ProjectCompatibilityError&) {
            // A cue written by a newer version; its own check below reports it.
        } catch (const std::exception&) {
            throwCorruptSnapshot();
        }
        if (model && !model->hasValidStructure())
            throwCorruptSnapshot();
        std::set<std::string> cueKeys;
        // The field can be dereferenced because validShowCues has parsed it. Using toString() puts
        // the key in the canonical spelling, which the roles in midiAssets must match.
        for (const Json* cue : *cues)
            cueKeys.insert(uuidField(*cue, "id")->toString());
        std::set<std::string> assetKeys;
        for (const auto& [role, asset] : midiAssets)
            assetKeys.insert(role);
        // The sets must be equal: a show with two cues needs exactly two MIDI roles, so a cue
        // without an asset fails, and so does an asset without a cue.
        if (assetKeys != cueKeys)
            throwCorruptSnapshot();
        for (const Json* cue : *cues)
            if (const Json* project = find(*cue, "project"))
                checkSchemaVersion(*project, true);
        // Reached without a model when ShowProject reported a newer version but none of the schema
        // checks above did.
        if (!model)
            throwCorruptSnapshot();
    }
    for (const auto& [role, asset] : midiAssets)
        if (!isRecoveryAssetID(asset))
            throwCorruptSnapshot();
    for (const auto& [id, asset] : artworkAssets)
        if (!isRecoveryAssetID(asset))
            throwCorruptSnapshot();
}

std::vector<std::string> ProjectRecoverySnapshot::assetIDs() const
{
    // Two cues with the same MIDI bytes share an asset ID; the set merges them, so that file is
    // read or written once.
    std::set<std::string> names;
    for (const auto& [role, asset] : midiAssets)
        names.insert(asset);
    for (const auto& [id, asset] : artworkAssets)
        names.insert(asset);
    return {names.begin(), names.end()};
}

Json ProjectRecoveryIndex::toJSON() const
{
    Json json = Json::object();
    put(json, "version", version);
    put(json, "documentID", documentID);
    put(json, "pending", pending);
    put(json, "entries", entries);
    return json;
}

// The version number is read but not judged here; ProjectRecoveryStore::readIndex compares it.
ProjectRecoveryIndex ProjectRecoveryIndex::fromJSON(const Json& json)
{
    ProjectRecoveryIndex index;
    index.version = required<std::int64_t>(json, "version");
    index.documentID = required<Uuid>(json, "documentID");
    index.pending = required<bool>(json, "pending");
    index.entries = required<std::vector<ProjectRecoveryVersion>>(json, "entries");
    return index;
}
