#include "Recovery/RecoveryCaptureInput.h"

#include "CueModel/MIDIParser.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Show/LiveCardArtwork.h"
#include "Show/LiveFailure.h"
#include "Show/ShowPackage.h"

ProjectRecoveryCapture RecoveryCaptureInput::capture() const
{
    ProjectRecoveryCapture result;
    ProjectRecoverySnapshot& snapshot = result.snapshot;
    for (const auto& [role, parser] : midis) {
        const std::string& bytes = parser->sourceData();
        const std::string id = ProjectRecoveryStore::assetID(bytes);
        result.assets.try_emplace(id, bytes);
        snapshot.midiAssets[role] = id;
    }
    if (show && show->liveSettings) {
        for (const LiveRunItem& item : show->liveSettings->items) {
            if (!item.artwork || item.artwork->storage != VideoStorage::embedded)
                continue;
            const LiveCardArtwork& artwork = *item.artwork;
            std::string bytes;
            if (artwork.importedData) {
                bytes = *artwork.importedData;
            } else {
                if (!artwork.relativePath || !package)
                    throw LiveFailure("Import the artwork again, then save the show.");
                bytes = LiveCardArtwork::read(ShowPackage::assetURL(*artwork.relativePath, *package));
            }
            const std::string id = ProjectRecoveryStore::assetID(bytes);
            snapshot.artworkAssets[artwork.id] = id;
            result.assets.insert_or_assign(id, std::move(bytes));
        }
    }
    for (const auto& [act, film] : films)
        snapshot.filmReferences.emplace(act, recoveryFileReference(film));
    if (package)
        snapshot.sourcePackage = recoveryFileReference(*package);
    if (source)
        snapshot.sourceProject = recoveryFileReference(*source);
    if (show)
        snapshot.show = show->toJSON();
    snapshot.cue = cue;
    result.title = title;
    result.documentID = documentID;
    result.pending = pending;
    result.reason = reason;
    return result;
}
