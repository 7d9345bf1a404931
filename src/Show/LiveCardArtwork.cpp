/*
 * Writes a card's artwork record to JSON and reads it back under the same keys, so a key changed
 * on one side must change on the other.
 */
#include "Show/LiveCardArtwork.h"

Json LiveCardArtwork::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "id", id);
    StoredFormat::put(json, "name", name);
    StoredFormat::put(json, "storage", storage);
    StoredFormat::put(json, "sourcePath", sourcePath);
    if (bookmark)
        StoredFormat::putBytes(json, "bookmark", *bookmark);
    StoredFormat::put(json, "relativePath", relativePath);
    return json;
}

LiveCardArtwork LiveCardArtwork::fromJSON(const Json& json)
{
    LiveCardArtwork artwork;
    // Replaces the random id from construction; the embedded file is named after the stored one,
    // so it has to survive the round trip.
    artwork.id = StoredFormat::required<Uuid>(json, "id");
    artwork.name = StoredFormat::required<std::string>(json, "name");
    artwork.storage = StoredFormat::required<VideoStorage>(json, "storage");
    artwork.sourcePath = StoredFormat::required<std::string>(json, "sourcePath");
    artwork.bookmark = StoredFormat::optionalBytes(json, "bookmark");
    artwork.relativePath = StoredFormat::optional<std::string>(json, "relativePath");
    return artwork;
}
