/*
 * Turns the copied document into a capture: file bytes go into an asset table keyed by an id
 * computed from them, and the snapshot refers to MIDI and artwork by that id. The input itself is
 * left unchanged.
 */
#include "Recovery/RecoveryCaptureInput.h"

#include "CueModel/MIDIParser.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Show/LiveCardArtwork.h"

ProjectRecoveryCapture RecoveryCaptureInput::capture() const
{
    ProjectRecoveryCapture result;
    ProjectRecoverySnapshot& snapshot = result.snapshot;
    for (const auto& [role, parser] : midis) {
        const std::string& bytes = parser->sourceData();
        const std::string id = ProjectRecoveryStore::assetID(bytes);
        // Two roles with identical bytes get the same id, so the table holds the bytes once and
        // both roles point to them.
        result.assets.try_emplace(id, bytes);
        snapshot.midiAssets[role] = id;
    }
    // A stored card image that cannot be read is left out of the version (that card has no image
    // in it); the version of the rest of the show is still made.
    std::optional<ShowProject> stored = show;
    if (stored && stored->liveSettings) {
        for (LiveRunItem& item : stored->liveSettings->items) {
            if (!item.artwork || item.artwork->storage != VideoStorage::embedded)
                continue;
            const LiveCardArtwork& artwork = *item.artwork;
            std::optional<std::string> bytes = artwork.storedBytes(package);
            if (!bytes) {
                // `artwork` refers into the object this destroys, so nothing below may run for
                // this item.
                item.artwork.reset();
                continue;
            }
            const std::string id = ProjectRecoveryStore::assetID(*bytes);
            snapshot.artworkAssets[artwork.id] = id;
            result.assets.insert_or_assign(id, std::move(*bytes));
        }
    }
    for (const auto& [act, film] : films)
        snapshot.filmReferences.emplace(act, recoveryFileReference(film));
    if (package)
        snapshot.sourcePackage = recoveryFileReference(*package);
    if (source)
        snapshot.sourceProject = recoveryFileReference(*source);
    // Serialised only after the loop, so that an image dropped there is missing from the JSON too.
    if (stored)
        snapshot.show = stored->toJSON();
    snapshot.cue = cue;
    result.title = title;
    result.documentID = documentID;
    result.pending = pending;
    result.reason = reason;
    return result;
}
