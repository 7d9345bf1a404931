#include "Recovery/PreparedProjectRecovery.h"

#include "CueModel/MIDIParser.h"
#include "Platform/Error.h"
#include "Platform/Uuid.h"
#include "Project/TemporaryMIDICopy.h"

namespace fs = std::filesystem;

namespace {

const std::string& assetNamed(const LoadedProjectRecovery& recovery, const std::string& id, const fs::path& folder)
{
    const auto found = recovery.assets.find(id);
    if (found == recovery.assets.end())
        throw Error::corruptFile(folder);
    return found->second;
}

} // namespace

PreparedProjectRecovery::PreparedProjectRecovery(LoadedProjectRecovery loaded)
    : recovery(std::move(loaded)), folder_(TemporaryMIDICopy::makeFolder("Recovered"))
{
    prepare(); // a failure takes the folder with the object
}

PreparedProjectRecovery::~PreparedProjectRecovery() = default;

void PreparedProjectRecovery::prepare()
{
    const ProjectRecoverySnapshot& snapshot = recovery.snapshot;
    for (const auto& [key, assetID] : snapshot.midiAssets) {
        // The key names the file inside our folder, so it must be one of the two shapes we write.
        if (key != "track" && !Uuid::fromString(key))
            throw Error::corruptFile(folder_->folder());
        const std::string& bytes = assetNamed(recovery, assetID, folder_->folder());
        const fs::path file = folder_->add(bytes, key + ".mid");
        parsers[key] = std::make_shared<const MIDIParser>(file);
        midiURLs[key] = file;
    }
    // Card artwork comes back as its stored bytes, whether or not this build can draw them; a
    // version that lost one is refused before anything is opened.
    for (const auto& [artworkID, assetID] : snapshot.artworkAssets)
        assetNamed(recovery, assetID, folder_->folder());
}
